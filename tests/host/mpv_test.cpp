#include "host/mpv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <future>
#include <regex>

#include "host/mpvargs.h"
#include "host/version.h"
#include "linux/mpv_process.h"
#include "playback_support.h"
#include "temp_dir.h"

namespace zarvin {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zarvin::testing::EventList;
using zarvin::testing::LogLines;
using zarvin::testing::TempDir;

TEST(MPVArgsTest, FixedOptionsThenOptionalOnesInOrder) {
  auto plain = MPVArgs(0, "", "", "", {});
  ASSERT_EQ(plain.size(), 30u);
  EXPECT_EQ(plain.front(), "--no-config");
  EXPECT_EQ(plain[21], "--hwdec=auto-safe");
  EXPECT_EQ(plain[24], "--user-agent=" + std::string(kDefaultUserAgent));
  EXPECT_EQ(plain.back(), "--demuxer-max-back-bytes=64MiB");
  for (const auto& a : plain)
    EXPECT_EQ(a.find("--wid="), std::string::npos);

  auto full = MPVArgs(4242, "/tmp/mpv.txt", "UA/1", "no", {"--vo=null", "--ao=null"});
  ASSERT_EQ(full.size(), 34u);
  EXPECT_EQ(full[21], "--hwdec=no");
  EXPECT_EQ(full[24], "--user-agent=UA/1");
  EXPECT_THAT(std::vector<std::string>(full.begin() + 30, full.end()),
              ElementsAre("--log-file=/tmp/mpv.txt", "--wid=4242", "--vo=null", "--ao=null"));
}

TEST(MPVVersionTest, PicksWindowOptionsByVersion) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"mpv 0.35.1 Copyright © 2000-2023 mpv/MPlayer/mplayer2 projects\n",
       {"--window-dragging=no", "--background=#000000"}},
      {"mpv v0.37.0-dirty Copyright",
       {"--input-cursor-passthrough=yes", "--window-dragging=no", "--background=#000000"}},
      {"mpv 0.38.0\n",
       {"--input-cursor-passthrough=yes", "--window-dragging=no", "--background-color=#000000"}},
      {"mpv 1.0 x",
       {"--input-cursor-passthrough=yes", "--window-dragging=no", "--background-color=#000000"}},
      {"mplayer 1.5", {"--window-dragging=no"}},
      {"", {"--window-dragging=no"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MPVWindowArgs(ParseMPVVersion(c.text)), c.want) << c.text;
  }
}

TEST(MPVVersionTest, InstalledMPVIsRecognised) {
  Result<MPVVersion> v = QueryMPVVersion(FindMPVExecutable("/nonexistent", nullptr));
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_TRUE(v->AtLeast(0, 30));
}

TEST(MPVProcessTest, FindsMPVBesideTheExecutableFirst) {
  TempDir dir;
  EXPECT_EQ(FindMPVExecutable(dir.path().string(), nullptr), "/usr/bin/mpv");
  std::filesystem::create_directories(dir / "mpv");
  std::ofstream(dir / "mpv" / "mpv") << "#!/bin/sh\n";
  std::filesystem::permissions(dir / "mpv" / "mpv", std::filesystem::perms::owner_all);
  EXPECT_EQ(FindMPVExecutable(dir.path().string(), nullptr), (dir / "mpv" / "mpv").string());
}

TEST(MPVProcessTest, SocketPathIsFreshAndPrivate) {
  TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  Result<std::string> a = NewIPCPath("/nonexistent");
  Result<std::string> b = NewIPCPath("/nonexistent");
  ASSERT_TRUE(a.ok() && b.ok()) << (a.ok() ? b.error().message() : a.error().message());
  EXPECT_NE(*a, *b);
  std::regex form(dir.path().string() + "/zarvin-mpv/zarvin-mpv-" + std::to_string(getpid()) +
                  "-[0-9a-f]{12}\\.sock");
  EXPECT_TRUE(std::regex_match(*a, form)) << *a;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "zarvin-mpv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder left open to others is closed before use.
  std::filesystem::permissions(dir / "zarvin-mpv", std::filesystem::perms::all);
  ASSERT_TRUE(NewIPCPath("").ok());
  ASSERT_EQ(::stat((dir / "zarvin-mpv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Without a runtime folder the data folder holds it.
  ::unsetenv("XDG_RUNTIME_DIR");
  Result<std::string> c = NewIPCPath((dir / "data").string());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(std::filesystem::path(*c).parent_path(), dir / "data" / "run");
}

TEST(MPVProcessTest, ChildHasNoInputAndDiesWithItsLauncherThread) {
  TempDir dir;
  auto launcher = ProcessLauncher::New();
  std::string out = (dir / "stdin").string();
  Result<MPVProcessPtr> p =
      launcher->Launch("/bin/sh", {"-c", "readlink /proc/self/fd/0 > " + out + "; exec sleep 60"});
  ASSERT_TRUE(p.ok()) << p.error().message();
  MPVProcessPtr proc = *p;
  auto waited = std::async(std::launch::async, [proc] { return proc->Wait(); });
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(out);
    std::string text;
    if (std::getline(in, text) && !text.empty()) {
      EXPECT_EQ(text, "/dev/null");
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  launcher.reset(); // its thread ends: the death signal fires
  ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waited.get(), "signal: killed");

  auto again = ProcessLauncher::New();
  Result<MPVProcessPtr> missing = again->Launch("/nonexistent/mpv", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "fork/exec /nonexistent/mpv: no such file or directory");
}

// An MPV on the fake player, with the events it delivers and the host log.
struct FakeRig {
  TempDir dir;
  LogLines logLines;
  LoggerPtr log = Logger::NewNamedLogger(dir.path().string(), "zarvin", logLines.Sink());
  EventList events;
  std::atomic<int> pid{0};
  std::atomic<int> starts{0};
  std::unique_ptr<MPV> mpv;

  explicit FakeRig(std::vector<std::string> args = {}, std::string exe = ZARVIN_FAKE_MPV) {
    MPVConfig cfg;
    cfg.Exe = std::move(exe);
    args.push_back("--fake-record=" + (dir / "record").string());
    cfg.Args = args;
    cfg.IPCPath = (dir / "ipc.sock").string();
    cfg.Dial = DialUnix;
    auto launcher = ProcessLauncher::New();
    cfg.Launch = [launcher](const std::string& e, const std::vector<std::string>& a) {
      return launcher->Launch(e, a);
    };
    cfg.Started = [this](MPVProcess& p) {
      pid = p.Pid();
      ++starts;
    };
    cfg.Log = log;
    mpv = MPV::NewMPV(cfg, [this](const MPVEvent& ev) { events.Push(ev.Event, ev.Data); });
  }
  Result<Json> Call(const std::string& name, std::chrono::milliseconds limit = 5s) {
    return mpv->Command(Context::WithTimeout(limit), Json::array({name}));
  }
  std::vector<std::int64_t> RecordedIDs() {
    std::ifstream in(dir / "record");
    std::vector<std::int64_t> ids;
    for (std::string line; std::getline(in, line);) {
      Json j = Json::parse(line, nullptr, false);
      if (j.is_object() && j.contains("request_id"))
        ids.push_back(j["request_id"]);
    }
    return ids;
  }
};

TEST(MPVClientTest, RepliesAreMatchedWhateverElseTheLineCarries) {
  FakeRig rig;
  ASSERT_FALSE(rig.mpv->Start(Context::WithTimeout(15s)));

  Result<Json> nodata = rig.Call("nodata");
  ASSERT_TRUE(nodata.ok()) << nodata.error().message();
  EXPECT_TRUE(nodata->is_null());

  // An event line carrying a request id is an event; the reply after it completes the call.
  Result<Json> both = rig.Call("both");
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(*both, "after");
  EXPECT_EQ(rig.events.Count("fake-both"), 1);

  // Junk lines, an undecodable event and a CR LF ending.
  Result<Json> garbage = rig.Call("garbage");
  ASSERT_TRUE(garbage.ok());
  EXPECT_EQ(*garbage, "ok");
  EXPECT_EQ(rig.events.Count("start-file"), 0);

  Result<Json> failed = rig.Call("fail");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "mpv fail: property not found");

  Result<Json> big = rig.Call("big", 20s);
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->get<std::string>().size(), size_t{10} << 20);

  // A reply after its caller gave up is dropped; the next call is unaffected.
  Result<Json> late = rig.Call("slow", 50ms);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "context deadline exceeded");
  std::this_thread::sleep_for(400ms);
  Result<Json> after =
      rig.mpv->Command(Context::WithTimeout(5s), Json::array({"get_property", "x"}));
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after->is_null());

  EXPECT_TRUE(rig.mpv->Running());
  EXPECT_FALSE(rig.mpv->Start(Context::WithTimeout(5s))); // already running: nothing new
  EXPECT_EQ(rig.starts.load(), 1);
}

TEST(MPVClientTest, OverLongLineEndsTheConnection) {
  FakeRig rig;
  ASSERT_FALSE(rig.mpv->Start(Context::WithTimeout(15s)));
  Result<Json> r = rig.Call("huge", 20s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "mpv huge: player is not running");
  EXPECT_FALSE(rig.mpv->Running());
  EXPECT_TRUE(rig.events.Wait("mpv-exit", 1, 10s));
  Result<Json> next = rig.Call("nodata");
  ASSERT_FALSE(next.ok());
  EXPECT_TRUE(IsNotRunning(next.error()));
}

TEST(MPVClientTest, KilledWithThreeCallsWaiting) {
  FakeRig rig;
  ASSERT_FALSE(rig.mpv->Start(Context::WithTimeout(15s)));
  std::vector<std::future<Result<Json>>> calls;
  for (const char* name : {"hold-a", "hold-b", "hold-c"}) {
    calls.push_back(std::async(std::launch::async, [&rig, name] {
      return rig.mpv->Command(Context::WithTimeout(30s), Json::array({name}));
    }));
  }
  // All three are on the wire before the kill.
  for (int i = 0; i < 200 && rig.RecordedIDs().size() < 3; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(rig.RecordedIDs().size(), 3u);
  ::kill(rig.pid, SIGKILL);
  std::vector<std::string> errors;
  for (auto& c : calls) {
    ASSERT_EQ(c.wait_for(5s), std::future_status::ready);
    Result<Json> r = c.get();
    ASSERT_FALSE(r.ok());
    errors.push_back(r.error().message());
  }
  EXPECT_THAT(errors,
              ElementsAre("mpv hold-a: player is not running", "mpv hold-b: player is not running",
                          "mpv hold-c: player is not running"));
  EXPECT_TRUE(rig.events.Wait("mpv-exit", 1, 10s));
  EXPECT_TRUE(rig.logLines.Has("mpv: process exited (signal: killed)"));
}

TEST(MPVClientTest, RequestIDsKeepCountingAcrossRestarts) {
  FakeRig rig;
  ASSERT_FALSE(rig.mpv->Start(Context::WithTimeout(15s)));
  ASSERT_TRUE(rig.Call("nodata").ok());
  ASSERT_TRUE(rig.Call("nodata").ok());
  EXPECT_FALSE(rig.Call("die").ok());
  ASSERT_TRUE(rig.events.Wait("mpv-exit", 1, 10s));
  ASSERT_FALSE(rig.mpv->Start(Context::WithTimeout(15s)));
  EXPECT_EQ(rig.starts.load(), 2);
  ASSERT_TRUE(rig.Call("nodata").ok());
  EXPECT_THAT(rig.RecordedIDs(), ElementsAre(1, 2, 3, 4));
}

TEST(MPVClientTest, QuitKillsAPlayerThatIgnoresIt) {
  FakeRig rig({"--fake-ignore-quit"});
  rig.mpv->Quit(); // never started: nothing to do
  ASSERT_FALSE(rig.mpv->Start(Context::WithTimeout(15s)));
  rig.mpv->Quit();
  EXPECT_TRUE(rig.events.Wait("mpv-exit", 1, 10s));
  EXPECT_TRUE(rig.logLines.Has("mpv: process exited (signal: killed)"));
  rig.mpv->Quit(); // already gone: returns at once
}

TEST(MPVClientTest, QuitEndsAPlayerThatObeys) {
  FakeRig rig;
  ASSERT_FALSE(rig.mpv->Start(Context::WithTimeout(15s)));
  rig.mpv->Quit();
  EXPECT_TRUE(rig.events.Wait("mpv-exit", 1, 10s));
  EXPECT_TRUE(rig.logLines.Has("mpv: process exited (exit status 0)"));
}

TEST(MPVClientTest, StartFailures) {
  struct Case {
    std::string exe;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {ZARVIN_FAKE_MPV, {"--fake-exit-now"}, "the player closed as soon as it started"},
      {"/usr/bin/mpv", {"--no-such-option-here"}, "the player closed as soon as it started"},
      {"/nonexistent/mpv",
       {},
       "start player: fork/exec /nonexistent/mpv: no such file or directory"},
  };
  for (const auto& c : cases) {
    FakeRig rig(c.args, c.exe);
    auto began = std::chrono::steady_clock::now();
    Error err = rig.mpv->Start(Context::WithTimeout(30s));
    EXPECT_EQ(err.message(), c.want) << c.exe;
    // Seen at the first look after the process ended, not at the 10-second limit.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 8s) << c.exe;
    EXPECT_FALSE(rig.mpv->Running());
    Result<Json> r = rig.Call("nodata");
    EXPECT_TRUE(IsNotRunning(r.error()));
  }
}

TEST(MPVClientTest, RealMPVAnswersOverItsSocket) {
  TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  LogLines lines;
  LoggerPtr log = Logger::NewNamedLogger(dir.path().string(), "zarvin", lines.Sink());
  Result<MPVConfig> cfg = LinuxMPVConfig({.exeDir = dir.path().string(),
                                          .dataDir = dir.path().string(),
                                          .extra = {"--vo=null", "--ao=null"},
                                          .log = log,
                                          .launcher = nullptr});
  ASSERT_TRUE(cfg.ok()) << cfg.error().message();
  EXPECT_THAT(cfg->Args, ::testing::Contains("--background=#000000"));
  auto mpv = MPV::NewMPV(*cfg, nullptr);
  ASSERT_FALSE(mpv->Start(Context::WithTimeout(20s)));
  Result<Json> version =
      mpv->Command(Context::WithTimeout(5s), Json::array({"get_property", "mpv-version"}));
  ASSERT_TRUE(version.ok()) << version.error().message();
  EXPECT_THAT(version->get<std::string>(), ::testing::StartsWith("mpv "));
  Error bad = mpv->Set("no-such-property", 1);
  EXPECT_THAT(bad.message(), ::testing::StartsWith("mpv set_property: "));
  EXPECT_TRUE(lines.Has("mpv: started (pid "));
  mpv->Quit();
  EXPECT_TRUE(lines.Has("mpv: process exited (exit status 0)"));
}

} // namespace
} // namespace zarvin
