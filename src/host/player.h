#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "host/bridge.h"
#include "host/context.h"
#include "host/error.h"
#include "host/jsonfile.h"
#include "host/logger.h"
#include "host/mpv.h"
#include "host/prefs.h"
#include "host/video_surface.h"

namespace zarvin {

// What to play, as the page sends it with "player.open".
struct Media {
  std::string URL;
  bool Live = false;
  double StartAt = 0; // seconds
  std::string Title;
};

// The controller's clock. The defaults are the product's; tests may shorten them.
struct PlayerTimings {
  std::chrono::milliseconds tick{250};        // time reports at most this often
  std::chrono::milliseconds retryUnit{1000};  // reconnects after 1, 2, 4, 8 units
  std::chrono::milliseconds firstRetry{1500}; // before the stream ever started
};

// Sends one event to the page (the bridge's Emit).
using EmitFunc = std::function<void(std::string_view event, std::optional<Json> data)>;

// The playback controller: owns the mpv client, turns the page's wishes into mpv commands
// and mpv's events into the page's "player.*" events, reconnects dropped live streams.
class Player {
public:
  static std::unique_ptr<Player> NewPlayer(std::shared_ptr<VideoSurface> surf, EmitFunc emit,
                                           LoggerPtr log, MPVConfig cfg,
                                           PlayerTimings timings = {});
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The engine log that receives every mpv log message; set before mpv first starts.
  void SetEngineLog(LoggerPtr engineLog);
  // Starts mpv in the background; a failure is only logged.
  void Prewarm();
  void Configure(const PlaybackPrefs& prefs);
  Error Open(const Media& media);
  void Stop();
  // Ends mpv (asks it to quit, kills it after 1.5 s) and the controller's tasks; no event
  // is sent after it returns. The handlers stay registered: destroy the bridge first.
  void Close();
  // The state as "player.snapshot" answers it.
  Json Snapshot();
  // Installs the "player.*" command handlers.
  void Register(Bridge& bridge);

private:
  Player(std::shared_ptr<VideoSurface> surf, EmitFunc emit, LoggerPtr log, PlayerTimings timings);
  Error ensure(std::stop_token stop = {});
  Error load(const Media& media);
  void retryLoad(std::int64_t gen);
  void applyPrefs(const std::map<std::string, Json>& props);
  void onEvent(const MPVEvent& ev);
  void onEndFile(const MPVEvent& ev);
  void onProperty(const MPVEvent& ev);
  void onLog(const MPVEvent& ev);
  void ticker(std::stop_token stop);
  void retryTimer(std::stop_token stop);
  void armRetry(std::chrono::milliseconds delay, std::int64_t gen); // with mu_ held
  void stopRetry();                                                 // with mu_ held
  void emit(std::string_view event, std::optional<Json> data = std::nullopt);

  const std::shared_ptr<VideoSurface> surf_;
  const EmitFunc emit_;
  const LoggerPtr log_;
  const PlayerTimings timings_;

  std::mutex mu_;
  std::condition_variable_any changed_; // wakes the ticker and the reconnect timer
  std::int64_t gen_ = 0;
  std::optional<Media> cur_;
  bool awaitingStart_ = false;
  std::int64_t entryID_ = 0;
  bool started_ = false;
  bool everStarted_ = false;
  int retry_ = 0;
  std::optional<std::chrono::steady_clock::time_point> retryAt_;
  std::int64_t retryGen_ = 0;
  std::string lastLog_;
  std::string lastHTTP_;
  double pos_ = 0;
  double dur_ = 0;
  bool timeDirty_ = false;
  bool paused_ = false;
  bool buffering_ = false;
  double cachePct_ = 0;
  double volume_ = 100;
  bool muted_ = false;
  double subScale_ = 1;
  std::map<std::string, Json> prefs_;
  LoggerPtr engineLog_;
  bool closed_ = false;

  std::mutex emitMu_; // held while an event is handed over; see emit
  bool emitClosed_ = false;

  std::jthread prewarm_;
  std::jthread ticker_;
  std::jthread retryTimer_;
  std::unique_ptr<MPV> mpv_;
};

// Replaces the user information of every address in a text ("http://user:pass@host")
// by "***", which the logger's own redaction does not cover inside free text.
std::string RedactAddresses(std::string_view text);

} // namespace zarvin
