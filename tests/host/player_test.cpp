/*
 * Drives the player end to end through the page bridge and checks the events, replies, surface
 * calls, logs and engine commands that result. Rig runs a player against either a windowless,
 * silent mpv or a given configuration, sends each command as a page message with a fresh id and
 * waits for the reply with that id, while every emitted event lands in an EventList. FakeRig
 * starts a fake mpv that writes each IPC line it receives to a record file and replays scripted
 * events once it gets loadfile, so exact command sequences can be compared. Rig's destructor stops
 * and closes the player before closing the bridge.
 */
#include "host/player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>

#include "linux/mpv_process.h"
#include "playback_support.h"
#include "temp_dir.h"

namespace zarvin {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using zarvin::testing::EventList;
using zarvin::testing::LogLines;
using zarvin::testing::Media;
using zarvin::testing::TempDir;
using zarvin::testing::TestServer;

// The product's reconnect clock divided by ten; the tick stays as it is.
constexpr PlayerTimings kFastRetries{250ms, 100ms, 150ms};

// ffmpeg's own reconnect (on by default) hides a drop from mpv for about 11 s, or for
// ever while the server keeps answering; these tests turn it off to reach the player's.
const std::vector<std::string> kNoStreamReconnect = {"--stream-lavf-o=reconnect=0"};

// Remembers what the player asked of the video window.
class RecordingSurface : public VideoSurface {
public:
  // Writes the rectangle and device pixel ratio as one line, e.g. "place 100.5 50 640.25 360 1.5",
  // which PageArgumentsAndSurface compares word for word.
  void Place(const Rect& r) override {
    add(fmt::format("place {} {} {} {} {}", r.Left, r.Top, r.Width, r.Height, r.DPR));
  }
  void Fill() override { add("fill"); }
  void Show() override { add("show"); }
  void Hide() override { add("hide"); }
  // There is no native window behind this surface, so the id is always 0.
  std::uint32_t WID() override { return 0; }
  // Returns everything recorded since the previous Take and leaves the list empty, so each check
  // sees only the calls its own command caused.
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(ops_, {});
  }

private:
  // Locked because Take runs on the test thread while the player may be calling in from elsewhere.
  void add(std::string op) {
    std::lock_guard lock(mu_);
    ops_.push_back(std::move(op));
  }
  std::mutex mu_;
  std::vector<std::string> ops_;
};

// A player behind a real bridge, with every event and reply the page would get.
struct Rig {
  // Serves as runtime directory, exe and data directory and log root. Declared first, so it
  // already exists when the loggers below are built from its path.
  TempDir dir;
  // Collects the host logger's lines; the engine's lines go to engineLines, so each test can check
  // either log separately.
  LogLines hostLines;
  LogLines engineLines;
  // Writes zarvin.log under dir/logs; NoPasswordFromAStreamAddressInEitherLog reads that file back
  // after closing the logger.
  LoggerPtr log = Logger::NewNamedLogger((dir / "logs").string(), "zarvin", hostLines.Sink());
  LoggerPtr engine = Logger::NewNamedLogger((dir / "logs").string(), "mpv", engineLines.Sink());
  EventList events;
  // Shared with the player, while the test keeps this handle to read its calls with Take.
  std::shared_ptr<RecordingSurface> surface = std::make_shared<RecordingSurface>();
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<Player> player;
  // Atomic because the Started callback sets it when mpv launches, while the test thread reads it,
  // e.g. to kill the process and then see a different pid after the restart.
  std::atomic<int> pid{0};

  // mu guards replies and nextID; receive fills replies from the bridge callback and cv wakes the
  // waiting Call.
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::int64_t, Json> replies;
  std::int64_t nextID = 0;

  // Real mpv without a window, unless a configuration is given.
  explicit Rig(PlayerTimings timings = kFastRetries, std::optional<MPVConfig> given = std::nullopt,
               std::vector<std::string> extra = {}) {
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    // Keeps real mpv from opening a window or an audio device; the caller's extra arguments, such
    // as kNoStreamReconnect, follow these two.
    extra.insert(extra.begin(), {"--vo=null", "--ao=null"});
    MPVConfig cfg;
    // A given configuration is used as it is, so neither extra nor the null video and audio
    // options reach it.
    if (given) {
      cfg = *given;
    } else {
      Result<MPVConfig> made = LinuxMPVConfig({.exeDir = dir.path().string(),
                                               .dataDir = dir.path().string(),
                                               .extra = extra,
                                               .log = log,
                                               .launcher = nullptr});
      // Throwing from the constructor fails the test at once, before a player exists.
      if (!made)
        throw std::runtime_error(made.error().message());
      cfg = *made;
    }
    // Set on every configuration, including given ones, so each launch records its pid.
    cfg.Started = [this](MPVProcess& p) { pid = p.Pid(); };
    // Everything the bridge sends toward the page, events and replies alike, comes back through
    // receive.
    bridge = Bridge::NewBridge([this](std::string text) { receive(text); }, log);
    // The player's events pass through bridge->Emit, so they reach receive in the same message
    // form the page gets.
    player = Player::NewPlayer(
        surface,
        [this](std::string_view e, std::optional<Json> d) { bridge->Emit(e, std::move(d)); }, log,
        cfg, timings);
    player->SetEngineLog(engine);
    player->Register(*bridge);
  }
  ~Rig() {
    // The shell's order: after Close nothing is emitted, so the bridge can go first.
    player->Stop();
    player->Close();
    bridge->Close();
    bridge.reset();
    player.reset();
  }

  // Splits the bridge's messages: events go to the EventList with optional data, and anything else
  // is taken as a reply and filed under its numeric id.
  void receive(const std::string& text) {
    Json msg = Json::parse(text);
    if (msg["type"] == "event") {
      events.Push(msg["event"].get<std::string>(),
                  msg.contains("data") ? std::optional<Json>(msg["data"]) : std::nullopt);
      return;
    }
    std::lock_guard lock(mu);
    // notify_all rather than notify_one, since every waiting Call must check whether its own id
    // has arrived.
    replies[msg["id"].get<std::int64_t>()] = msg;
    cv.notify_all();
  }

  // Sends a command as the page does and waits for its reply.
  Json Call(const std::string& cmd, const std::string& args = "") {
    // Ids start at 1 and are taken under the lock, so concurrent calls never share one.
    std::int64_t id;
    {
      std::lock_guard lock(mu);
      id = ++nextID;
    }
    // Builds the message by concatenation, inserting args as raw JSON text, e.g.
    // Call("player.seek", "{}") sends {"id":1,"cmd":"player.seek","args":{}}; an empty args leaves
    // out the args key, while "null" sends it as null.
    bridge->Dispatch("{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + cmd + "\"" +
                     (args.empty() ? "" : ",\"args\":" + args) + "}");
    std::unique_lock lock(mu);
    // Waits at most 40 s, then returns a made-up "no reply" error so the test fails with a message
    // instead of hanging.
    cv.wait_for(lock, 40s, [&] { return replies.count(id) > 0; });
    return replies.count(id) ? replies[id] : Json{{"ok", false}, {"error", "no reply"}};
  }
  // Under gtest a fatal assertion ends only this helper; the test calling Ok carries on after a
  // failed command.
  void Ok(const std::string& cmd, const std::string& args = "") {
    Json r = Call(cmd, args);
    ASSERT_TRUE(r["ok"].get<bool>()) << cmd << " " << args << ": " << r.dump();
  }
  // Returns the snapshot's result object, which tests compare field by field: active, position,
  // duration, paused, buffering, volume, mute.
  Json Snapshot() { return Call("player.snapshot")["result"]; }
};

// Builds the page's open arguments. The title is always "Test", which LoadfileOptions expects to
// see as force-media-title.
std::string openArgs(const std::string& url, bool live, double startAt = 0) {
  return Json{{"url", url}, {"isLive", live}, {"startAt", startAt}, {"title", "Test"}}.dump();
}

// Failure text: every event except the frequent player.time reports, followed by the host and
// engine logs.
std::string dump(Rig& rig) {
  std::string out;
  for (auto& [n, d] : rig.events.All()) {
    if (n != "player.time")
      out += n + " " + d.dump() + "\n";
  }
  return out + rig.hostLines.Text() + rig.engineLines.Text();
}

// Waits for a time report near a position.
bool reaches(EventList& events, double position) {
  // True once a player.time report lies within 0.15 s of position, e.g. a seek to 2 is accepted by
  // any report strictly between 1.85 and 2.15.
  return events
      .WaitFor(
          "player.time",
          [&](const Json& d) { return std::abs(d["position"].get<double>() - position) < 0.15; })
      .has_value();
}

TEST(PlayerTest, FilmPlaysWithTracksAndVolumeAppliedAtStart) {
  TestServer server(Media().dir);
  Rig rig;
  // Before mpv runs the volume is only stored; it reaches mpv when it starts.
  rig.Ok("player.volume", R"({"volume":2})");
  // A volume of 2 is clamped to 1.5 and stored, and the snapshot reports it even though no mpv has
  // started yet.
  EXPECT_EQ(rig.Snapshot()["volume"], 1.5);

  rig.Ok("player.open", openArgs(server.URL("/files/film.mkv"), false));
  // A film opens with live false; the live stream test expects true in the same event.
  EXPECT_EQ(rig.events.Wait("player.loading"), Json({{"live", false}}));
  ASSERT_TRUE(rig.events.Wait("player.started"));
  rig.Ok("player.pause"); // the film is short: hold it while its tracks and volume are checked
  EXPECT_TRUE(rig.events.WaitFor("player.volume", [](const Json& d) { return d["volume"] == 1.5; }))
      << dump(rig);

  // Waits for the list with all four tracks, since earlier player.tracks reports may hold fewer.
  auto tracks = rig.events.WaitFor("player.tracks", [](const Json& d) { return d.size() == 4; });
  ASSERT_TRUE(tracks);
  std::vector<std::string> kinds;
  for (const auto& t : *tracks)
    kinds.push_back(t["type"].get<std::string>() + ":" + t.value("lang", "-"));
  EXPECT_THAT(kinds,
              ::testing::UnorderedElementsAre("video:-", "audio:eng", "audio:fra", "text:eng"));

  // Selecting audio 2 must show up as that track reported with selected true.
  rig.Ok("player.track", R"({"type":"audio","id":2})");
  EXPECT_TRUE(rig.events.WaitFor("player.tracks", [](const Json& d) {
    for (const auto& t : d) {
      if (t["type"] == "audio" && t["id"] == 2 && t["selected"] == true)
        return true;
    }
    return false;
  })) << dump(rig);
  // Id -1 turns the subtitles off.
  rig.Ok("player.track", R"({"type":"text","id":-1})");

  // After the start the scale and the clamp apply at once; a lone mute leaves the volume.
  rig.Ok("player.volume", R"({"volume":-1})");
  // -1 is clamped to 0.0 once mpv runs, just as 2 was clamped to 1.5 before the start.
  EXPECT_TRUE(
      rig.events.WaitFor("player.volume", [](const Json& d) { return d["volume"] == 0.0; }));
  rig.Ok("player.volume", R"({"volume":0.8})");
  EXPECT_TRUE(rig.events.WaitFor("player.volume", [](const Json& d) {
    return std::abs(d["volume"].get<double>() - 0.8) < 1e-9;
  }));
  // A mute without a volume must leave the stored 0.8 untouched, as the check below shows.
  rig.Ok("player.volume", R"({"mute":true})");
  auto muted = rig.events.WaitFor("player.volume", [](const Json& d) { return d["mute"] == true; });
  ASSERT_TRUE(muted);
  EXPECT_NEAR((*muted)["volume"].get<double>(), 0.8, 1e-9);

  rig.Ok("player.play");
  // Skips early reports whose duration is still 0, then expects the test film's roughly 3 s
  // length.
  auto time = rig.events.WaitFor("player.time",
                                 [](const Json& d) { return d["duration"].get<double>() > 2.5; });
  ASSERT_TRUE(time);
  EXPECT_NEAR((*time)["duration"].get<double>(), 3.0, 0.2);

  // Ended, not error, with no reconnect attempts, since this is a film that plays to its end;
  // afterwards the player is inactive.
  ASSERT_TRUE(rig.events.Wait("player.ended", 1, 30s));
  EXPECT_EQ(rig.events.Count("player.retrying"), 0);
  EXPECT_EQ(rig.events.Count("player.error"), 0);
  EXPECT_EQ(rig.Snapshot()["active"], false);
}

TEST(PlayerTest, PauseStopsTimeReportsAndSeeksAreClamped) {
  TestServer server(Media().dir);
  Rig rig;
  rig.Ok("player.open", openArgs(server.URL("/files/film.mkv"), false));
  ASSERT_TRUE(rig.events.Wait("player.started"));
  rig.Ok("player.pause");
  ASSERT_TRUE(
      rig.events.WaitFor("player.state", [](const Json& d) { return d["paused"] == true; }));
  // Reports that were already on their way after the pause are let through and then cleared, so
  // only the second quiet second is counted.
  std::this_thread::sleep_for(1s); // the position mpv had reached may still be reported
  rig.events.Clear();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(rig.events.Count("player.time"), 0);
  EXPECT_EQ(rig.Snapshot()["paused"], true);

  rig.Ok("player.seek", R"({"position":2})");
  EXPECT_TRUE(reaches(rig.events, 2.0));
  // A negative position seeks to 0.
  rig.Ok("player.seek", R"({"position":-5})"); // before the start is the start
  EXPECT_TRUE(reaches(rig.events, 0.0));
  rig.Ok("player.seek", R"({"position":2.5})");
  ASSERT_TRUE(reaches(rig.events, 2.5));
  // With both given, the delta is applied to the current 2.5, giving 1.5, and the position 0.2 is
  // ignored.
  rig.Ok("player.seek", R"({"position":0.2,"delta":-1})"); // the delta wins
  EXPECT_TRUE(reaches(rig.events, 1.5));
  // Neither position nor delta is an error.
  EXPECT_EQ(rig.Call("player.seek", "{}")["error"], "seek where?");

  rig.events.Clear();
  rig.Ok("player.toggle");
  EXPECT_TRUE(
      rig.events.WaitFor("player.state", [](const Json& d) { return d["paused"] == false; }));
  // Waits for two fresh time reports, proving the toggle resumed playback.
  EXPECT_TRUE(rig.events.Wait("player.time", 2));
  // Stop makes the player inactive and hides the surface without a player.ended event.
  rig.Ok("player.stop");
  EXPECT_EQ(rig.Snapshot()["active"], false);
  EXPECT_THAT(rig.surface->Take(), ::testing::Contains("hide"));
  EXPECT_EQ(rig.events.Count("player.ended"), 0);
}

TEST(PlayerTest, CoverPictureIsNotATrack) {
  TestServer server(Media().dir);
  Rig rig;
  rig.Ok("player.open", openArgs(server.URL("/files/cover.mp3"), false));
  ASSERT_TRUE(rig.events.Wait("player.started"));
  // The cover file carries a picture besides its audio; none of the track lists may report it, not
  // even an early one.
  auto tracks = rig.events.WaitFor("player.tracks", [](const Json& d) { return !d.empty(); });
  ASSERT_TRUE(tracks);
  for (const auto& list : rig.events.Of("player.tracks")) {
    for (const auto& t : list)
      EXPECT_EQ(t["type"], "audio") << list.dump();
  }
}

TEST(PlayerTest, DroppingLiveStreamReconnectsFourTimesWithBackOff) {
  TestServer server(Media().dir);
  Rig rig(kFastRetries, std::nullopt, kNoStreamReconnect);
  // startAt 50 on a live stream; LoadfileOptions shows live opens carry no start option.
  rig.Ok("player.open", openArgs(server.URL("/drop/live.ts"), true, 50));
  EXPECT_EQ(rig.events.Wait("player.loading"), Json({{"live", true}}));
  ASSERT_TRUE(rig.events.Wait("player.ended", 1, 60s)) << dump(rig);
  std::vector<Json> retries = rig.events.Of("player.retrying");
  // Four tries, each reported with its number out of 4, e.g. the third as {"attempt":3,"max":4}.
  ASSERT_EQ(retries.size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(retries[i], Json({{"attempt", i + 1}, {"max", 4}}));
  // One start from the first open and one after each of the four reconnects; the server is asked
  // five times for the same reason.
  EXPECT_EQ(rig.events.Count("player.started"), 5); // playing again does not reset the count
  EXPECT_EQ(server.Hits("/drop/live.ts"), 5);
  // The wait starts at kFastRetries' 100 ms and doubles each time: 100, 200, 400, 800.
  for (const char* line :
       {"player: eof (), reconnecting in 100ms (attempt 1 of 4)",
        "reconnecting in 200ms (attempt 2 of 4)", "reconnecting in 400ms (attempt 3 of 4)",
        "reconnecting in 800ms (attempt 4 of 4)"}) {
    EXPECT_TRUE(rig.hostLines.Has(line)) << line << "\n" << rig.hostLines.Text();
  }
  // After the last try fails the player reports ended and is inactive.
  EXPECT_EQ(rig.Snapshot()["active"], false);
}

TEST(PlayerTest, LiveStreamThatNeverStartsGetsTwoTries) {
  TestServer server(Media().dir);
  Rig rig;
  // A stream that never starts gets only two tries, with a first wait of 150 ms from kFastRetries
  // instead of the 100 ms used after a drop.
  rig.Ok("player.open", openArgs(server.URL("/garbage"), true));
  auto error = rig.events.Wait("player.error", 1, 60s);
  ASSERT_TRUE(error);
  std::vector<Json> retries = rig.events.Of("player.retrying");
  ASSERT_EQ(retries.size(), 2u);
  EXPECT_EQ(retries[1], Json({{"attempt", 2}, {"max", 2}}));
  EXPECT_TRUE(rig.hostLines.Has("reconnecting in 150ms (attempt 1 of 2)")) << rig.hostLines.Text();
  EXPECT_EQ(rig.events.Count("player.started"), 0);
  EXPECT_EQ((*error)["message"], "This stream is in a format the player could not read.")
      << error->dump();
  // Three requests: the first open plus the two retries.
  EXPECT_EQ(server.Hits("/garbage"), 3);
}

TEST(PlayerTest, HTTPFailuresGiveTheirSentenceAndReconnectOnlyWhenWorthIt) {
  struct Case {
    std::string path;
    bool live;
    // The number of player.retrying events expected.
    int retries;
    std::string message;
    int requestsPerTry = 1; // a 401 is asked twice: without and with the login
  } cases[] = {
      {"/status/404/a", true, 0, "This channel is not broadcasting right now."},
      {"/status/401/b", true, 0,
       "Your provider did not accept the login for this stream (error 401).", 2},
      {"/status/410/c", true, 0, "This channel is not available right now."},
      {"/status/403/d", false, 0,
       "Your provider refused this stream (error 403). If your screen limit is reached, stop "
       "watching on "
       "another device and try again."},
      {"/status/404/e", false, 0, "This title is missing from your provider's server (error 404)."},
      {"/status/500/f", false, 0,
       "Your provider's server had a problem (error 500). Try again in a moment."},
      {"/status/503/g", true, 2,
       "Your provider's server had a problem (error 503). Try again in a moment."},
  };
  TestServer server(Media().dir);
  Rig rig;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    rig.events.Clear();
    // With a login in the address, as a provider's refused login looks: ffmpeg names a 401
    // only after it answered the server's challenge.
    std::string url = server.URL(c.path);
    url.insert(std::string("http://").size(), "viewer:pw@");
    rig.Ok("player.open", openArgs(url, c.live));
    auto error = rig.events.Wait("player.error", 1, 40s);
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)["message"], c.message) << error->dump();
    // "/status/" is 8 characters, so substr(8, 3) is the status code, e.g. "404", which the detail
    // must name.
    EXPECT_THAT((*error)["detail"].get<std::string>(), HasSubstr(c.path.substr(8, 3)));
    EXPECT_EQ(rig.events.Count("player.retrying"), c.retries);
    // e.g. the live 503: (2 + 1) × 1 = 3 requests; the 401: (0 + 1) × 2 = 2.
    EXPECT_EQ(server.Hits(c.path), (c.retries + 1) * c.requestsPerTry);
  }
}

TEST(PlayerTest, StopDisarmsAPendingReconnect) {
  TestServer server(Media().dir);
  Rig rig(PlayerTimings{}, std::nullopt, kNoStreamReconnect); // the product's clock: 1 s first
  rig.Ok("player.open", openArgs(server.URL("/drop/live.ts"), true));
  ASSERT_TRUE(rig.events.Wait("player.retrying", 1, 30s));
  rig.Ok("player.stop");
  // 1.5 s is past the 1 s wait, so a reconnect left armed by stop would have hit the server a
  // second time.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(server.Hits("/drop/live.ts"), 1);
  EXPECT_EQ(rig.events.Count("player.started"), 1);
  // A stop during the wait reports neither failure nor end.
  EXPECT_EQ(rig.events.Count("player.error") + rig.events.Count("player.ended"), 0);
  EXPECT_TRUE(rig.hostLines.Has("reconnecting in 1s (attempt 1 of 4)")) << rig.hostLines.Text();
}

TEST(PlayerTest, NewItemReplacesThePlayingOneSilently) {
  TestServer server(Media().dir);
  Rig rig;
  rig.Ok("player.open", openArgs(server.URL("/files/film.mkv"), false));
  ASSERT_TRUE(rig.events.Wait("player.started"));
  rig.Ok("player.open", openArgs(server.URL("/files/cover.mp3"), false));
  // The second open must not report the first item's replacement as an end or an error.
  ASSERT_TRUE(rig.events.Wait("player.started", 2));
  ASSERT_TRUE(rig.events.Wait("player.ended", 1, 30s)); // the second item's own end
  // Gives a late ended from the first item time to arrive before counting.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(rig.events.Count("player.ended"), 1);
  EXPECT_EQ(rig.events.Count("player.error"), 0);
}

TEST(PlayerTest, KilledPlayerIsReportedAndRestartedByTheNextOpen) {
  TestServer server(Media().dir);
  Rig rig;
  rig.Ok("player.open", openArgs(server.URL("/files/film.mkv"), false));
  ASSERT_TRUE(rig.events.Wait("player.started"));
  int first = rig.pid;
  ::kill(first, SIGKILL);
  auto error = rig.events.Wait("player.error", 1, 10s);
  ASSERT_TRUE(error);
  // A killed engine yields a message without detail, and commands then fail until the next open.
  EXPECT_EQ(*error, Json({{"message", "The player stopped unexpectedly. Try again."}}));
  EXPECT_EQ(rig.Call("player.play")["error"], "player is not running");

  rig.Ok("player.open", openArgs(server.URL("/files/film.mkv"), false));
  ASSERT_TRUE(rig.events.Wait("player.started", 2));
  // The next open launches a new process, so the recorded pid changes.
  EXPECT_NE(rig.pid, first);
}

TEST(PlayerTest, PlayerThatCannotStart) {
  TempDir dir;
  MPVConfig cfg;
  // No real mpv: the launch fails, which this test expects both in the reply and as an event.
  cfg.Exe = "/nonexistent/mpv";
  cfg.IPCPath = (dir / "x.sock").string();
  cfg.Dial = DialUnix;
  auto launcher = ProcessLauncher::New();
  cfg.Launch = [launcher](const std::string& e, const std::vector<std::string>& a) {
    return launcher->Launch(e, a);
  };
  Rig rig(kFastRetries, cfg);
  // Call rather than Ok, since the open must fail; port 9 is never contacted because no player
  // starts.
  Json reply = rig.Call("player.open", openArgs("http://127.0.0.1:9/x", false));
  EXPECT_EQ(reply["error"], "start player: fork/exec /nonexistent/mpv: no such file or directory");
  auto error = rig.events.Wait("player.error");
  ASSERT_TRUE(error);
  // The event pairs a sentence for the page with the launch error itself as detail.
  EXPECT_EQ(
      *error,
      Json({{"message", "The player could not start on this PC."},
            {"detail", "start player: fork/exec /nonexistent/mpv: no such file or directory"}}));
}

TEST(PlayerTest, NoPasswordFromAStreamAddressInEitherLog) {
  TestServer server(Media().dir);
  Rig rig;
  const std::string secret = "S3cretPw";
  std::string base = server.URL("");
  // The secret appears in the credentials, the path and the query, and none may survive in any log
  // or event.
  base.insert(std::string("http://").size(), "alice:" + secret + "@");
  rig.Ok(
      "player.open",
      openArgs(base + "/live/alice/" + secret + "/7.ts?username=alice&password=" + secret, true));
  // A successful open, then a failing one, so both paths through the logs are covered.
  ASSERT_TRUE(rig.events.Wait("player.started"));
  rig.Ok("player.stop");
  rig.Ok("player.open",
         openArgs(base + "/live/alice/" + secret + "/missing.ts?password=" + secret, true));
  auto error = rig.events.Wait("player.error");
  ASSERT_TRUE(error);
  EXPECT_THAT(error->dump(), Not(HasSubstr(secret)));

  // Closing both loggers before their text and files are read.
  rig.log->Close();
  rig.engine->Close();
  for (auto* lines : {&rig.hostLines, &rig.engineLines}) {
    EXPECT_THAT(lines->Text(), Not(HasSubstr(secret)));
    // Both logs must have content, so the absence of the secret is not trivially true.
    EXPECT_FALSE(lines->Text().empty());
  }
  EXPECT_TRUE(rig.engineLines.Has("[info][cplayer]")) << rig.engineLines.Text();
  // The credentials in the logged address are replaced by "***".
  EXPECT_TRUE(rig.hostLines.Has("player: open http://***@127.0.0.1")) << rig.hostLines.Text();
  for (const char* file : {"zarvin.log", "mpv.log"}) {
    std::ifstream in(rig.dir / "logs" / file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(text, Not(HasSubstr(secret))) << file;
  }
}

// The fake mpv, recording what the player sends and playing back events on "loadfile".
struct FakeRig {
  TempDir dir;
  // The fake mpv writes each IPC line it receives to this file.
  std::filesystem::path record = dir / "record";
  // The fake mpv replays this file's lines as events once it receives loadfile.
  std::filesystem::path onLoad = dir / "on-load";
  std::unique_ptr<Rig> rig;

  // Writes the scripted events one JSON line each; with none the file is empty.
  explicit FakeRig(const std::vector<std::string>& eventLines = {}) {
    std::ofstream out(onLoad);
    for (const auto& l : eventLines)
      out << l << "\n";
    // Closed before the player can launch the fake, so the file is complete when read.
    out.close();
    MPVConfig cfg;
    cfg.Exe = ZARVIN_FAKE_MPV;
    // The fake learns its record and replay files only from these arguments.
    cfg.Args = {"--fake-record=" + record.string(), "--fake-on-load=" + onLoad.string()};
    cfg.IPCPath = (dir / "ipc.sock").string();
    cfg.Dial = DialUnix;
    auto launcher = ProcessLauncher::New();
    cfg.Launch = [launcher](const std::string& e, const std::vector<std::string>& a) {
      return launcher->Launch(e, a);
    };
    // Passed as a given configuration, so Rig adds no arguments of its own.
    rig = std::make_unique<Rig>(kFastRetries, cfg);
  }
  // The commands received so far, without their request ids.
  std::vector<std::string> Commands() {
    std::ifstream in(record);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      // Parsed without exceptions: a line that is not a JSON object is skipped instead of failing.
      Json j = Json::parse(line, nullptr, false);
      if (j.is_object())
        out.push_back(j["command"].dump());
    }
    return out;
  }
  bool WaitForCommand(const std::string& command) {
    // Polls up to 500 times every 20 ms, about 10 s, rereading the whole record each time.
    for (int i = 0; i < 500; ++i) {
      auto all = Commands();
      if (std::find(all.begin(), all.end(), command) != all.end())
        return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

TEST(PlayerCommandsTest, StartSequenceCarriesStoredSettings) {
  FakeRig fake;
  Rig& rig = *fake.rig;
  // Before mpv runs the settings are only stored and logged, and nothing is sent to the fake.
  rig.Ok("player.config", R"({"decoder":"cpu","buffer":"extra","audioLang":"EN","subLang":"off"})");
  rig.Ok("player.volume", R"({"volume":0.5,"mute":true})");
  // Unlike volume, the subtitle scale is refused while no player runs.
  EXPECT_EQ(rig.Call("player.subScale", R"({"scale":0})")["error"], "player is not running");
  EXPECT_TRUE(
      rig.hostLines.Has(R"(player: settings decoder="cpu" buffer="extra" audio="EN" subs="off")"));
  EXPECT_TRUE(fake.Commands().empty());

  // Prewarm starts mpv without opening anything; the wait ends on the last command of the start
  // sequence.
  rig.player->Prewarm();
  ASSERT_TRUE(fake.WaitForCommand(R"(["set_property","subs-fallback","no"])"));
  // Property ids 1 to 12 are assigned in this order; PropertyValuesBecomePageEvents feeds changes
  // back under the same ids. Volume 0.5 is sent as 50.0, "EN" becomes "en,eng", buffer "extra"
  // gives cache-pause-initial true with a 5 s wait, and decoder "cpu" gives hwdec no.
  std::vector<std::string> want = {
      R"(["observe_property",1,"time-pos"])",
      R"(["observe_property",2,"duration"])",
      R"(["observe_property",3,"pause"])",
      R"(["observe_property",4,"paused-for-cache"])",
      R"(["observe_property",5,"track-list"])",
      R"(["observe_property",6,"video-params"])",
      R"(["observe_property",7,"volume"])",
      R"(["observe_property",8,"mute"])",
      R"(["observe_property",9,"seekable"])",
      R"(["observe_property",10,"cache-buffering-state"])",
      R"(["observe_property",11,"hwdec-current"])",
      R"(["observe_property",12,"video-format"])",
      R"(["request_log_messages","info"])",
      R"(["set_property","volume",50.0])",
      R"(["set_property","mute",true])",
      R"(["set_property","sub-scale",1.0])",
      R"(["set_property","alang","en,eng"])",
      R"(["set_property","cache-pause-initial",true])",
      R"(["set_property","cache-pause-wait",5])",
      R"(["set_property","hwdec","no"])",
      R"(["set_property","slang",""])",
      R"(["set_property","subs-fallback","no"])",
  };
  EXPECT_EQ(fake.Commands(), want);

  // Settings changed while running are applied at once, in name order.
  rig.Ok("player.config", R"({"audioLang":"xx"})");
  auto all = fake.Commands();
  ASSERT_GE(all.size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(all.end() - 6, all.end()),
      (std::vector<std::string>{
          R"(["set_property","alang","xx"])", R"(["set_property","cache-pause-initial",false])",
          R"(["set_property","cache-pause-wait",1])", R"(["set_property","hwdec","auto-safe"])",
          R"(["set_property","slang",""])", R"(["set_property","subs-fallback","default"])"}));
}

TEST(PlayerCommandsTest, OpenDuringTheWarmUpWaitsForItsStart) {
  FakeRig fake;
  fake.rig->player->Prewarm();
  fake.rig->Ok("player.open", openArgs("http://127.0.0.1:1/a", false));
  auto all = fake.Commands();
  // An open during the warm-up reuses that process: the start sequence appears once and loadfile
  // once.
  EXPECT_EQ(std::count(all.begin(), all.end(), R"(["observe_property",1,"time-pos"])"), 1);
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const std::string& c) { return c.find("loadfile") != std::string::npos; }),
            1);
}

TEST(PlayerCommandsTest, LoadfileOptions) {
  struct Case {
    std::string args;
    std::string want;
  } cases[] = {
      {openArgs("http://127.0.0.1:1/a", false, 95.25),
       R"({"name":"loadfile","url":"http://127.0.0.1:1/a","flags":"replace","options":{"start":"95.250","force-media-title":"Test"}})"},
      {openArgs("http://127.0.0.1:1/b", false, 0.8),
       R"({"name":"loadfile","url":"http://127.0.0.1:1/b","flags":"replace","options":{"force-media-title":"Test"}})"},
      {openArgs("http://127.0.0.1:1/c", true, 300),
       R"({"name":"loadfile","url":"http://127.0.0.1:1/c","flags":"replace","options":{"force-media-title":"Test"}})"},
      {R"({"url":"http://127.0.0.1:1/d"})",
       R"({"name":"loadfile","url":"http://127.0.0.1:1/d","flags":"replace"})"},
  };
  FakeRig fake;
  for (const auto& c : cases) {
    fake.rig->Ok("player.open", c.args);
    EXPECT_TRUE(fake.WaitForCommand(c.want)) << c.want;
  }
  auto all = fake.Commands();
  // Finds the first loadfile and checks the commands around it.
  auto load = std::find_if(all.begin(), all.end(), [](const std::string& s) {
    return s.find("loadfile") != std::string::npos;
  });
  ASSERT_GE(all.end() - load, 2);
  // Before each loadfile the audio and subtitle choice are reset to auto; after it, pause is set
  // to false.
  EXPECT_EQ(*(load - 2), R"(["set_property","aid","auto"])");
  EXPECT_EQ(*(load - 1), R"(["set_property","sid","auto"])");
  EXPECT_EQ(*(load + 1), R"(["set_property","pause",false])");
}

TEST(PlayerCommandsTest, AspectModes) {
  struct Case {
    std::string mode;
    std::string keep, panscan, aspect;
  } cases[] = {
      {"4:3", "true", "0", "\"4:3\""},     {"16:9", "true", "0", "\"16:9\""},
      {"21:9", "true", "0", "\"21:9\""},   {"fit", "true", "1", "\"no\""},
      {"stretch", "false", "0", "\"no\""}, {"auto", "true", "0", "\"no\""},
      {"", "true", "0", "\"no\""},
  };
  FakeRig fake;
  fake.rig->player->Prewarm();
  // Waits for the end of the start sequence so its commands do not count below; without a config
  // subs-fallback is "default".
  ASSERT_TRUE(fake.WaitForCommand(R"(["set_property","subs-fallback","default"])"));
  for (const auto& c : cases) {
    size_t before = fake.Commands().size();
    fake.rig->Ok("player.aspect", Json{{"mode", c.mode}}.dump());
    auto all = fake.Commands();
    // Every mode sends exactly three properties: keepaspect, panscan and video-aspect-override, in
    // that order.
    ASSERT_EQ(all.size(), before + 3) << c.mode;
    EXPECT_EQ(all[before], R"(["set_property","keepaspect",)" + c.keep + "]") << c.mode;
    EXPECT_EQ(all[before + 1], R"(["set_property","panscan",)" + c.panscan + "]") << c.mode;
    EXPECT_EQ(all[before + 2], R"(["set_property","video-aspect-override",)" + c.aspect + "]")
        << c.mode;
  }
  // A scale of -2 is sent as 1.0.
  fake.rig->Ok("player.subScale", R"({"scale":-2})");
  EXPECT_EQ(fake.Commands().back(), R"(["set_property","sub-scale",1.0])");
  // Type "video" sets vid directly to the given id.
  fake.rig->Ok("player.track", R"({"type":"video","id":3})");
  EXPECT_EQ(fake.Commands().back(), R"(["set_property","vid",3])");
}

TEST(PlayerCommandsTest, PropertyValuesBecomePageEvents) {
  // A start-file with entry id 1 marks the file opened, then property changes follow, including
  // values the player must reject, e.g. a volume of "loud", a pause of "yes", a video size of 0 ×
  // 0 and id 99.
  FakeRig fake({
      R"({"event":"start-file","playlist_entry_id":1})",
      R"({"event":"property-change","id":2,"name":"duration","data":null})",
      R"({"event":"property-change","id":1,"name":"time-pos","data":12.5})",
      R"({"event":"property-change","id":1,"name":"time-pos","data":null})",
      R"({"event":"property-change","id":7,"name":"volume","data":120})",
      R"({"event":"property-change","id":7,"name":"volume","data":"loud"})",
      R"({"event":"property-change","id":3,"name":"pause","data":"yes"})",
      R"({"event":"property-change","id":10,"name":"cache-buffering-state","data":40})",
      R"({"event":"property-change","id":4,"name":"paused-for-cache","data":true})",
      R"({"event":"property-change","id":10,"name":"cache-buffering-state","data":60})",
      R"({"event":"property-change","id":6,"name":"video-params","data":null})",
      R"({"event":"property-change","id":6,"name":"video-params","data":{"w":0,"h":0}})",
      R"({"event":"property-change","id":6,"name":"video-params","data":{"w":1440,"h":1080,"dw":1920,"dh":1080,"pixelformat":"yuv420p"}})",
      R"({"event":"property-change","id":9,"name":"seekable","data":true})",
      R"({"event":"property-change","id":11,"name":"hwdec-current","data":"no"})",
      R"({"event":"property-change","id":5,"name":"track-list","data":[{"id":1,"type":"sub","lang":"de"}]})",
      R"({"event":"property-change","id":99,"name":"unknown-thing","data":1})",
      R"({"event":"playback-restart"})",
      R"({"event":"playback-restart"})",
  });
  Rig& rig = *fake.rig;
  rig.Ok("player.open", openArgs("http://127.0.0.1:1/x", false));
  ASSERT_TRUE(rig.events.Wait("player.started"));
  // Gives the ticker time to report the position before the events are read.
  std::this_thread::sleep_for(600ms); // lets the ticker report the position
  std::vector<std::pair<std::string, Json>> got;
  for (auto& [name, data] : rig.events.All()) {
    // Time, volume and loading are checked on their own below, so they are left out of the ordered
    // comparison.
    if (name != "player.time" && name != "player.volume" && name != "player.loading")
      got.emplace_back(name, data);
  }
  // Cache 40 comes out only with the buffering state; the later 60 alone as player.cache. Null and
  // zero-size video params give nothing, the sub track is reported as text, id 99 is dropped, and
  // two playback-restart events give one start.
  std::vector<std::pair<std::string, Json>> want = {
      {"player.state", {{"paused", false}, {"buffering", true}, {"cache", 40}}},
      {"player.cache", {{"percent", 60}}},
      {"player.video",
       {{"width", 1440}, {"height", 1080}, {"displayWidth", 1920}, {"displayHeight", 1080}}},
      {"player.prop", {{"name", "seekable"}, {"value", true}}},
      {"player.prop", {{"name", "hwdec-current"}, {"value", "no"}}},
      {"player.tracks", Json::parse(R"([{"id":1,"type":"text","lang":"de","selected":false}])")},
      {"player.started", nullptr},
  };
  EXPECT_EQ(got, want);
  // Volume 120 is scaled by 1/100 to 1.2, and the later "loud" leaves it there.
  EXPECT_TRUE(rig.events.WaitFor("player.volume", [](const Json& d) {
    return d == Json({{"volume", 1.2}, {"mute", false}});
  }));
  // A null duration is 0; a null position leaves the last one.
  EXPECT_TRUE(rig.events.WaitFor("player.time", [](const Json& d) {
    return d == Json({{"position", 12.5}, {"duration", 0}});
  }));
  Json snap = rig.Snapshot();
  // The pause value "yes" is not a boolean, so paused stays false.
  EXPECT_EQ(snap, Json({{"active", true},
                        {"position", 12.5},
                        {"duration", 0},
                        {"paused", false},
                        {"buffering", true},
                        {"volume", 1.2},
                        {"mute", false}}));
}

TEST(PlayerCommandsTest, NoteworthyLogLinesExplainTheFailure) {
  // The first end-file comes before its start-file and the second belongs to entry 2, so only the
  // last one ends this file.
  FakeRig fake({
      R"({"event":"end-file","reason":"error","playlist_entry_id":1})", // before its start: ignored
      R"({"event":"start-file","playlist_entry_id":1})",
      R"({"event":"log-message","prefix":"cplayer","level":"info","text":"Playing: x\n"})",
      R"({"event":"log-message","prefix":"ffmpeg","level":"error","text":"AVHWDeviceContext: Cannot load libcuda.so.1\n"})",
      R"({"event":"log-message","prefix":"ffmpeg","level":"warn","text":"http: HTTP error 404 Not Found\n"})",
      R"({"event":"log-message","prefix":"stream","level":"info","text":"Failed to open http://ann:pw9@h/x.\n"})",
      R"({"event":"log-message","prefix":"cplayer","level":"fatal","text":"  \n"})",
      R"({"event":"end-file","reason":"error","playlist_entry_id":2,"file_error":"other"})", // an
                                                                                             // earlier
                                                                                             // file
      R"({"event":"end-file","reason":"error","playlist_entry_id":1,"file_error":"loading failed"})",
  });
  Rig& rig = *fake.rig;
  rig.Ok("player.open", openArgs("http://127.0.0.1:1/x", false));
  auto error = rig.events.Wait("player.error");
  ASSERT_TRUE(error);
  // The 404 in an ffmpeg warning chooses the sentence; the detail joins file_error with the warn
  // and info lines, credentials masked.
  EXPECT_EQ(*error,
            Json({{"message", "This title is missing from your provider's server (error 404)."},
                  {"detail", "loading failed http: HTTP error 404 Not Found stream: Failed to open "
                             "http://***@h/x."}}));
  EXPECT_EQ(rig.events.Count("player.error"), 1);
  // No retries, because the item is not live.
  EXPECT_EQ(rig.events.Count("player.retrying"), 0);

  std::string host = rig.hostLines.Text();
  EXPECT_THAT(host, HasSubstr("mpv[ffmpeg/warn]: http: HTTP error 404 Not Found\n"));
  EXPECT_THAT(host, HasSubstr("mpv[stream/info]: Failed to open http://***@h/x.\n"));
  EXPECT_THAT(host,
              HasSubstr("player: failed: loading failed / http: HTTP error 404 Not Found stream: "
                        "Failed to open http://***@h/x.\n"));
  // The libcuda error and the plain info line reach only the engine log; the host log keeps only
  // the lines that explain the failure.
  EXPECT_THAT(host, Not(HasSubstr("AVHWDeviceContext")));
  EXPECT_THAT(host, Not(HasSubstr("Playing: x")));
  EXPECT_THAT(host, Not(HasSubstr("pw9")));
  std::string engine = rig.engineLines.Text();
  EXPECT_THAT(engine, HasSubstr("[info][cplayer] Playing: x\n"));
  EXPECT_THAT(engine, HasSubstr("[error][ffmpeg] AVHWDeviceContext: Cannot load libcuda.so.1\n"));
  // The whitespace-only fatal line is dropped from both logs.
  EXPECT_THAT(engine, Not(HasSubstr("[fatal]")));
}

TEST(PlayerCommandsTest, PageArgumentsAndSurface) {
  struct Case {
    std::string cmd, args;
    // Checked against the reply's error; an empty string expects ok instead.
    std::string error; // empty: succeeds
    // The surface calls expected after this command, each read with Take.
    std::vector<std::string> surface;
  } cases[] = {
      {"player.open", "[1]", "invalid arguments: expected an object, not array", {}},
      {"player.open",
       R"({"url":5})",
       R"(invalid arguments: "url" must be a string, not number)",
       {}},
      {"player.open",
       R"({"url":"http://127.0.0.1:1/x","isLive":"yes"})",
       R"(invalid arguments: "isLive" must be true or false, not string)",
       {}},
      {"player.open", "{}", "nothing to play", {}},
      {"player.open", "null", "nothing to play", {}},
      {"player.seek", "{}", "seek where?", {}},
      {"player.seek",
       R"({"delta":"back"})",
       R"(invalid arguments: "delta" must be a number, not string)",
       {}},
      {"player.seek", R"({"position":5})", "player is not running", {}},
      {"player.play", "", "player is not running", {}},
      {"player.pause", "", "player is not running", {}},
      {"player.toggle", "", "player is not running", {}},
      {"player.track", R"({"type":"subtitle","id":1})", "unknown track type", {}},
      {"player.track",
       R"({"type":"audio","id":1.5})",
       R"(invalid arguments: "id" must be a whole number, not number)",
       {}},
      {"player.track", R"({"type":"text","id":-1})", "player is not running", {}},
      {"player.volume",
       R"({"mute":"yes"})",
       R"(invalid arguments: "mute" must be true or false, not string)",
       {}},
      {"player.volume", R"({"volume":1})", "", {}},
      {"player.aspect", "42", "", {}},
      {"player.config", R"("oops")", "", {}},
      {"player.stop", "", "", {"hide"}},
      {"player.bounds", "null", "", {"hide"}},
      {"player.bounds", R"({"left":1,"top":2,"width":1.5,"height":100})", "", {"hide"}},
      {"player.bounds",
       R"({"left":100.5,"top":50,"width":640.25,"height":360,"dpr":1.5})",
       "",
       {"place 100.5 50 640.25 360 1.5", "show"}},
      {"player.bounds",
       R"({"width":"wide"})",
       R"(invalid arguments: "width" must be a number, not string)",
       {}},
      {"player.fill", "", "", {"fill", "show"}},
      {"player.hide", "", "", {"hide"}},
  };
  // No case starts mpv, so every command here either fails validation, finds no running player, or
  // only stores or shows something.
  FakeRig fake;
  Rig& rig = *fake.rig;
  for (const auto& c : cases) {
    Json reply = rig.Call(c.cmd, c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(reply["ok"].get<bool>()) << c.cmd << " " << c.args << ": " << reply.dump();
    } else {
      // value with a default, so a missing error key compares as "" instead of throwing.
      EXPECT_EQ(reply.value("error", ""), c.error) << c.cmd << " " << c.args;
    }
    // Checked for every case, so commands that should not touch the surface must leave it with no
    // calls.
    EXPECT_EQ(rig.surface->Take(), c.surface) << c.cmd << " " << c.args;
  }
  EXPECT_EQ(rig.Call("player.open", R"("http://127.0.0.1:1/x")")["error"],
            "invalid arguments: expected an object, not string");
  // Volume 1 was stored without mpv, so the snapshot shows 1.0 with everything else at its idle
  // value.
  EXPECT_EQ(rig.Snapshot(), Json({{"active", false},
                                  {"position", 0},
                                  {"duration", 0},
                                  {"paused", false},
                                  {"buffering", false},
                                  {"volume", 1.0},
                                  {"mute", false}}));
  // No command reached the fake, so no player process was started.
  EXPECT_TRUE(fake.Commands().empty()); // nothing started mpv
}

} // namespace
} // namespace zarvin
