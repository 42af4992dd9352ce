/*
 * Runs the Linux host's whole life on GTK's main thread. Run takes the per-session instance lock,
 * reads debug-only switches and opens the log. It then starts GTK on X11 only, checks the
 * WebKitGTK version, starts the proxy and builds the window and video surface. Next it wires the
 * UI queue, second-start requests and signals, then the bridge, player, commands and secret store,
 * and finally creates the web view and blocks in gtk_main. Every close request goes through
 * closeRequested: requestClose warns the page and destroys later, or destroy ends the main loop
 * directly. A Deferred then undoes the started pieces in reverse order on every return.
 */
#include "linux/app.h"

#include <glib-unix.h>
#include <signal.h>

#include <filesystem>

#include "host/quote.h"
#include "host/version.h"
#include "linux/app_commands.h"
#include "linux/secret_store.h"
#include "linux/shell_paths.h"
#include "linux/shell_player.h"

namespace zarvin {
namespace {

constexpr char kDownloadPage[] = "https://webkitgtk.org/";

// Arranged closing steps, run latest first on every way out of Run.
class Deferred {
public:
  // Runs steps in reverse order of Add, so only the pieces actually started before a return are
  // undone. The last-started runs first: mpv log, bridge, proxy, log, instance lock.
  ~Deferred() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it)
      (*it)();
  }
  void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }

private:
  std::vector<std::function<void()>> steps_;
};

int messageBox(GtkWidget* owner, GtkMessageType type, GtkButtonsType buttons,
               const std::string& text) {
  // With no owner the box is not modal to any window. gtk_dialog_run blocks in a nested loop and
  // returns the clicked button's response id.
  GtkWidget* box = gtk_message_dialog_new(owner ? GTK_WINDOW(owner) : nullptr,
                                          owner ? GTK_DIALOG_MODAL : GtkDialogFlags(0), type,
                                          buttons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Zarvin");
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_window_present(GTK_WINDOW(box));
  int answer = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return answer;
}

// Opens a web link, or a folder given as an absolute path, with the desktop's handler.
void shellOpen(const std::string& target) {
  std::string uri = target;
  // A leading '/' marks a folder path, which becomes a file URI. If the conversion fails, nothing
  // is opened. Any other target is passed on unchanged as a URI.
  if (!target.empty() && target.front() == '/') {
    gchar* u = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    if (!u)
      return;
    uri = u;
    g_free(u);
  }
  g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

std::string packageFamily() {
  // A non-empty value is taken as running from a Flatpak package. It is logged at start-up and
  // reported to the page as store.
  return SystemGetenv("FLATPAK_ID");
}

std::string webEngineVersion() {
  return fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                     webkit_get_micro_version());
}

void setWindowIcon(GtkWidget* window) {
  std::string_view svg = EmbeddedIconSVG();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (!loader)
    return;
  // The SVG is rasterised at 256 by 256. It is also set as the default icon, so dialogs opened
  // later carry it too.
  gdk_pixbuf_loader_set_size(loader, 256, 256);
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader)) {
      gtk_window_set_icon(GTK_WINDOW(window), pix);
      gtk_window_set_default_icon(pix);
    }
  } else {
    // The loader is closed on failure as well before it is released; the window then simply has no
    // icon.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

// The window's close button, the desktop's close, and SIGTERM/SIGINT all arrive here.
void closeRequested(App* app) {
  // Once the bridge and web view exist, the page gets its chance to close cleanly. Before that,
  // for instance on a signal during start-up, the window is destroyed at once.
  if (app->bridge && app->web && !app->closed) {
    app->requestClose();
  } else {
    app->destroy();
  }
}

// Tracks the normal rectangle: what window.json keeps and full screen returns to.
gboolean onConfigure(GtkWidget* w, GdkEvent*, gpointer self) {
  auto* app = static_cast<App*>(self);
  // Skipped while maximised or full screen, so normal keeps the rectangle to restore. Returning
  // FALSE lets GTK go on with its own handling.
  if (!app->fullscreen && !app->maximized && !app->closed) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);
    gtk_window_get_size(GTK_WINDOW(w), &width, &height);
    app->normal = {x, y, width, height};
  }
  return FALSE;
}

} // namespace

App::~App() = default;

bool App::checkRuntime() {
  std::string version = webEngineVersion();
  log->Printf("webkit: runtime {}", version);
  // Only the major and minor versions are checked; the micro version is just logged.
  if (WebEngineVersionOK(webkit_get_major_version(), webkit_get_minor_version()))
    return true;
  int answer =
      messageBox(nullptr, GTK_MESSAGE_WARNING, GTK_BUTTONS_YES_NO,
                 fmt::format("Zarvin needs a newer WebKitGTK (this PC has version {}).\n\n"
                             "Open the WebKitGTK download page now? Install it, then start "
                             "Zarvin again.",
                             version));
  // Either answer returns false, so Run exits; the page is only opened on Yes.
  if (answer == GTK_RESPONSE_YES)
    shellOpen(kDownloadPage);
  return false;
}

void App::fatal(const std::string& message) {
  std::string oneLine = message;
  // The log gets one line, and the dialog keeps the original line breaks.
  for (char& c : oneLine) {
    if (c == '\n')
      c = ' ';
  }
  log->Printf("fatal: {}", oneLine);
  // With no display, for example when GTK could not start, the message goes to stderr instead of a
  // dialog. window may still be null here, and the box then has no owner.
  if (gdk_display_get_default()) {
    messageBox(window, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, message);
  } else {
    fmt::print(stderr, "{}\n", message);
  }
}

Error App::createWindows() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window.zarvin-main { background-color: #070B12; }", -1,
                                  nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen keeps its own reference to the provider, so this one can be dropped.
  g_object_unref(css);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window)
    return Error::Failed("create window: GTK gave no window");
  gtk_style_context_add_class(gtk_widget_get_style_context(window), "zarvin-main");
  gtk_window_set_title(GTK_WINDOW(window), "Zarvin");
  setWindowIcon(window);

  GdkGeometry hints{};
  hints.min_width = 960;
  hints.min_height = 600;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  // Seeding normal means saveWindow has a rectangle even if no configure event arrives before
  // closing.
  WinRect r = initialRect();
  gtk_window_set_default_size(GTK_WINDOW(window), r.width, r.height);
  gtk_window_move(GTK_WINDOW(window), r.x, r.y);
  normal = r;

  GtkWidget* overlay = gtk_overlay_new();
  area = gtk_drawing_area_new();
  gtk_container_add(GTK_CONTAINER(overlay), area);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show_all(overlay);

  // Returning TRUE stops GTK from destroying the window itself; closeRequested alone decides when
  // it goes.
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     closeRequested(static_cast<App*>(self));
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window, "configure-event", G_CALLBACK(onConfigure), this);
  g_signal_connect(window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* ev, gpointer self) -> gboolean {
                     auto* app = static_cast<App*>(self);
                     // Recorded so onConfigure stops overwriting normal while the window is
                     // maximised.
                     app->maximized = ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window, "notify::scale-factor",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                     auto* app = static_cast<App*>(self);
                     // Clamped to at least 1 before the video surface is told to rescale.
                     app->scale = std::max(1, gtk_widget_get_scale_factor(app->window));
                     if (app->video)
                       app->video->OnScale();
                   }),
                   this);
  g_signal_connect(area, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer self) {
                     auto* app = static_cast<App*>(self);
                     if (app->video)
                       app->video->OnResize();
                   }),
                   this);

  // The video window is a child of the main window's X window, so that must exist now:
  // mpv is given its id before the window is shown.
  gtk_widget_realize(window);
  scale = std::max(1, gtk_widget_get_scale_factor(window));
  // The surface is built only after realize, because it needs the main window's X window.
  video = std::make_shared<X11VideoSurface>(window, area, ui);
  if (Error err = video->Create())
    return err.Wrap("create video window");
  return {};
}

void App::requestClose() {
  // closeOnce makes a second click or signal a no-op while the page is being warned.
  if (closeOnce || closed)
    return;
  closeOnce = true;
  // The page hears app.closing and may answer with app.closeReady, which destroys at once.
  // Otherwise destroy is posted after 1200 ms regardless, and whichever runs second returns early
  // on closed.
  bridge->Emit("app.closing");
  g_timeout_add(
      1200,
      +[](gpointer self) -> gboolean {
        auto* app = static_cast<App*>(self);
        app->ui.Post([app] { app->destroy(); });
        return G_SOURCE_REMOVE;
      },
      this);
}

void App::destroy() {
  if (closed)
    return;
  closed = true;
  // Order matters: playback stops first, and the window rectangle is saved while the window still
  // exists. gtk_main_quit then lets Run continue past gtk_main.
  stopPlayback();
  saveWindow();
  if (video)
    video->Close();
  gtk_widget_destroy(window);
  gtk_main_quit();
}

int Run(const AssetTree& assets, int argc, char** argv) {
  // 1-2. GTK follows the display's scale by itself; one instance per user session.
  std::string exeDir = ExeDir();
  std::string dataDir = DataDir(exeDir);
  std::string runtimeDir = RuntimeDir(dataDir);
  // A null result ends this start, per the note on the next line.
  auto instance = SingleInstance::Acquire(runtimeDir);
  if (!instance)
    return 0; // the running one was asked to come to the front
  App app;
  Deferred arranged; // declared after app: its steps run while app still exists
  arranged.Add([&app] {
    if (app.instance)
      app.instance->Release();
  });
  app.instance = std::move(instance);

  // 3-5.
  app.assets = &assets;
  app.exeDir = exeDir;
  app.dataDir = dataDir;
  app.runtimeDir = runtimeDir;
  app.debug = DebugMode();
  // Without debug mode every argument is ignored. The substr offsets are the prefix lengths:
  // "--mpv-arg=--hwdec=no" adds "--hwdec=no", and "--test-assets=" is 14 characters.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Test switches: honoured only in debug mode.
    if (!app.debug)
      continue;
    if (arg == "--automation")
      app.automation = true;
    if (arg.starts_with("--test-assets="))
      app.testAssets = std::string(arg.substr(14));
    if (arg.starts_with("--mpv-arg="))
      app.mpvExtra.emplace_back(arg.substr(10));
  }

  // 6-8.
  app.log = Logger::NewNamedLogger((std::filesystem::path(dataDir) / "logs").string(), "zarvin");
  arranged.Add([&app] { app.log->Close(); });
  app.log->Printf("Zarvin {} ({}) starting; data in {}", kVersion, kBuildStamp, dataDir);
  if (std::string family = packageFamily(); !family.empty()) {
    app.log->Printf("running from the Flatpak package {}", family);
  }

  g_set_prgname("zarvin");
  gdk_set_program_class("zarvin");
  // The picture needs X11 (through XWayland in a Wayland session).
  gdk_set_allowed_backends("x11");
  // GTK is given no argv, so it reads no command-line switches. DISPLAY is quoted so that an empty
  // or odd value shows up plainly in the message.
  if (!gtk_init_check(nullptr, nullptr)) {
    app.fatal("Zarvin could not open its window.\n\ncannot open the X display " +
              Quote(SystemGetenv("DISPLAY")));
    return 0;
  }

  // 9.
  if (!app.checkRuntime())
    return 0;

  // 10.
  if (Error err = StartProxy(app)) {
    app.fatal("Zarvin could not start its network service.\n\n" + err.message());
    return 0;
  }
  // Added only after the proxy started, so a failed start is not closed.
  arranged.Add([&app] { CloseProxy(app); });

  // 11.
  if (Error err = app.createWindows()) {
    app.fatal("Zarvin could not open its window.\n\n" + err.message());
    return 0;
  }
  app.ui.SetWake([&app] {
    // Each wake schedules one idle callback on the GTK loop that drains the queue once and then
    // removes itself.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer self) -> gboolean {
          static_cast<App*>(self)->ui.Drain();
          return G_SOURCE_REMOVE;
        },
        &app, nullptr);
  });
  if (int fd = app.instance->ListenFD(); fd >= 0) {
    g_unix_fd_add(
        fd, G_IO_IN,
        +[](int, GIOCondition, gpointer self) -> gboolean {
          // Another start connected. The window is deiconified and raised, unless closing has
          // begun.
          auto* a = static_cast<App*>(self);
          if (a->instance->Accept() && a->window && !a->closed) {
            gtk_window_deiconify(GTK_WINDOW(a->window));
            gtk_window_present_with_time(GTK_WINDOW(a->window), GDK_CURRENT_TIME);
          }
          return G_SOURCE_CONTINUE;
        },
        &app);
  }
  // These signals are handled on the main loop like the close button. The source stays installed,
  // so a repeated signal meets requestClose's once-guard or destroy's closed check.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        +[](gpointer self) -> gboolean {
          closeRequested(static_cast<App*>(self));
          return G_SOURCE_CONTINUE;
        },
        &app);
  }

  // 12.
  app.bridge =
      Bridge::NewBridge([&app](std::string text) { app.postToPage(std::move(text)); }, app.log);
  arranged.Add([&app] { app.bridge->Close(); });

  // 13-14.
  std::string logDir = (std::filesystem::path(dataDir) / "logs").string();
  // A player that fails to start is only logged; start-up goes on.
  if (Error err = CreatePlayer(app)) {
    app.log->Printf("player: {}", err.message());
  }
  app.mpvLog = Logger::NewNamedLogger(logDir, "mpv");
  app.mpvLog->Fresh();
  GivePlayerLog(app);
  arranged.Add([&app] { app.mpvLog->Close(); });

  // 15.
  RegisterPlayerCommands(app);
  AppInfo info;
  info.exeDir = exeDir;
  info.dataDir = dataDir;
  info.store = !packageFamily().empty();
  // A function rather than a string, so app.info asks the runtime each time.
  info.webviewVersion = webEngineVersion;
  WindowOps ops;
  ops.requestClose = [&app] { closeRequested(&app); };
  ops.destroy = [&app] { app.destroy(); };
  ops.setFullscreen = [&app](std::optional<bool> on) {
    // nullopt toggles. The state is returned even after closing, when nothing is changed.
    if (!app.closed)
      app.setFullscreen(on.value_or(!app.fullscreen));
    return app.fullscreen;
  };
  ops.fullscreen = [&app] { return app.fullscreen; };
  ops.minimize = [&app] {
    if (!app.closed)
      gtk_window_iconify(GTK_WINDOW(app.window));
  };
  ops.open = shellOpen;
  RegisterAppCommands(*app.bridge, app.ui, app.log, info, ops);
  // The page seals provider passwords and keys for this user before storing them.
  app.secrets = std::make_shared<SecretStore>(std::filesystem::path(dataDir) / "secret.key",
                                              SecretStore::SessionBusAvailable());
  RegisterSecretCommands(*app.bridge, *app.secrets);

  // 16-17.
  app.restoreWindow();
  if (!app.createWebView()) {
    app.fatal("Zarvin could not start WebKitGTK, which it uses to draw its screens.\n\n"
              "Reinstalling the WebKitGTK packages of your system usually fixes this.\n\n"
              "Details are in " +
              (std::filesystem::path(logDir) / "zarvin.log").string());
    return 0;
  }

  // 18-20.
  PrewarmPlayer(app);
  // Blocks until destroy calls gtk_main_quit. The UI queue is stopped before the player quits, and
  // then the arranged steps run as Run returns.
  gtk_main();
  app.ui.Stop();
  app.log->Write("window closed; shutting down");

  // 21.
  QuitPlayer(app);
  return 0;
}

} // namespace zarvin
