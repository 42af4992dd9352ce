// The proxy under load and abuse: streaming with back-pressure, cancellation,
// malformed and stalled requests, shutdown. Real sockets on 127.0.0.1 only.
#include <gtest/gtest.h>

#include <random>

#include "host/proxy.h"
#include "proxy_testing.h"

namespace zarvin {
namespace {

using testing::Answer;
using testing::EncodeComponent;
using testing::Fetch;
using testing::Got;
using testing::RawExchange;
using testing::Upstream;
using namespace std::chrono_literals;

class NoOutsideProxy : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                          "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      unsetenv(v);
    }
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new NoOutsideProxy);

// Polls cond every 10 ms for up to ms; for waiting on other threads, not for timing.
template <class F>
bool Eventually(F cond, int ms = 10000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

char PatternAt(std::uint64_t i) { return static_cast<char>((i * 7 + i / 4093) & 0xff); }

class ProxyStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  void TearDown() override {
    if (server) server->Close();
  }
  void Start(ProxyOptions options) {
    if (server) server->Close();
    log = Logger::NewNamedLogger("", "zarvin", [this](std::string_view line) {
      std::lock_guard l(mu);
      lines.emplace_back(line);
    });
    auto s = Server::NewServer(0, {"zarvin://app"}, log, options);
    ASSERT_TRUE(s.ok()) << s.error().message();
    server = std::move(*s);
  }
  int Port() const { return std::stoi(server->Addr().substr(server->Addr().find(':') + 1)); }
  std::string Via(const std::string& target) const {
    return server->ProxyBase() + "?url=" + EncodeComponent(target);
  }
  std::string RequestFor(const std::string& target, const std::string& extra = "") const {
    std::string base = server->ProxyBase();
    return "GET " + base.substr(base.find('/', 7)) + "?url=" + EncodeComponent(target) +
           " HTTP/1.1\r\nHost: " + server->Addr() + "\r\n" + extra + "\r\n";
  }
  std::vector<std::string> Lines() {
    std::lock_guard l(mu);
    return lines;
  }

  std::mutex mu;
  std::vector<std::string> lines;
  LoggerPtr log;
  std::unique_ptr<Server> server;
};

// Reads from fd until the head is complete; returns the head, leaves extra body bytes in rest.
std::string ReadHead(int fd, std::string& rest) {
  std::string in;
  char b[4096];
  while (in.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, b, sizeof b, 0);
    if (n <= 0) return in;
    in.append(b, static_cast<size_t>(n));
  }
  auto end = in.find("\r\n\r\n") + 4;
  rest = in.substr(end);
  return in.substr(0, end);
}

void SendAll(int fd, const std::string& s) {
  ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
}

TEST_F(ProxyStreamTest, SlowPageHoldsBackTheProviderAndGetsEveryByte) {
  constexpr std::uint64_t kTotal = 256ull << 20;
  std::atomic<std::uint64_t> written{0};
  Upstream up([&](const Upstream::Request&, Upstream::Peer& p) {
    if (!p.Write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " +
                 std::to_string(kTotal) + "\r\n\r\n")) {
      return false;
    }
    std::string block(64 * 1024, '\0');
    for (std::uint64_t off = 0; off < kTotal; off += block.size()) {
      for (size_t i = 0; i < block.size(); i++) block[i] = PatternAt(off + i);
      if (!p.Write(block)) return false;
      written += block.size();
    }
    return true;
  });

  int fd = testing::connectLoopback(Port());
  ASSERT_GE(fd, 0);
  SendAll(fd, RequestFor(up.Base() + "/movie.ts"));
  std::string body;
  std::string head = ReadHead(fd, body);
  ASSERT_NE(head.find("200 OK"), std::string::npos) << head;
  ASSERT_NE(head.find("Content-Length: " + std::to_string(kTotal)), std::string::npos) << head;

  // The page stops reading: the provider must stall after what the buffers hold.
  std::uint64_t last = ~0ull;
  ASSERT_TRUE(Eventually(
      [&] {
        std::uint64_t now = written;
        bool still = now == last && now > 0;
        last = now;
        std::this_thread::sleep_for(300ms);
        return still;
      },
      30000));
  EXPECT_LT(written.load(), 64ull << 20) << "the proxy kept reading while the page did not";

  // The page reads again and gets the whole body, in order.
  std::uint64_t got = 0;
  bool intact = true;
  auto check = [&](const char* d, size_t n) {
    for (size_t i = 0; i < n; i++) intact = intact && d[i] == PatternAt(got + i);
    got += n;
  };
  check(body.data(), body.size());
  std::vector<char> b(1 << 20);
  while (got < kTotal) {
    ssize_t n = ::recv(fd, b.data(), b.size(), 0);
    if (n <= 0) break;
    check(b.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(got, kTotal);
  EXPECT_TRUE(intact);
}

TEST_F(ProxyStreamTest, PageCancellingEndsTheProviderRequest) {
  std::atomic<int> closedBeforeAnswer{0}, closedMidBody{0};
  Upstream up([&](const Upstream::Request& r, Upstream::Peer& p) {
    if (r.target == "/never") {
      if (p.WaitClosed(20000)) closedBeforeAnswer++;
      return false;
    }
    // An endless live stream.
    p.Write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::string chunk = "10000\r\n" + std::string(0x10000, 't') + "\r\n";
    for (;;) {
      if (!p.Write(chunk)) {
        closedMidBody++;
        return false;
      }
    }
  });

  {
    int fd = testing::connectLoopback(Port());
    SendAll(fd, RequestFor(up.Base() + "/never"));
    ASSERT_TRUE(Eventually([&] { return up.Requests().size() == 1; }));
    ::close(fd);
  }
  EXPECT_TRUE(Eventually([&] { return closedBeforeAnswer == 1; }, 20000));

  {
    int fd = testing::connectLoopback(Port());
    SendAll(fd, RequestFor(up.Base() + "/live"));
    std::string rest;
    ASSERT_NE(ReadHead(fd, rest).find("Transfer-Encoding: chunked"), std::string::npos);
    char b[65536];
    ASSERT_GT(::recv(fd, b, sizeof b, 0), 0);
    ::close(fd);
  }
  EXPECT_TRUE(Eventually([&] { return closedMidBody == 1; }, 20000));

  std::this_thread::sleep_for(200ms);
  for (const auto& l : Lines()) ADD_FAILURE() << "a cancelled request logged: " << l;
}

TEST_F(ProxyStreamTest, StalledProviderDoesNotHoldUpOthers) {
  Upstream up([](const Upstream::Request& r, Upstream::Peer& p) {
    if (r.target == "/never") {
      p.WaitClosed(20000);
      return false;
    }
    std::string body(4 << 20, '\0');
    for (size_t i = 0; i < body.size(); i++) body[i] = PatternAt(i + r.target.size());
    return p.Write(Answer(200, {}, body));
  });
  int stalled = testing::connectLoopback(Port());
  SendAll(stalled, RequestFor(up.Base() + "/never"));

  // Sixteen page requests at once, each getting its own body intact.
  CURLM* multi = curl_multi_init();
  std::vector<std::string> bodies(16);
  std::vector<CURL*> easies;
  for (int i = 0; i < 16; i++) {
    CURL* e = curl_easy_init();
    std::string url = Via(up.Base() + "/s/" + std::string(i, 'x'));
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
      static_cast<std::string*>(u)->append(d, s * n);
      return s * n;
    });
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &bodies[i]);
    curl_multi_add_handle(multi, e);
    easies.push_back(e);
  }
  int running = 1;
  while (running) {
    curl_multi_perform(multi, &running);
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  for (int i = 0; i < 16; i++) {
    std::string path = "/s/" + std::string(i, 'x');
    ASSERT_EQ(bodies[i].size(), 4u << 20) << i;
    bool intact = true;
    for (size_t j = 0; j < bodies[i].size(); j++) intact = intact && bodies[i][j] == PatternAt(j + path.size());
    EXPECT_TRUE(intact) << i;
    curl_multi_remove_handle(multi, easies[i]);
    curl_easy_cleanup(easies[i]);
  }
  curl_multi_cleanup(multi);
  ::close(stalled);
}

TEST_F(ProxyStreamTest, MalformedRequestsGetCleanAnswers) {
  Upstream up([](const Upstream::Request&, Upstream::Peer& p) { return p.Write(Answer(200, {}, "ok")); });
  std::string a = server->Addr();
  std::string base = server->ProxyBase();
  std::string path = base.substr(base.find('/', 7)) + "?url=" + EncodeComponent(up.Base());
  struct Case {
    std::string name, request, status;
  };
  std::vector<Case> cases = {
      {"garbage line", "garbage\r\n\r\n", "400"},
      {"binary", std::string("\x00\x01\x02\xff\r\n\r\n", 8), "400"},
      {"unknown version", "GET " + path + " HTTP/9.9\r\nHost: " + a + "\r\n\r\n", "400"},
      {"no version", "GET " + path + "\r\n\r\n", "400"},
      {"header without colon", "GET " + path + " HTTP/1.1\r\nHost: " + a + "\r\nBroken\r\n\r\n", "400"},
      {"bad length", "POST " + path + " HTTP/1.1\r\nHost: " + a + "\r\nContent-Length: ten\r\n\r\n", "400"},
      {"no host", "GET " + path + " HTTP/1.1\r\n\r\n", "400"},
      {"two hosts", "GET " + path + " HTTP/1.1\r\nHost: " + a + "\r\nHost: " + a + "\r\n\r\n", "403"},
      {"huge header", "GET " + path + " HTTP/1.1\r\nHost: " + a + "\r\nX-Big: " + std::string(2 << 20, 'b') + "\r\n\r\n", "431"},
      {"many headers", "GET " + path + " HTTP/1.1\r\nHost: " + a + "\r\n" + [] {
         std::string s;
         for (int i = 0; i < 100000; i++) s += "X-" + std::to_string(i) + ": v\r\n";
         return s;
       }() + "\r\n", "431"},
      {"odd method", "BREW " + path + " HTTP/1.1\r\nHost: " + a + "\r\n\r\n", "405"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string raw = RawExchange(Port(), c.request);
    EXPECT_EQ(raw.substr(0, 12), "HTTP/1.1 " + c.status) << raw.substr(0, 200);
  }
  EXPECT_TRUE(up.Requests().empty());
  Got g = Fetch(Via(up.Base()));
  EXPECT_EQ(g.body, "ok") << "the server keeps serving";
}

TEST_F(ProxyStreamTest, RequestHeadsMustArriveInTime) {
  Start(ProxyOptions{300ms, 45000ms});
  Upstream up([](const Upstream::Request&, Upstream::Peer& p) { return p.Write(Answer(200, {}, "ok")); });

  // A connection that never finishes its head is closed.
  for (const std::string partial : {"", "GET / HTTP/1.1\r\nHo"}) {
    SCOPED_TRACE(partial);
    int fd = testing::connectLoopback(Port());
    if (!partial.empty()) SendAll(fd, partial);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "still open";
    char b[64];
    EXPECT_LE(::recv(fd, b, sizeof b, 0), 0);
    ::close(fd);
  }

  // An idle kept-alive connection waits as long as the page likes between requests.
  int fd = testing::connectLoopback(Port());
  for (int i = 0; i < 2; i++) {
    SendAll(fd, RequestFor(up.Base()));
    std::string rest;
    std::string head = ReadHead(fd, rest);
    EXPECT_NE(head.find("200 OK"), std::string::npos) << i;
    while (rest.size() < 2) {
      char b[64];
      ssize_t n = ::recv(fd, b, sizeof b, 0);
      if (n <= 0) break;
      rest.append(b, static_cast<size_t>(n));
    }
    EXPECT_EQ(rest, "ok");
    std::this_thread::sleep_for(600ms);
  }
  ::close(fd);
}

// Random damage to valid requests: every answer is HTTP or a clean close, and the
// server still serves afterwards.
TEST_F(ProxyStreamTest, SurvivesDamagedRequests) {
  Start(ProxyOptions{300ms, 2000ms});
  Upstream up([](const Upstream::Request&, Upstream::Peer& p) { return p.Write(Answer(200, {}, "ok")); });
  std::string base = server->ProxyBase();
  std::vector<std::string> seeds = {
      RequestFor(up.Base() + "/a", "Connection: close\r\n"),
      "POST " + base.substr(base.find('/', 7)) + "?url=" + EncodeComponent(up.Base()) +
          " HTTP/1.1\r\nHost: " + server->Addr() + "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello",
      "OPTIONS " + base.substr(base.find('/', 7)) + " HTTP/1.1\r\nHost: " + server->Addr() +
          "\r\nOrigin: zarvin://app\r\nConnection: close\r\n\r\n",
  };
  std::mt19937 rng(20261215);
  for (int round = 0; round < 150; round++) {
    std::string r = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !r.empty(); e++) {
      size_t at = rng() % r.size();
      switch (rng() % 5) {
        case 0: r[at] = static_cast<char>(rng()); break;
        case 1: r.erase(at, 1 + rng() % 8); break;
        case 2: r.insert(at, std::string(1 + rng() % 3, static_cast<char>(rng()))); break;
        case 3: r.insert(at, r.substr(at, rng() % 40)); break;
        case 4: r.insert(at, "\r\n"); break;
      }
    }
    std::string raw = RawExchange(Port(), r, 2000, round % 2 == 1);
    EXPECT_TRUE(raw.empty() || raw.rfind("HTTP/1.1 ", 0) == 0) << "round " << round << ": " << raw.substr(0, 80);
  }
  EXPECT_EQ(Fetch(Via(up.Base())).body, "ok");
}

TEST_F(ProxyStreamTest, CloseLetsShortRequestsFinishAndEndsTheRest) {
  std::atomic<bool> streamEnded{false};
  Upstream up([&](const Upstream::Request& r, Upstream::Peer& p) {
    if (r.target == "/soon") {
      std::this_thread::sleep_for(100ms);
      return p.Write(Answer(200, {}, "made it"));
    }
    p.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (;;) {
      if (!p.Write("4\r\nlive\r\n")) break;
      std::this_thread::sleep_for(20ms);
    }
    streamEnded = true;
    return false;
  });

  int live = testing::connectLoopback(Port());
  SendAll(live, RequestFor(up.Base() + "/live"));
  std::string rest;
  ASSERT_NE(ReadHead(live, rest).find("200 OK"), std::string::npos);

  Got soon;
  std::thread page([&] { soon = Fetch(Via(up.Base() + "/soon")); });
  ASSERT_TRUE(Eventually([&] { return up.Requests().size() == 2; }));
  server->Close();
  page.join();
  EXPECT_EQ(soon.status, 200);
  EXPECT_EQ(soon.body, "made it");

  // The endless stream was ended, on both sides.
  char b[4096];
  ssize_t n;
  while ((n = ::recv(live, b, sizeof b, 0)) > 0) {
  }
  EXPECT_LE(n, 0);
  ::close(live);
  EXPECT_TRUE(Eventually([&] { return streamEnded.load(); }));
  EXPECT_EQ(testing::connectLoopback(Port()), -1) << "nothing listens after Close";
}

}  // namespace
}  // namespace zarvin
