#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/bridge.h"
#include "host/logger.h"
#include "host/player.h"
#include "linux/assets.h"
#include "linux/placement.h"
#include "linux/single_instance.h"
#include "linux/ui_queue.h"
#include "linux/video_surface_x11.h"

namespace zarvin {

class Server;
class SecretStore;

// The one application object of the host. Everything but `ui`, `bridge` and `video`'s
// public operations belongs to the window thread (GTK's main thread).
struct App {
  const AssetTree* assets = nullptr;
  std::string exeDir;
  std::string dataDir;
  std::string runtimeDir;
  LoggerPtr log;
  LoggerPtr mpvLog;
  std::shared_ptr<Server> server; // the loopback proxy
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<Player> player;
  UiQueue ui;
  std::unique_ptr<SingleInstance> instance;
  std::shared_ptr<SecretStore> secrets;

  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr; // paints the picture beneath the page
  WebKitWebView* web = nullptr;
  WebKitWebContext* context = nullptr;
  std::shared_ptr<X11VideoSurface> video;

  int scale = 1; // GTK's scale factor: 96 x scale is the design's DPI
  bool debug = false;
  bool automation = false; // WebDriver may drive the page (tests, debug mode only)
  std::string testAssets;  // a folder of test pages overlaid on the page (same condition)
  std::vector<std::string> mpvExtra;
  bool closed = false;
  bool closeOnce = false;
  bool fullscreen = false;
  bool maximized = false;
  WinRect normal;     // last rectangle while neither maximised nor full screen
  WinRect beforeFull; // the window manager cannot do full screen: our own copy
  bool emulateFull = false;
  std::string proxyHostPort; // "127.0.0.1:<port>"
  std::string proxyBase;
  std::string pageURI; // the page's address at its last committed load

  ~App();

  // Start-up pieces, in the order Run calls them.
  bool checkRuntime();
  void fatal(const std::string& message);
  Error createWindows();
  WinRect initialRect();
  void restoreWindow();
  bool createWebView();

  // Window thread.
  void requestClose();
  void destroy();
  void saveWindow();
  void setFullscreen(bool on);
  void postToPage(std::string text);
  std::string hostScript() const;
  void stopPlayback();
};

// The whole life of the host; returns the process's exit code (always 0).
int Run(const AssetTree& assets, int argc, char** argv);

} // namespace zarvin
