#include "host/player.h"

#include <cmath>
#include <string_view>

#include "host/player_commands.h"
#include "host/quote.h"
#include "host/redact.h"

namespace zarvin {

using namespace std::chrono_literals;

namespace {

// The properties watched for the page, observed with ids 1 to 12 in this order.
constexpr std::string_view kObserved[] = {
    "time-pos", "duration", "pause",    "paused-for-cache",      "track-list",    "video-params",
    "volume",   "mute",     "seekable", "cache-buffering-state", "hwdec-current", "video-format",
};

// Only one mpv start at a time in the whole process: the warm-up, Open and reconnects.
std::mutex& startLock() {
  static std::mutex lock;
  return lock;
}

std::string_view trimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A duration as Go writes it: 1.5s, 8s, 250ms.
std::string durationText(std::chrono::milliseconds d) {
  if (d.count() == 0)
    return "0s";
  if (d.count() % 1000 != 0 && d.count() < 1000)
    return std::to_string(d.count()) + "ms";
  std::string text = fmt::format("{:.3f}", static_cast<double>(d.count()) / 1000.0);
  while (text.back() == '0')
    text.pop_back();
  if (text.back() == '.')
    text.pop_back();
  return text + "s";
}

// A number or null; null, NaN and infinities are nullopt, anything else is an error.
bool decodeNumber(const Json& v, std::optional<double>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_number())
    return false;
  double d = v.get<double>();
  out = std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  return true;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

} // namespace

std::string RedactAddresses(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (;;) {
    size_t scheme = text.find("://", i);
    if (scheme == std::string_view::npos)
      break;
    size_t host = scheme + 3;
    size_t end = text.find_first_of("/?# \t\r\n\"'<>", host);
    if (end == std::string_view::npos)
      end = text.size();
    size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    out.append(text.substr(i, host - i));
    if (at != std::string_view::npos && at >= host && at < end) {
      out.append("***");
      i = at;
    } else {
      i = host;
    }
  }
  out.append(text.substr(i));
  return out;
}

std::unique_ptr<Player> Player::NewPlayer(std::shared_ptr<VideoSurface> surf, EmitFunc emit,
                                          LoggerPtr log, MPVConfig cfg, PlayerTimings timings) {
  auto p = std::unique_ptr<Player>(new Player(std::move(surf), std::move(emit), log, timings));
  if (!cfg.Log)
    cfg.Log = log;
  Player* self = p.get();
  p->mpv_ = MPV::NewMPV(std::move(cfg), [self](const MPVEvent& ev) { self->onEvent(ev); });
  p->ticker_ = std::jthread([self](std::stop_token stop) { self->ticker(stop); });
  p->retryTimer_ = std::jthread([self](std::stop_token stop) { self->retryTimer(stop); });
  return p;
}

Player::Player(std::shared_ptr<VideoSurface> surf, EmitFunc emit, LoggerPtr log,
               PlayerTimings timings)
    : surf_(std::move(surf)), emit_(std::move(emit)), log_(std::move(log)), timings_(timings),
      prefs_(PlaybackPrefs{}.Props()) {}

Player::~Player() {
  Close();
  mpv_.reset(); // joins its reader, whose last event still reaches this object
}

// A gate, not a field lock: once Close has passed it nothing more reaches the page, so
// the shell may take the bridge down right after Close even while mpv's reader winds down.
void Player::emit(std::string_view event, std::optional<Json> data) {
  std::lock_guard gate(emitMu_);
  if (emitClosed_ || !emit_)
    return;
  emit_(event, std::move(data));
}

void Player::SetEngineLog(LoggerPtr engineLog) {
  std::lock_guard lock(mu_);
  engineLog_ = std::move(engineLog);
}

void Player::Prewarm() {
  std::lock_guard lock(mu_);
  if (closed_ || prewarm_.joinable())
    return;
  prewarm_ = std::jthread([this](std::stop_token stop) {
    if (Error err = ensure(stop))
      log_->Printf("player: prewarm: {}", err.message());
  });
}

void Player::Close() {
  std::jthread prewarm;
  {
    std::lock_guard lock(mu_);
    if (closed_)
      return;
    closed_ = true;
    prewarm = std::move(prewarm_);
    stopRetry();
  }
  prewarm.request_stop(); // a start still connecting gives up at once
  if (prewarm.joinable())
    prewarm.join();
  mpv_->Quit();
  ticker_.request_stop();
  retryTimer_.request_stop();
  changed_.notify_all();
  if (ticker_.joinable())
    ticker_.join();
  if (retryTimer_.joinable())
    retryTimer_.join();
  std::lock_guard gate(emitMu_);
  emitClosed_ = true;
}

void Player::Configure(const PlaybackPrefs& prefs) {
  std::map<std::string, Json> props = prefs.Props();
  {
    std::lock_guard lock(mu_);
    prefs_ = props;
  }
  log_->Printf("player: settings decoder={} buffer={} audio={} subs={}", Quote(prefs.Decoder),
               Quote(prefs.Buffer), Quote(prefs.AudioLang), Quote(prefs.SubLang));
  if (mpv_->Running())
    applyPrefs(props);
}

void Player::applyPrefs(const std::map<std::string, Json>& props) {
  for (const auto& [name, value] : props) {
    Error err = mpv_->Set(name, value);
    if (err && !IsNotRunning(err))
      log_->Printf("player: set {}: {}", name, err.message());
  }
}

Error Player::ensure(std::stop_token stop) {
  std::lock_guard start(startLock());
  if (mpv_->Running())
    return {};
  // Read before observing: mpv's first report of its own volume would overwrite the
  // viewer's stored choice before it is applied.
  bool engineLog;
  double volume, subScale;
  bool muted;
  std::map<std::string, Json> prefs;
  {
    std::lock_guard lock(mu_);
    engineLog = engineLog_ != nullptr;
    volume = volume_;
    muted = muted_;
    subScale = subScale_;
    prefs = prefs_;
  }
  if (Error err = mpv_->Start(Context::WithTimeout(20s, stop)))
    return err;

  for (size_t i = 0; i < std::size(kObserved); ++i) {
    Result<Json> r = mpv_->Command(Context::WithTimeout(5s, stop),
                                   Json::array({"observe_property", i + 1, kObserved[i]}));
    if (!r)
      log_->Printf("player: observe {}: {}", kObserved[i], r.error().message());
  }
  (void)mpv_->Command(Context::WithTimeout(5s, stop),
                      Json::array({"request_log_messages", engineLog ? "info" : "warn"}));
  (void)mpv_->Set("volume", volume);
  (void)mpv_->Set("mute", muted);
  (void)mpv_->Set("sub-scale", subScale);
  applyPrefs(prefs);
  return {};
}

Error Player::Open(const Media& media) {
  if (media.URL.empty())
    return Error::Failed("nothing to play");
  if (Error err = ensure()) {
    emit("player.error",
         Json{{"message", "The player could not start on this PC."}, {"detail", err.message()}});
    return err;
  }
  {
    std::lock_guard lock(mu_);
    ++gen_;
    cur_ = media;
    everStarted_ = false;
    retry_ = 0;
    stopRetry();
    pos_ = media.StartAt;
    dur_ = 0;
    timeDirty_ = true;
  }
  log_->Printf("player: open {} (live={} start={:.0f})", RedactAddresses(RedactURL(media.URL)),
               media.Live, media.StartAt);
  emit("player.loading", Json{{"live", media.Live}});
  (void)mpv_->Set("aid", "auto");
  (void)mpv_->Set("sid", "auto");
  return load(media);
}

Error Player::load(const Media& media) {
  {
    std::lock_guard lock(mu_);
    awaitingStart_ = true;
    started_ = false;
    lastLog_.clear();
    lastHTTP_.clear();
  }
  Json options = Json::object();
  if (!media.Live && media.StartAt > 1)
    options["start"] = fmt::format("{:.3f}", media.StartAt);
  if (!media.Title.empty())
    options["force-media-title"] = media.Title;
  Json command = {{"name", "loadfile"}, {"url", media.URL}, {"flags", "replace"}};
  if (!options.empty())
    command["options"] = std::move(options);
  Result<Json> r = mpv_->CommandNamed(Context::WithTimeout(10s), std::move(command));
  if (!r) {
    std::lock_guard lock(mu_);
    awaitingStart_ = false;
    return r.error();
  }
  (void)mpv_->Set("pause", false);
  return {};
}

void Player::retryLoad(std::int64_t gen) {
  Media media;
  {
    std::lock_guard lock(mu_);
    if (gen != gen_ || !cur_)
      return;
    media = *cur_;
  }
  if (Error err = ensure()) {
    {
      std::lock_guard lock(mu_);
      if (gen == gen_)
        cur_.reset(); // nothing plays any more
    }
    emit("player.error", Json{{"message", "The player stopped unexpectedly. Try again."}});
    return;
  }
  if (Error err = load(media))
    log_->Printf("player: reconnect: {}", err.message());
}

void Player::Stop() {
  bool had;
  {
    std::lock_guard lock(mu_);
    ++gen_;
    had = cur_.has_value();
    cur_.reset();
    awaitingStart_ = false;
    stopRetry();
  }
  if (had && mpv_->Running())
    (void)mpv_->Do(Json::array({"stop"}));
  if (surf_)
    surf_->Hide();
}

Json Player::Snapshot() {
  std::lock_guard lock(mu_);
  return Json{{"active", cur_.has_value()},
              {"position", pos_},
              {"duration", dur_},
              {"paused", paused_},
              {"buffering", buffering_},
              {"volume", volume_ / 100},
              {"mute", muted_}};
}

void Player::armRetry(std::chrono::milliseconds delay, std::int64_t gen) {
  retryAt_ = std::chrono::steady_clock::now() + delay;
  retryGen_ = gen;
  changed_.notify_all();
}

void Player::stopRetry() {
  retryAt_.reset();
  changed_.notify_all();
}

void Player::retryTimer(std::stop_token stop) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (retryAt_) {
      auto at = *retryAt_;
      changed_.wait_until(lock, stop, at, [&] { return !retryAt_ || *retryAt_ != at; });
    } else {
      changed_.wait(lock, stop, [&] { return retryAt_.has_value(); });
    }
    if (stop.stop_requested())
      return;
    if (!retryAt_ || std::chrono::steady_clock::now() < *retryAt_)
      continue;
    std::int64_t gen = retryGen_;
    retryAt_.reset();
    lock.unlock();
    retryLoad(gen);
    lock.lock();
  }
}

void Player::ticker(std::stop_token stop) {
  std::unique_lock lock(mu_);
  for (;;) {
    auto next = std::chrono::steady_clock::now() + timings_.tick;
    changed_.wait_until(lock, stop, next, [&] { return std::chrono::steady_clock::now() >= next; });
    if (stop.stop_requested())
      return;
    bool report = timeDirty_ && cur_.has_value();
    timeDirty_ = false;
    if (!report)
      continue;
    Json data{{"position", pos_}, {"duration", dur_}};
    lock.unlock();
    emit("player.time", std::move(data));
    lock.lock();
  }
}

void Player::onEvent(const MPVEvent& ev) {
  if (ev.Event == "start-file") {
    std::lock_guard lock(mu_);
    if (awaitingStart_) {
      entryID_ = ev.PlaylistEntryID;
      awaitingStart_ = false;
    }
  } else if (ev.Event == "playback-restart") {
    {
      std::lock_guard lock(mu_);
      if (!cur_ || started_)
        return;
      started_ = true;
      everStarted_ = true;
    }
    emit("player.started");
  } else if (ev.Event == "end-file") {
    onEndFile(ev);
  } else if (ev.Event == "log-message") {
    onLog(ev);
  } else if (ev.Event == "property-change") {
    onProperty(ev);
  } else if (ev.Event == "mpv-exit") {
    bool had;
    {
      std::lock_guard lock(mu_);
      had = cur_.has_value();
      cur_.reset();
    }
    if (had)
      emit("player.error", Json{{"message", "The player stopped unexpectedly. Try again."}});
  }
}

void Player::onLog(const MPVEvent& ev) {
  // Redacted here already: the line may also travel to the page as a failure's detail.
  std::string text = Redact(RedactAddresses(trimSpace(ev.Text)));
  if (text.empty())
    return;
  LoggerPtr engineLog;
  {
    std::lock_guard lock(mu_);
    engineLog = engineLog_;
  }
  if (engineLog)
    engineLog->Printf("[{}][{}] {}", ev.Level, ev.Prefix, text);

  const bool http = httpCode(text) != 0;
  bool noteworthy =
      ev.Level == "error" || ev.Level == "fatal" || http || contains(text, "Failed to open");
  if (contains(text, "AVHWDeviceContext") || contains(text, "libcuda"))
    noteworthy = false;
  if (!noteworthy)
    return;
  {
    std::lock_guard lock(mu_);
    if (cur_) {
      lastLog_ = ev.Prefix + ": " + text;
      if (http)
        lastHTTP_ = text;
    }
  }
  log_->Printf("mpv[{}/{}]: {}", ev.Prefix, ev.Level, text);
}

void Player::onEndFile(const MPVEvent& ev) {
  std::unique_lock lock(mu_);
  if (!cur_ || awaitingStart_ || ev.PlaylistEntryID != entryID_)
    return; // an earlier file
  if (ev.Reason == "quit" || ev.Reason == "stop" || ev.Reason == "redirect")
    return;

  int allowance = cur_->Live ? (everStarted_ ? 4 : 2) : 0;
  int code = httpCode(lastHTTP_);
  if (code == 401 || code == 404 || code == 410)
    allowance = 0;

  if ((ev.Reason == "eof" || ev.Reason == "error") && retry_ < allowance) {
    auto delay = everStarted_ ? timings_.retryUnit * (1 << retry_) : timings_.firstRetry;
    ++retry_;
    int attempt = retry_;
    armRetry(delay, gen_);
    lock.unlock();
    log_->Printf("player: {} ({}), reconnecting in {} (attempt {} of {})", ev.Reason, ev.FileError,
                 durationText(delay), attempt, allowance);
    emit("player.retrying", Json{{"attempt", attempt}, {"max", allowance}});
    return;
  }

  const bool live = cur_->Live;
  cur_.reset();
  std::string detail(trimSpace(lastHTTP_ + " " + lastLog_));
  lock.unlock();
  if (ev.Reason == "eof") {
    emit("player.ended");
    return;
  }
  std::string message = FriendlyPlaybackError(ev.FileError, detail, live);
  log_->Printf("player: failed: {} / {}", ev.FileError, detail);
  emit("player.error",
       Json{{"message", message}, {"detail", std::string(trimSpace(ev.FileError + " " + detail))}});
}

void Player::onProperty(const MPVEvent& ev) {
  const std::string& name = ev.Name;
  const Json& data = ev.Data;
  if (name == "time-pos" || name == "duration") {
    std::optional<double> value;
    if (!decodeNumber(data, value))
      return;
    std::lock_guard lock(mu_);
    if (name == "time-pos") {
      if (data.is_null())
        return;
      pos_ = value.value_or(0);
    } else {
      dur_ = value.value_or(0);
    }
    timeDirty_ = true;
  } else if (name == "pause" || name == "paused-for-cache") {
    if (!data.is_boolean())
      return;
    Json state;
    {
      std::lock_guard lock(mu_);
      (name == "pause" ? paused_ : buffering_) = data.get<bool>();
      state = Json{{"paused", paused_}, {"buffering", buffering_}, {"cache", cachePct_}};
    }
    emit("player.state", std::move(state));
  } else if (name == "cache-buffering-state") {
    std::optional<double> value;
    if (!decodeNumber(data, value) || !value)
      return;
    bool buffering;
    {
      std::lock_guard lock(mu_);
      cachePct_ = *value;
      buffering = buffering_;
    }
    if (buffering)
      emit("player.cache", Json{{"percent", *value}});
  } else if (name == "volume" || name == "mute") {
    Json out;
    {
      std::lock_guard lock(mu_);
      if (name == "volume") {
        if (!data.is_number())
          return;
        volume_ = data.get<double>();
      } else {
        if (!data.is_boolean())
          return;
        muted_ = data.get<bool>();
      }
      out = Json{{"volume", volume_ / 100}, {"mute", muted_}};
    }
    emit("player.volume", std::move(out));
  } else if (name == "track-list") {
    emit("player.tracks", mapTracks(data));
  } else if (name == "video-params") {
    if (!data.is_object())
      return;
    std::int64_t dims[4] = {0, 0, 0, 0};
    const char* keys[4] = {"w", "h", "dw", "dh"};
    for (int i = 0; i < 4; ++i) {
      auto it = data.find(keys[i]);
      if (it == data.end() || it->is_null())
        continue;
      if (!it->is_number_integer())
        return;
      dims[i] = it->get<std::int64_t>();
    }
    if (auto pf = data.find("pixelformat"); pf != data.end() && !pf->is_null() && !pf->is_string())
      return;
    if (dims[0] < 1)
      return;
    emit("player.video", Json{{"width", dims[0]},
                              {"height", dims[1]},
                              {"displayWidth", dims[2]},
                              {"displayHeight", dims[3]}});
  } else if (name == "seekable" || name == "video-format" || name == "hwdec-current") {
    emit("player.prop", Json{{"name", name}, {"value", data}});
  }
}

} // namespace zarvin
