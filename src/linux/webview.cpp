// The page in WebKitGTK: its files served on zarvin://app, the host configuration and
// the message channel injected before the page's first script, and recovery from a
// crashed web process.
#include <libsoup/soup.h>

#include <filesystem>

#include "host/version.h"
#include "linux/app.h"

namespace zarvin {
namespace {

// Only this scheme and host pass sameOriginText and serveAsset.
constexpr char kOrigin[] = "zarvin://app";
constexpr char kPage[] = "zarvin://app/index.html";
// The name of the delivery function the shim installs on window. hostScript puts it in place of
// %DELIVER%, and postToPage calls window.<name>.
constexpr char kDeliver[] = "__zarvinHostMessage";

// The page's window.chrome.webview, carried by WebKit's message handlers one way and
// by evaluate_javascript the other. Runs only on the page's own origin.
constexpr char kShim[] = R"JS(
if (location.origin === 'zarvin://app') (() => {
  const lock = (target, name, value, enumerable) => Object.defineProperty(target, name,
    { value, writable: false, configurable: false, enumerable });
  lock(window, 'ZarvinHost', Object.freeze(%CONFIG%), true);
  const handler = window.webkit.messageHandlers.zarvin;
  const listeners = [];
  const webview = Object.freeze({
    postMessage(message) { handler.postMessage(message); },
    addEventListener(type, fn) {
      if (type === 'message' && typeof fn === 'function' && !listeners.includes(fn)) listeners.push(fn);
    },
    removeEventListener(type, fn) {
      const i = listeners.indexOf(fn);
      if (type === 'message' && i >= 0) listeners.splice(i, 1);
    },
  });
  const chrome = (typeof window.chrome === 'object' && window.chrome) || {};
  lock(chrome, 'webview', webview, true);
  if (window.chrome !== chrome) lock(window, 'chrome', chrome, true);
  lock(window, '%DELIVER%', (text) => {
    const event = new MessageEvent('message', { data: text });
    for (const fn of listeners.slice()) {
      try { fn(event); } catch (err) { setTimeout(() => { throw err; }); }
    }
  }, false);
})();
)JS";

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
}

bool sameOriginText(const char* uri) {
  return uri && g_ascii_strncasecmp(uri, "zarvin://app/", 13) == 0;
}

void finishWith(WebKitURISchemeRequest* request, int status, const std::string& reason,
                const std::vector<std::pair<std::string, std::string>>& headers, GBytes* body) {
  // The body length is read from the GBytes so the response knows its size up front.
  gsize size = g_bytes_get_size(body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, reason.c_str());
  SoupMessageHeaders* map = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    // Replace, not append: a header listed twice keeps only its last value.
    soup_message_headers_replace(map, name.c_str(), value.c_str());
    // Content-Type is also set on the response itself, which WebKit uses as the MIME type.
    if (name == "Content-Type")
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, map); // takes the map
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void failRequest(WebKitURISchemeRequest* request, const char* why) {
  // Every refusal is reported as not found, whatever the cause; why becomes the message.
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

// Test pages, only with automation in debug mode: a file of that folder wins over the
// compiled-in one of the same path.
GBytes* testAsset(const App& app, const std::string& path) {
  // An empty testAssets means no test folder, so every request uses the compiled-in tree.
  if (app.testAssets.empty())
    return nullptr;
  std::filesystem::path file = std::filesystem::path(app.testAssets) / path;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    return nullptr;
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file.c_str(), &data, &size, nullptr))
    return nullptr;
  // The GBytes takes over the g_malloc'd buffer, so the caller frees only the GBytes.
  return g_bytes_new_take(data, size);
}

void serveAsset(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<App*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A missing or unparsable address fails before any asset lookup.
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (!parsed)
    return failRequest(request, "unreadable address");
  const char* host = g_uri_get_host(parsed);
  // Scheme and host compare case-insensitively, and a URI without a host is not ours.
  bool ours = g_ascii_strcasecmp(g_uri_get_scheme(parsed), "zarvin") == 0 && host &&
              g_ascii_strcasecmp(host, "app") == 0;
  // The path is copied before g_uri_unref frees the parsed URI.
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  if (!ours)
    return failRequest(request, "not the page's origin");

  // proxyHostPort from StartProxy is passed with every request.
  AssetResponse r = ServeAsset(*app->assets, path, app->proxyHostPort);
  GBytes* body = nullptr;
  if (GBytes* test = testAsset(*app, CleanAssetPath(path))) {
    // For a test file, the status and headers come from a one-entry tree built with that path,
    // while the body is the file's own bytes.
    r = ServeAsset(AssetTree{{CleanAssetPath(path), {}}}, path, app->proxyHostPort);
    body = test;
  } else {
    body = g_bytes_new_static(r.body.data(), r.body.size());
  }
  finishWith(request, r.status, r.reason, r.headers, body);
  // The stream made in finishWith holds its own reference, so this one is dropped in both
  // branches.
  g_bytes_unref(body);
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* app = static_cast<App*>(self);
  // Messages are ignored once the view or the bridge is gone, or when the top frame has left the
  // page's origin.
  if (!app->web || !app->bridge || !sameOriginText(webkit_web_view_get_uri(app->web)))
    return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value))
    return; // only text messages carry commands
  gchar* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  // Each text message goes whole to the bridge's Dispatch.
  app->bridge->Dispatch(std::move(message));
}

void onWebProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                       gpointer self) {
  auto* app = static_cast<App*>(self);
  // WebKitGTK has one kind of failure the page survives: its web process ended.
  app->log->Printf("webkit: process failed (kind {})", 1);
  // Playback stops at once, while the reload is posted to run later on the window thread.
  app->stopPlayback();
  app->ui.Post([app] {
    // The posted task checks closed and web because the app may have shut down before the task
    // runs.
    if (app->closed || !app->web)
      return;
    // The last committed address is reloaded when it is still on the page's origin; otherwise the
    // start page is loaded.
    webkit_web_view_load_uri(app->web,
                             sameOriginText(app->pageURI.c_str()) ? app->pageURI.c_str() : kPage);
  });
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer self) {
  // Menus appear only in debug mode.
  return !static_cast<App*>(self)->debug; // TRUE: no menu
}

// The top frame stays on the page's origin; links go out through app.openExternal.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer self) {
  auto* app = static_cast<App*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // New windows are refused in every case, automation included.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decisions, such as responses, are left to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  // Same-origin navigation, and any navigation under automation, goes ahead.
  if (sameOriginText(uri) || app->automation)
    return FALSE;
  app->log->Printf("webkit: refused to leave the page for {}", uri ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

WebKitWebView* onAutomationView(WebKitAutomationSession*, gpointer self) {
  // Automation is handed the one existing view rather than a new one.
  return static_cast<App*>(self)->web;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "zarvin");
  webkit_application_info_set_version(info, 1, 7, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session asks for a view through create-web-view, and onAutomationView answers with the
  // App's view.
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationView), self);
}

} // namespace

std::string App::hostScript() const {
  // This config becomes window.ZarvinHost, frozen and read-only, for the page.
  Json config;
  config["build"] = std::string(kBuildStamp);
  config["debug"] = debug;
  config["platform"] = "linux";
  config["proxy"] = proxyBase;
  config["version"] = std::string(kVersion);
  std::string script = kShim;
  // The JSON is placed as a JavaScript object literal.
  replaceAll(script, "%CONFIG%", config.dump());
  replaceAll(script, "%DELIVER%", kDeliver);
  return script;
}

bool App::createWebView() {
  std::filesystem::path base = std::filesystem::path(dataDir) / "WebKit";
  // Storage and cache go under the data folder's WebKit directory, so each data folder, portable
  // or not, has its own.
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                      "base-cache-directory", (base / "cache").c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the manager, so the local one is released.
  g_object_unref(data);
  if (!context) {
    log->Write("webkit: embed failed");
    return false;
  }
  // Every zarvin: request goes to serveAsset with this App. The null destroy notify leaves the
  // App's lifetime to its owner.
  webkit_web_context_register_uri_scheme(context, "zarvin", serveAsset, this, nullptr);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The detail ::zarvin limits this callback to messages from the handler registered on the next
  // line.
  g_signal_connect(content, "script-message-received::zarvin", G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(content, "zarvin");
  WebKitUserScript* script =
      webkit_user_script_new(hostScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                     "user-content-manager", content, "is-controlled-by-automation",
                                     gboolean(automation), nullptr));
  // The view now holds the content manager, so the local reference is dropped.
  g_object_unref(content);
  if (!web) {
    log->Write("webkit: embed failed");
    return false;
  }

  WebKitSettings* settings = webkit_web_view_get_settings(web);
  // Developer tools and console output follow debug mode; script-opened windows and swipe
  // navigation are off.
  g_object_set(settings, "enable-developer-extras", gboolean(debug),
               "enable-write-console-messages-to-stdout", gboolean(debug),
               "javascript-can-open-windows-automatically", FALSE,
               "enable-back-forward-navigation-gestures", FALSE, nullptr);
  GdkRGBA clear{0, 0, 0, 0};
  // A transparent background lets the video area under the view show through the page's
  // translucent parts.
  webkit_web_view_set_background_color(web, &clear);

  g_signal_connect(web, "context-menu", G_CALLBACK(onContextMenu), this);
  g_signal_connect(web, "web-process-terminated", G_CALLBACK(onWebProcessEnded), this);
  g_signal_connect(web, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  // The address the page shows, kept for a reload after its process died (the view
  // itself may already have forgotten it then).
  g_signal_connect(web, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent ev, gpointer self) {
                     // Only committed loads count, because by then the URI is the one actually
                     // shown, not a pending request.
                     if (ev != WEBKIT_LOAD_COMMITTED)
                       return;
                     const char* uri = webkit_web_view_get_uri(view);
                     static_cast<App*>(self)->pageURI = uri ? uri : "";
                   }),
                   this);
  // WebDriver ends its session by closing the view, and kills the app right after.
  g_signal_connect(web, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* app = static_cast<App*>(self);
                     // The App is torn down directly from the signal handler.
                     app->destroy();
                   }),
                   this);

  // The window's child is cast to a GtkOverlay, and the view is added as an overlay above the
  // overlay's main child.
  GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(window));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(web));
  gtk_widget_show(GTK_WIDGET(web));
  gtk_widget_grab_focus(GTK_WIDGET(web));
  // The first load; later reloads after a crash use pageURI or kPage.
  webkit_web_view_load_uri(web, kPage);
  return true;
}

void App::postToPage(std::string text) {
  // Any thread may call this. The evaluation itself runs on the window thread through the queue,
  // with the text moved into the task.
  ui.Post([this, text = std::move(text)] {
    if (!web || closed)
      return;
    // Assigning the text to a Json makes it a JSON string, which dump writes as a quoted, escaped
    // JavaScript string literal.
    Json literal = text;
    // Before the page's document exists there is nobody to tell: the text is dropped.
    std::string call = std::string("window.") + kDeliver + "?.(" +
                       literal.dump(-1, ' ', false, Json::error_handler_t::replace) + "), 0";
    webkit_web_view_evaluate_javascript(
        web, call.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer self) {
          GError* err = nullptr;
          JSCValue* v =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err);
          // The result value is not used; it is only released.
          if (v)
            g_object_unref(v);
          if (err) {
            auto* app = static_cast<App*>(self);
            // Errors that arrive after close are not logged.
            if (!app->closed)
              app->log->Printf("post to page: {}", err->message);
            g_error_free(err);
          }
        },
        this);
  });
}

} // namespace zarvin
