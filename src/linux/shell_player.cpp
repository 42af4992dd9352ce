/*
 * Connects the App's proxy server and its mpv-backed player to the rest of the shell. Each
 * function reads or fills App fields, so they are called in the header's order: the proxy first,
 * then the player once the video surface exists. Every step after CreatePlayer checks that a
 * player was made, so a start-up without one skips them.
 */
#include "linux/shell_player.h"

#include "linux/app.h"
#include "linux/mpv_process.h"

#include "host/proxy.h"

namespace zarvin {

Error StartProxy(App& app) {
  auto server = Server::NewServer(0, {"zarvin://app"}, app.log);
  // On failure the App is left untouched and the error goes back to the caller.
  if (!server.ok())
    return server.error();
  app.server = std::move(*server);
  // Both values are read from the running server: proxyBase feeds hostScript's proxy field, and
  // proxyHostPort is passed to every asset request.
  app.proxyBase = app.server->ProxyBase();
  app.proxyHostPort = app.server->Addr();
  return {};
}

void CloseProxy(App& app) {
  if (app.server)
    app.server->Close();
}

Error CreatePlayer(App& app) {
  LinuxMPVOptions options;
  options.exeDir = app.exeDir;
  options.dataDir = app.dataDir;
  options.wid = app.video->WID();
  // Lets mpv use a software GL driver where that is all there is (a headless X server);
  // a real GPU is still preferred.
  options.extra = {"--gpu-sw=yes"};
  // The App's own extra flags are appended after the built-in one.
  options.extra.insert(options.extra.end(), app.mpvExtra.begin(), app.mpvExtra.end());
  options.log = app.log;
  auto cfg = LinuxMPVConfig(options);
  if (!cfg.ok())
    return cfg.error();
  // The emitter captures the App by reference and checks the bridge on every event, so events
  // raised before the bridge exists are dropped instead of failing.
  auto emit = [&app](std::string_view event, std::optional<Json> data) {
    if (app.bridge)
      app.bridge->Emit(event, std::move(data));
  };
  app.player = Player::NewPlayer(app.video, emit, app.log, std::move(*cfg));
  return {};
}

void GivePlayerLog(App& app) {
  if (app.player)
    app.player->SetEngineLog(app.mpvLog);
}

void RegisterPlayerCommands(App& app) {
  if (app.player)
    app.player->Register(*app.bridge);
}

void PrewarmPlayer(App& app) {
  if (app.player)
    app.player->Prewarm();
}

void QuitPlayer(App& app) {
  if (app.player)
    app.player->Close();
}

void App::stopPlayback() {
  if (player)
    player->Stop();
}

} // namespace zarvin
