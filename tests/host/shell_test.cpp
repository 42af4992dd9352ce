// The shell's window-free pieces: serving the page's files, window placement, folders,
// the single instance, the UI queue and the application commands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "linux/app_commands.h"
#include "linux/assets.h"
#include "linux/placement.h"
#include "linux/shell_paths.h"
#include "linux/single_instance.h"
#include "linux/ui_queue.h"
#include "temp_dir.h"

namespace zarvin {
namespace {

using testing::TempDir;

// Views the text without copying it, so the text must outlive the span; the string literals used
// here have static storage.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text(std::span<const std::uint8_t> body) {
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

// Matches the name exactly and takes the first hit; "<absent>" marks a missing header.
std::string header(const AssetResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name)
      return v;
  }
  return "<absent>";
}

// Static, so the tree and the literal bytes it points to live for the whole test run.
const AssetTree& pageTree() {
  static const AssetTree tree{
      {"index.html", bytes("<!doctype html>")}, {"js/app.js", bytes("export {}")},
      {"css/site.css", bytes("body{}")},        {"assets/fonts/OFL.txt", bytes("licence")},
      {"README", bytes("no extension")},
  };
  return tree;
}

// Both "" and "/" serve index.html. Dots and repeated slashes are dropped, and ".." removes one
// segment but never goes above the root, so "/../../etc/passwd" is looked up as etc/passwd and is
// not found. Folders also answer 404.
TEST(ServeAsset, ServesCleanedPaths) {
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"/", 200, "<!doctype html>"},
      {"", 200, "<!doctype html>"},
      {"/index.html", 200, "<!doctype html>"},
      {"/js/../index.html", 200, "<!doctype html>"},
      {"//js///app.js", 200, "export {}"},
      {"/./js/./app.js", 200, "export {}"},
      {"/../../../js/app.js", 200, "export {}"}, // never above the root
      {"/../../etc/passwd", 404, "Not found"},
      {"/css/", 404, "Not found"}, // a folder
      {"/css", 404, "Not found"},
      {"/missing.js", 404, "Not found"},
  };
  for (const Case& c : cases) {
    AssetResponse r = ServeAsset(pageTree(), c.path, "127.0.0.1:5000");
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(text(r.body), c.body) << c.path;
    // These two headers come on every answer, 404s included.
    EXPECT_EQ(header(r, "Cache-Control"), "no-store") << c.path;
    EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff") << c.path;
  }
}

TEST(ServeAsset, NotFoundIsPlainText) {
  AssetResponse r = ServeAsset(pageTree(), "/nope.css", "127.0.0.1:1");
  EXPECT_EQ(r.reason, "Not Found");
  EXPECT_EQ(header(r, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(header(r, "Content-Security-Policy"), "<absent>");
}

// The third argument is the host and port placed into connect-src; only the page, not its scripts,
// gets the policy.
TEST(ServeAsset, PolicyOnlyOnThePageWithTheProxyPort) {
  AssetResponse page = ServeAsset(pageTree(), "/", "127.0.0.1:43117");
  std::string csp = header(page, "Content-Security-Policy");
  EXPECT_NE(csp.find("; connect-src 'self' http://127.0.0.1:43117; "), std::string::npos) << csp;
  EXPECT_TRUE(csp.starts_with("default-src 'self'; script-src 'self' 'unsafe-inline'; ")) << csp;
  EXPECT_TRUE(csp.ends_with("; frame-src https://www.youtube-nocookie.com https://www.youtube.com"))
      << csp;
  // index.html reached through ".." is still served as the page, with exactly four headers.
  EXPECT_EQ(ServeAsset(pageTree(), "/js/../index.html", "127.0.0.1:1").headers.size(), 4u);

  AssetResponse script = ServeAsset(pageTree(), "/js/app.js", "127.0.0.1:43117");
  EXPECT_EQ(header(script, "Content-Security-Policy"), "<absent>");
  EXPECT_EQ(header(script, "Content-Type"), "text/javascript; charset=utf-8");
}

// The type comes from the text after the last dot in the last path segment, in any letter case.
// Example: "a.tar.gz" gives "gz", which is not mapped, so it falls back to
// application/octet-stream.
TEST(ContentType, ByLastExtensionIgnoringCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"INDEX.HTML", "text/html; charset=utf-8"},
      {"js/app.js", "text/javascript; charset=utf-8"},
      {"js/mod.MJS", "text/javascript; charset=utf-8"},
      {"css/a.css", "text/css; charset=utf-8"},
      {"i18n/de.json", "application/json"},
      {"assets/icon.PNG", "image/png"},
      {"assets/icon.svg", "image/svg+xml"},
      {"assets/fonts/barlow.woff2", "font/woff2"},
      {"assets/fonts/OFL.txt", "text/plain; charset=utf-8"},
      {"a.tar.gz", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"dir.d/README", "application/octet-stream"}, // a dot in a folder is no extension
  };
  for (const auto& [path, type] : cases)
    EXPECT_EQ(ContentType(path), type) << path;
}

TEST(SavedWindow, RoundTripsAndRejectsBadFiles) {
  TempDir dir;
  auto file = dir / "window.json";
  // A false result means the save succeeded. Fullscreen is false here, and the written file has no
  // Fullscreen key.
  ASSERT_FALSE(SaveSavedWindow(file, {10, 20, 1370, 880, true, false}));
  std::ifstream in(file);
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(saved, "{\n  \"Left\": 10,\n  \"Top\": 20,\n  \"Right\": 1370,\n  \"Bottom\": 880,\n"
                   "  \"Maximized\": true\n}");
  auto back = LoadSavedWindow(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Right, 1370);
  EXPECT_TRUE(back->Maximized);
  EXPECT_FALSE(back->Fullscreen);

  // A wrong type, a number that is not an integer, a value outside int range or a number where a
  // bool belongs rejects the whole file.
  const char* bad[] = {"",
                       "{",
                       "[]",
                       "null",
                       "{\"Left\": \"10\"}",
                       "{\"Left\": 1e3}",
                       "{\"Left\": 99999999999}",
                       "{\"Fullscreen\": 1}"};
  for (const char* content : bad) {
    std::ofstream(file) << content;
    EXPECT_FALSE(LoadSavedWindow(file)) << content;
  }
  // Keys are matched regardless of letter case, unknown keys are ignored and missing fields take
  // defaults.
  std::ofstream(file) << "{\"left\": 5, \"Extra\": [1], \"FULLSCREEN\": true}";
  auto folded = LoadSavedWindow(file);
  ASSERT_TRUE(folded);
  EXPECT_EQ(folded->Left, 5);
  EXPECT_TRUE(folded->Fullscreen);
  EXPECT_FALSE(LoadSavedWindow(dir / "missing.json"));
}

TEST(SavedWindow, UsableOnlyWhenBigEnoughAndOnAMonitor) {
  // Monitors are x, y, width and height, so the second one covers x 1920 to 3200. Saved windows
  // are left, top, right and bottom.
  std::vector<WinRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    SavedWindow saved;
    bool usable;
  };
  // A rectangle needs at least 400 by 300 pixels and must overlap some monitor. A usable one comes
  // back as x, y, width and height.
  const Case cases[] = {
      {{100, 100, 500, 400}, true},      {{100, 100, 499, 400}, false}, // 399 wide
      {{100, 100, 500, 399}, false},                                    // 299 high
      {{2000, 100, 2600, 700}, true},                                   // on the second monitor
      {{3300, 100, 3900, 700}, false},                                  // right of every monitor
      {{-700, -500, -100, -100}, false},                                // a monitor that is gone
      {{-300, -100, 200, 400}, true},                                   // partly off screen
      {{500, 500, 100, 100}, false},                                    // inverted
  };
  for (const Case& c : cases) {
    auto r = UsableSavedRect(c.saved, monitors);
    EXPECT_EQ(r.has_value(), c.usable) << c.saved.Left << "," << c.saved.Top;
    if (r && c.usable)
      EXPECT_EQ(*r, (WinRect{c.saved.Left, c.saved.Top, c.saved.Right - c.saved.Left,
                             c.saved.Bottom - c.saved.Top}));
  }
  EXPECT_FALSE(UsableSavedRect(std::nullopt, monitors));
}

// The size is min(1360x860, 92% of the work area rounded down), centred and offset by the area's
// origin.
TEST(DefaultWindowRect, CentredAndCappedAt92Percent) {
  EXPECT_EQ(DefaultWindowRect({0, 0, 1920, 1040}), (WinRect{280, 90, 1360, 860}));
  // 92% of 1280x720 is 1177.6 by 662.4, which gives 1177 by 662; centring gives (1280-1177)/2 =
  // 51.5, which becomes 51, and (720-662)/2 = 29.
  EXPECT_EQ(DefaultWindowRect({0, 0, 1280, 720}), (WinRect{51, 29, 1177, 662}));
  EXPECT_EQ(DefaultWindowRect({1920, 32, 2560, 1400}), (WinRect{1920 + 600, 32 + 270, 1360, 860}));
}

TEST(VideoDeviceRect, RoundsEachEdgeHalfAwayFromZero) {
  // Edges are scaled and rounded, then subtracted. Left 100.5*1.5 = 150.75 gives 151, right
  // (100.5+640.25)*1.5 = 1111.125 gives 1111, so the width is 960.
  EXPECT_EQ(VideoDeviceRect(100.5, 50, 640.25, 360, 1.5), (WinRect{151, 75, 960, 540}));
  EXPECT_EQ(VideoDeviceRect(2.5, 0.5, 1, 1, 1), (WinRect{3, 1, 1, 1}));
  // -2.5 rounds away from zero to -3 and the right edge 2.5 rounds to 3, so the width becomes 6,
  // not 5.
  EXPECT_EQ(VideoDeviceRect(-2.5, 0, 5, 2, 1), (WinRect{-3, 0, 6, 2}));
  EXPECT_EQ(VideoDeviceRect(0, 0, 1920, 1080, 2), (WinRect{0, 0, 3840, 2160}));
  // A wild rectangle is clamped instead of overflowing.
  WinRect wild = VideoDeviceRect(1e300, 0, 1e300, 10, 1);
  EXPECT_LE(wild.x, 1000000);
}

TEST(Paths, DataFolder) {
  TempDir exe;
  // A fake environment lookup where unset names read as an empty string.
  auto env = [](std::map<std::string, std::string> vars) {
    return [vars](std::string_view name) {
      auto it = vars.find(std::string(name));
      return it == vars.end() ? std::string() : it->second;
    };
  };
  EXPECT_EQ(DataDir(exe.path(), env({{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/v"}})),
            "/x/data/zarvin");
  EXPECT_EQ(DataDir(exe.path(), env({{"HOME", "/home/v"}})), "/home/v/.local/share/zarvin");
  // A relative XDG_DATA_HOME is ignored, and the folder under HOME is used instead.
  EXPECT_EQ(DataDir(exe.path(), env({{"XDG_DATA_HOME", "rel/dir"}, {"HOME", "/home/v"}})),
            "/home/v/.local/share/zarvin");
  // A "portable" file next to the executable overrides the environment and puts data in exe/data.
  std::ofstream(exe / "portable") << "";
  EXPECT_EQ(DataDir(exe.path(), env({{"XDG_DATA_HOME", "/x/data"}})), (exe / "data").string());
  EXPECT_TRUE(PathStartsWith((exe / "data").string(), exe.path().string()));
  EXPECT_FALSE(PathStartsWith("/home/v/.local/share/zarvin", exe.path().string()));

  EXPECT_EQ(RuntimeDir("/d", env({{"XDG_RUNTIME_DIR", "/run/user/1"}})), "/run/user/1/zarvin");
  EXPECT_EQ(RuntimeDir("/d", env({})), "/d");

  // Debug mode is on only for exactly "1".
  const std::pair<const char*, bool> debug[] = {
      {"1", true}, {"true", false}, {"01", false}, {"", false}, {" 1", false}};
  for (const auto& [value, on] : debug)
    EXPECT_EQ(DebugMode(env({{"ZARVIN_DEBUG", value}})), on) << value;
}

TEST(Paths, WebEngineVersion) {
  EXPECT_FALSE(WebEngineVersionOK(2, 39));
  EXPECT_FALSE(WebEngineVersionOK(1, 99));
  EXPECT_TRUE(WebEngineVersionOK(2, 40));
  EXPECT_TRUE(WebEngineVersionOK(2, 50));
  EXPECT_TRUE(WebEngineVersionOK(3, 0));
  // The minimum is 2.40; 0.0 stands for an unreadable version and is allowed.
  EXPECT_TRUE(WebEngineVersionOK(0, 0)); // unreadable: let through
}

TEST(SingleInstance, SecondStartRaisesTheFirst) {
  TempDir dir;
  auto first = SingleInstance::Acquire(dir.path());
  ASSERT_TRUE(first);
  ASSERT_GE(first->ListenFD(), 0);
  // The second Acquire finds the lock taken, sends "raise" to the first instance and returns
  // empty; the first instance's Accept then receives it.
  EXPECT_FALSE(SingleInstance::Acquire(dir.path())); // sends "raise" and says: exit
  EXPECT_TRUE(first->Accept());

  // A stranger on the socket that does not say "raise" raises nothing.
  EXPECT_FALSE(RequestRaise((dir / "elsewhere").string()));
  // Release frees the lock, so a later Acquire in the same folder succeeds with a listening
  // socket.
  first->Release();
  auto again = SingleInstance::Acquire(dir.path());
  EXPECT_TRUE(again && again->ListenFD() >= 0) << "the lock is free after Release";
}

TEST(SingleInstance, UnwritableFolderStillStarts) {
  auto inst = SingleInstance::Acquire("/proc/zarvin-cannot-exist");
  ASSERT_TRUE(inst);
  // Acquire still succeeds when the folder cannot be written, but there is no listening socket,
  // shown by the negative descriptor.
  EXPECT_LT(inst->ListenFD(), 0);
}

TEST(UiQueue, OneWakePerBatchInOrder) {
  UiQueue q;
  std::atomic<int> wakes{0};
  std::vector<int> ran;
  q.Post([&] { ran.push_back(-1); }); // before the window exists
  // Setting the wake while a task is already waiting fires it once straight away.
  q.SetWake([&] { ++wakes; });
  EXPECT_EQ(wakes, 1) << "waiting tasks are woken for once the window exists";
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i)
      q.Post([&, i] { ran.push_back(i); });
  });
  poster.join();
  // While a wake is pending, another hundred posts do not wake again until Drain runs.
  EXPECT_EQ(wakes, 1);
  q.Drain();
  ASSERT_EQ(ran.size(), 101u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(ran[i + 1], i);

  // A task posted while a drain runs wakes again and runs in the next drain.
  q.Post([&] { q.Post([&] { ran.push_back(1000); }); });
  // Drain takes the queued batch and then runs it. The outer task's post lands in a new batch and
  // wakes again, which takes wakes from 1 to 3, and the inner task runs only in the next Drain.
  q.Drain();
  EXPECT_EQ(wakes, 3);
  EXPECT_EQ(ran.back(), 99);
  q.Drain();
  EXPECT_EQ(ran.back(), 1000);

  // After Stop, posted tasks are dropped.
  q.Stop();
  q.Post([&] { ran.push_back(2000); });
  q.Drain();
  EXPECT_EQ(ran.back(), 1000);
}

// The application commands against a window thread of our own.
class AppCommandsTest : public ::testing::Test {
protected:
  // The logger's line sink and the bridge's send callback both store what they get under mu, and
  // the callback signals cv for call().
  void SetUp() override {
    log = Logger::NewNamedLogger((dir / "logs").string(), "zarvin", [this](std::string_view line) {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
    });
    bridge = Bridge::NewBridge(
        [this](std::string text) {
          std::lock_guard lock(mu);
          sent.push_back(Json::parse(text));
          cv.notify_all();
        },
        log);
    // The wake only counts; the window thread below drains on its own timer.
    ui.SetWake([this] {
      if (windowThreadAlive)
        wakeups++;
    });
    // Stands in for the UI thread by draining every 5 ms. Setting busy keeps queued work waiting,
    // as a window that is stuck would.
    window = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        if (!busy)
          ui.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    // The window operations run on the window thread through the queue, which is why calls is
    // touched only there.
    WindowOps ops;
    ops.requestClose = [this] { calls.push_back("requestClose"); };
    ops.destroy = [this] { calls.push_back("destroy"); };
    ops.setFullscreen = [this](std::optional<bool> on) {
      bool want = on.value_or(!fullscreen);
      if (want != fullscreen) {
        fullscreen = want;
        calls.push_back(want ? "full on" : "full off");
      }
      return fullscreen.load();
    };
    ops.fullscreen = [this] { return bool(fullscreen); };
    ops.minimize = [this] { calls.push_back("minimize"); };
    ops.open = [this](const std::string& uri) {
      std::lock_guard lock(mu);
      opened.push_back(uri);
    };
    AppInfo info;
    info.exeDir = "/opt/zarvin";
    info.dataDir = "/opt/zarvin/data";
    info.webviewVersion = [] { return std::string("2.50.6"); };
    RegisterAppCommands(*bridge, ui, log, info, ops);
  }
  // The window thread is stopped before the bridge is closed, so no queued command is still
  // running when the bridge shuts down.
  void TearDown() override {
    window.request_stop();
    window.join();
    bridge->Close();
  }

  Json call(const std::string& cmd, const std::string& args = "") {
    // Static, so ids keep increasing across fixture instances and a reply can only match its own
    // call.
    static int next = 0;
    int id = ++next;
    bridge->Dispatch(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + "\"" +
                     (args.empty() ? "" : ",\"args\":" + args) + "}");
    std::unique_lock lock(mu);
    // Waits up to 5 seconds for the reply with this id. After a timeout it returns a null Json,
    // and the checks that follow fail.
    cv.wait_for(lock, std::chrono::seconds(5), [&] {
      for (auto& m : sent)
        if (m["id"] == id)
          return true;
      return false;
    });
    for (auto& m : sent)
      if (m["id"] == id)
        return m;
    return nullptr;
  }

  TempDir dir;
  LoggerPtr log;
  std::unique_ptr<Bridge> bridge;
  UiQueue ui;
  std::jthread window;
  std::atomic<bool> windowThreadAlive{true}, busy{false}, fullscreen{false};
  std::atomic<int> wakeups{0};
  std::vector<std::string> calls; // window thread only
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Json> sent;
  std::vector<std::string> lines, opened;
};

TEST_F(AppCommandsTest, InfoDescribesTheHost) {
  Json r = call("app.info");
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  Json info = r["result"];
  EXPECT_EQ(info["platform"], "linux");
  EXPECT_EQ(info["webview"], "2.50.6");
  // Portable because dataDir lies inside exeDir.
  EXPECT_EQ(info["portable"], true);
  EXPECT_EQ(info["logDir"], (dir / "logs").string());
  std::vector<std::string> keys;
  for (auto& [k, v] : info.items())
    keys.push_back(k);
  // The result has exactly these keys, in this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"build", "dataDir", "logDir", "platform", "portable",
                                            "store", "version", "webview"}));
}

// Messages over 4000 characters are cut to 4000 plus an ellipsis. Argument names match in any
// letter case, and an argument that is not an object still logs, with an empty level and message.
TEST_F(AppCommandsTest, LogCutsLongMessages) {
  call("log", R"({"level":"warn","message":")" + std::string(5000, 'a') + "\"}");
  call("log", R"({"LEVEL":"info","Message":"short"})");
  call("log", R"("not an object")");
  std::lock_guard lock(mu);
  std::vector<std::string> page;
  for (auto l : lines) {
    while (!l.empty() && l.back() == '\n')
      l.pop_back();
    if (l.find("page[") != std::string::npos)
      page.push_back(l);
  }
  // One line per call, including the one that is not an object.
  ASSERT_EQ(page.size(), 3u);
  EXPECT_TRUE(page[0].ends_with("page[warn]: " + std::string(4000, 'a') + "\u2026"))
      << page[0].size();
  EXPECT_TRUE(page[1].ends_with("page[info]: short"));
  EXPECT_TRUE(page[2].ends_with("page[]: "));
}

TEST_F(AppCommandsTest, OpensOnlyWebAndMailLinks) {
  for (const char* url : {"https://example.org/a", "http://example.org", "mailto:help@example.org",
                          "javascript:alert(1)", "file:///etc/passwd", "HTTPS://EXAMPLE.ORG", ""}) {
    Json r = call("app.openExternal", Json{{"url", url}}.dump());
    EXPECT_TRUE(r["ok"].get<bool>()) << url;
  }
  call("app.openLogs");
  std::lock_guard lock(mu);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a", "http://example.org",
                                              "mailto:help@example.org", (dir / "logs").string()}));
}

TEST_F(AppCommandsTest, FullScreenTogglesAndReports) {
  struct Step {
    const char* cmd;
    const char* args;
    const char* result;
  };
  const Step steps[] = {
      {"window.state", "", R"({"fullscreen":false})"},
      {"window.fullscreen", "", R"({"on":true})"},
      {"window.fullscreen", R"({"on":true})", R"({"on":true})"},
      {"window.state", "null", R"({"fullscreen":true})"},
      {"window.fullscreen", R"({"on":"yes"})", R"({"on":false})"}, // unreadable: toggles
      {"window.fullscreen", R"({"on":false})", R"({"on":false})"},
  };
  for (const Step& s : steps) {
    Json r = call(s.cmd, s.args);
    EXPECT_EQ(r["result"].dump(), s.result) << s.cmd << " " << s.args;
  }
  call("window.minimize");
  call("app.exit");
  call("app.closeReady");
  // Gives the window thread time to run the queued operations before calls is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Repeating "on" true changes nothing and records no call; exit maps to requestClose and
  // closeReady maps to destroy.
  EXPECT_EQ(calls, (std::vector<std::string>{"full on", "full off", "minimize", "requestClose",
                                             "destroy"}));
}

TEST_F(AppCommandsTest, BusyWindowAnswersWindowBusy) {
  // With draining held off, the queued command cannot run, so the bridge gives up waiting and
  // answers that the window is busy.
  busy = true;
  Json r = call("window.state");
  EXPECT_FALSE(r["ok"].get<bool>());
  EXPECT_EQ(r["error"], "window busy");
  busy = false;
  // The late answer is dropped; the next question gets its own.
  EXPECT_EQ(call("window.state")["result"].dump(), R"({"fullscreen":false})");
}

} // namespace
} // namespace zarvin
