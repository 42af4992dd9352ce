#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/bridge.h"
#include "host/logger.h"
#include "linux/ui_queue.h"

namespace zarvin {

// What app.info reports; the fields never change after start-up.
struct AppInfo {
  std::string exeDir;
  std::string dataDir;
  bool store = false;
  std::string platform = "linux";
  // Asked afresh for each app.info.
  std::function<std::string()> webviewVersion;
};

// The window's side of the commands. Every function but open runs on the window
// thread; the commands reach them only through the UI queue.
struct WindowOps {
  std::function<void()> requestClose;
  std::function<void()> destroy;
  // Sets full screen to the wanted state (nullopt toggles) and returns the state after.
  std::function<bool(std::optional<bool> on)> setFullscreen;
  std::function<bool()> fullscreen;
  std::function<void()> minimize;
  // Opens a link, or a folder given as an absolute path, with the desktop's default
  // handler (any thread).
  std::function<void(const std::string& uri)> open;
};

// How long a command waits for the window thread before answering "window busy".
inline constexpr auto kWindowWait = std::chrono::seconds(2);

// Registers app.info, log, app.exit, app.closeReady, app.openExternal, app.openLogs,
// window.fullscreen, window.state and window.minimize, in that order.
void RegisterAppCommands(Bridge& bridge, UiQueue& ui, LoggerPtr log, AppInfo info, WindowOps ops);

} // namespace zarvin
