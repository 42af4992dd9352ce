/*
 * Registers the bridge commands for app information, logging, closing, opening links or folders,
 * and the window. Arguments arrive as JSON text decoded by decodeArgs. Commands that act on the
 * window post work to the UI queue; the two that need an answer wait up to kWindowWait through
 * askWindow, else reply "window busy".
 */
#include "linux/app_commands.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "host/version.h"
#include "linux/shell_paths.h"

namespace zarvin {
namespace {

// Decodes an object's args; anything unreadable counts as no arguments.
Json decodeArgs(const std::string& args) {
  // Empty, "null", invalid JSON and non-objects all decode to an empty object, so lookups simply
  // find nothing.
  if (args.empty() || args == "null")
    return Json::object();
  Json doc = Json::parse(args, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return Json::object();
  // Keys are matched without regard to case.
  Json folded = Json::object();
  for (const auto& [key, value] : doc.items()) {
    // {"URL": "x"} is read as url, for example.
    std::string k = key;
    for (char& c : k)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    folded[k] = value;
  }
  return folded;
}

std::string textArg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A one-value reply slot shared with the window thread, so a late answer after the
// wait gave up lands in the slot and is dropped with it.
template <typename T> struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<T> value;
};

template <typename T> std::optional<T> askWindow(UiQueue& ui, std::function<T()> fn) {
  auto slot = std::make_shared<Slot<T>>();
  // The slot is held by shared_ptr in the posted task. If the wait gave up first, a late answer
  // still has a live slot to write into.
  ui.Post([slot, fn = std::move(fn)] {
    T v = fn();
    std::lock_guard lock(slot->mu);
    slot->value = v;
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->mu);
  // The predicate guards against spurious wakeups; on timeout the empty optional is returned.
  slot->cv.wait_for(lock, kWindowWait, [&] { return slot->value.has_value(); });
  return slot->value;
}

} // namespace

void RegisterAppCommands(Bridge& bridge, UiQueue& ui, LoggerPtr log, AppInfo info, WindowOps ops) {
  bridge.Handle("app.info", [info, log](const std::string&) {
    Json r;
    r["build"] = std::string(kBuildStamp);
    r["dataDir"] = info.dataDir;
    r["logDir"] = log->Dir();
    r["platform"] = info.platform;
    // Reported as portable when the data folder lies under the executable's folder.
    r["portable"] = PathStartsWith(info.dataDir, info.exeDir);
    r["store"] = info.store;
    r["version"] = std::string(kVersion);
    r["webview"] = info.webviewVersion ? info.webviewVersion() : std::string();
    return Reply::Ok(std::move(r));
  });

  bridge.Handle("log", [log](const std::string& args) {
    Json a = decodeArgs(args);
    log->Printf("page[{}]: {}", textArg(a, "level"), CutLogMessage(textArg(a, "message")));
    return Reply::Ok();
  });

  bridge.Handle("app.exit", [&ui, ops](const std::string&) {
    ui.Post(ops.requestClose);
    return Reply::Ok();
  });

  bridge.Handle("app.closeReady", [&ui, ops](const std::string&) {
    ui.Post(ops.destroy);
    return Reply::Ok();
  });

  bridge.Handle("app.openExternal", [ops](const std::string& args) {
    std::string url = textArg(decodeArgs(args), "url");
    // A URL that ExternalURLAllowed rejects is dropped silently; the reply is Ok either way.
    if (ExternalURLAllowed(url))
      ops.open(url);
    return Reply::Ok();
  });

  bridge.Handle("app.openLogs", [ops, log](const std::string&) {
    ops.open(log->Dir());
    return Reply::Ok();
  });

  bridge.Handle("window.fullscreen", [&ui, ops](const std::string& args) {
    Json a = decodeArgs(args);
    std::optional<bool> on;
    if (auto it = a.find("on"); it != a.end() && it->is_boolean())
      on = it->get<bool>();
    // Without a boolean "on", nullopt is passed and full screen toggles.
    auto state = askWindow<bool>(ui, [ops, on] { return ops.setFullscreen(on); });
    if (!state)
      return Reply::Fail("window busy");
    return Reply::Ok(Json{{"on", *state}});
  });

  bridge.Handle("window.state", [&ui, ops](const std::string&) {
    auto state = askWindow<bool>(ui, ops.fullscreen);
    if (!state)
      return Reply::Fail("window busy");
    return Reply::Ok(Json{{"fullscreen", *state}});
  });

  bridge.Handle("window.minimize", [&ui, ops](const std::string&) {
    ui.Post(ops.minimize);
    return Reply::Ok();
  });
}

} // namespace zarvin
