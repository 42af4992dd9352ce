// The loopback proxy against real sockets: the proxy under test, provider
// stand-ins and page clients, all on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <random>
#include <regex>

#include "host/proxy.h"
#include "host/version.h"
#include "proxy_testing.h"
#include "temp_dir.h"

extern char** environ;

namespace zarvin {
namespace {

using testing::Answer;
using testing::Ask;
using testing::EncodeComponent;
using testing::Fetch;
using testing::Got;
using testing::Headers;
using testing::RawExchange;
using testing::Upstream;

constexpr const char* kOrigin = "zarvin://app";

// The proxy's client honours proxy variables; the tests must never leave loopback.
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

class ProxyTest : public ::testing::Test {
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
    auto s = Server::NewServer(0, {kOrigin}, log, options);
    ASSERT_TRUE(s.ok()) << s.error().message();
    server = std::move(*s);
  }

  int Port() const { return std::stoi(server->Addr().substr(server->Addr().find(':') + 1)); }
  std::string Via(const std::string& target) const {
    return server->ProxyBase() + "?url=" + EncodeComponent(target);
  }
  std::string Path() const {
    std::string base = server->ProxyBase();
    return base.substr(base.find('/', 7));
  }

  std::vector<std::string> Lines() {
    std::lock_guard l(mu);
    return lines;
  }
  // Waits for a log line holding text; the proxy logs after the page got its answer.
  std::string WaitLine(const std::string& text, int ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      for (const auto& l : Lines()) {
        if (l.find(text) != std::string::npos) return l;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    return {};
  }

  std::mutex mu;
  std::vector<std::string> lines;
  LoggerPtr log;
  std::unique_ptr<Server> server;
};

Upstream::Handler Reply(int status, Headers headers, std::string body) {
  return [=](const Upstream::Request&, Upstream::Peer& p) {
    return p.Write(Answer(status, headers, body));
  };
}

TEST_F(ProxyTest, AddressesAndToken) {
  std::regex shape(R"(http://127\.0\.0\.1:(\d+)/[0-9a-f]{32}/proxy)");
  std::smatch m;
  std::string base = server->ProxyBase();
  ASSERT_TRUE(std::regex_match(base, m, shape)) << base;
  EXPECT_EQ(server->Addr(), "127.0.0.1:" + m[1].str());
  EXPECT_NE(m[1].str(), "0");

  auto other = Server::NewServer(0, {kOrigin}, log);
  ASSERT_TRUE(other.ok());
  std::string otherBase = (*other)->ProxyBase();
  EXPECT_NE(otherBase.substr(otherBase.size() - 38), base.substr(base.size() - 38));
  (*other)->Close();
}

TEST_F(ProxyTest, ListenFailureIsReturned) {
  auto taken = Server::NewServer(Port(), {kOrigin}, log);
  ASSERT_FALSE(taken.ok());
  EXPECT_NE(taken.error().message().find(server->Addr()), std::string::npos);
}

// Requests the proxy refuses, in the order it checks them.
TEST_F(ProxyTest, RefusesWhatItMustRefuse) {
  Upstream up(Reply(200, {}, "fine"));
  std::string self = server->ProxyBase();
  std::string selfUpper = "HTTP://" + self.substr(7);
  struct Case {
    std::string name, method, path, host;
    int status;
    std::string body;
    bool marked;
  };
  std::string p = Path();
  std::string a = server->Addr();
  std::vector<Case> cases = {
      {"loopback name as host", "GET", p + "?url=" + EncodeComponent(up.Base()), "localhost:" + std::to_string(Port()), 403, "forbidden\n", false},
      {"host without port", "GET", p + "?url=" + EncodeComponent(up.Base()), "127.0.0.1", 403, "forbidden\n", false},
      {"wrong token", "GET", "/0123456789abcdef0123456789abcdef/proxy?url=" + EncodeComponent(up.Base()), a, 404, "404 page not found\n", false},
      {"longer path", "GET", p + "/x?url=" + EncodeComponent(up.Base()), a, 404, "404 page not found\n", false},
      {"root", "GET", "/", a, 404, "404 page not found\n", false},
      {"DELETE", "DELETE", p + "?url=" + EncodeComponent(up.Base()), a, 405, "method not allowed\n", false},
      {"PUT", "PUT", p + "?url=" + EncodeComponent(up.Base()), a, 405, "method not allowed\n", false},
      {"lower-case get", "get", p + "?url=" + EncodeComponent(up.Base()), a, 405, "method not allowed\n", false},
      {"no url", "GET", p, a, 400, "That address is not a web address.", true},
      {"empty url", "GET", p + "?url=", a, 400, "That address is not a web address.", true},
      {"relative url", "GET", p + "?url=%2Fplaylist.m3u", a, 400, "That address is not a web address.", true},
      {"ftp url", "GET", p + "?url=" + EncodeComponent("ftp://files.example.invalid/a.m3u"), a, 400, "That address is not a web address.", true},
      {"bare word", "GET", p + "?url=playlist", a, 400, "That address is not a web address.", true},
      {"no host", "GET", p + "?url=" + EncodeComponent("http:///a.invalid/x"), a, 400, "That address is not a web address.", true},
      {"opaque", "GET", p + "?url=" + EncodeComponent("http:a.invalid"), a, 400, "That address is not a web address.", true},
      {"only user", "GET", p + "?url=" + EncodeComponent("http://user@/x"), a, 400, "That address is not a web address.", true},
      {"script url", "GET", p + "?url=" + EncodeComponent("javascript:alert(1)"), a, 400, "That address is not a web address.", true},
      {"bad escape only", "GET", p + "?url=%zz", a, 400, "That address is not a web address.", true},
      {"itself", "GET", p + "?url=" + EncodeComponent(self + "?url=x"), a, 400, "Loop.", true},
      {"itself upper case", "GET", p + "?url=" + EncodeComponent(selfUpper), a, 400, "Loop.", true},
      {"its bare address", "POST", p + "?url=" + EncodeComponent("http://" + a), a, 400, "Loop.", true},
      {"itself through a HEAD", "HEAD", p + "?url=" + EncodeComponent("http://" + a + "/"), a, 400, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string raw = RawExchange(Port(), c.method + " " + c.path + " HTTP/1.1\r\nHost: " + c.host +
                                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(raw.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << raw;
    auto split = raw.find("\r\n\r\n");
    std::string head = raw.substr(0, split), body = raw.substr(split + 4);
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(head.find("X-Zarvin-Proxy: error") != std::string::npos, c.marked) << head;
    EXPECT_NE(head.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
  }
  EXPECT_TRUE(up.Requests().empty());
}

TEST_F(ProxyTest, FirstUrlParameterCounts) {
  Upstream up(Reply(200, {}, "fine"));
  struct Case {
    std::string query;
    long status;
  };
  for (const auto& c : std::vector<Case>{
           {"url=" + EncodeComponent(up.Base() + "/a") + "&url=ftp%3A%2F%2Fx", 200},
           {"url=ftp%3A%2F%2Fx&url=" + EncodeComponent(up.Base() + "/a"), 400},
           {"other=1&url=" + EncodeComponent(up.Base() + "/a"), 200},
           // A pair that does not decode is skipped, so the next one counts.
           {"url=%zz&url=" + EncodeComponent(up.Base() + "/a"), 200},
       }) {
    SCOPED_TRACE(c.query);
    Got g = Fetch(server->ProxyBase() + "?" + c.query);
    EXPECT_EQ(g.status, c.status);
  }
}

TEST_F(ProxyTest, CrossOriginHeadersOnlyForTheAllowedOrigin) {
  Upstream up(Reply(200, {{"Content-Type", "text/plain"}}, "fine"));
  struct Case {
    std::string name, origin, url;
    long status;
    bool allowed;
  };
  for (const auto& c : std::vector<Case>{
           {"page origin", kOrigin, up.Base(), 200, true},
           {"page origin, marked error", kOrigin, "ftp://x", 400, true},
           {"other origin", "http://evil.example", up.Base(), 200, false},
           {"null origin", "null", up.Base(), 200, false},
           {"no origin", "", up.Base(), 200, false},
       }) {
    SCOPED_TRACE(c.name);
    Ask ask;
    if (!c.origin.empty()) ask.headers.push_back("Origin: " + c.origin);
    Got g = Fetch(Via(c.url), ask);
    EXPECT_EQ(g.status, c.status);
    if (c.allowed) {
      ASSERT_TRUE(g.Get("Access-Control-Allow-Origin"));
      EXPECT_EQ(*g.Get("Access-Control-Allow-Origin"), c.origin);
      EXPECT_EQ(*g.Get("Access-Control-Expose-Headers"),
                "X-Zarvin-Proxy, X-Zarvin-Final-Url, Content-Length, Content-Type, Content-Range");
      EXPECT_EQ(*g.Get("Vary"), "Origin");
    } else {
      EXPECT_FALSE(g.Get("Access-Control-Allow-Origin"));
      EXPECT_FALSE(g.Get("Access-Control-Expose-Headers"));
    }
  }
}

TEST_F(ProxyTest, PreflightAnswers) {
  Upstream up(Reply(200, {}, "fine"));
  Got g = Fetch(Via(up.Base()), Ask{"OPTIONS",
                                    {"Origin: zarvin://app", "Access-Control-Request-Method: GET",
                                     "Access-Control-Request-Headers: range, authorization",
                                     "Access-Control-Request-Private-Network: true"}});
  EXPECT_EQ(g.status, 204);
  EXPECT_TRUE(g.body.empty());
  EXPECT_EQ(*g.Get("Access-Control-Allow-Origin"), kOrigin);
  EXPECT_EQ(*g.Get("Access-Control-Allow-Methods"), "GET, HEAD, POST, OPTIONS");
  EXPECT_EQ(*g.Get("Access-Control-Allow-Headers"), "range, authorization");
  EXPECT_EQ(*g.Get("Access-Control-Allow-Private-Network"), "true");
  EXPECT_EQ(*g.Get("Access-Control-Max-Age"), "600");

  Got plain = Fetch(Via(up.Base()), Ask{"OPTIONS", {"Access-Control-Request-Private-Network: yes"}});
  EXPECT_EQ(plain.status, 204);
  EXPECT_FALSE(plain.Get("Access-Control-Allow-Private-Network"));
  EXPECT_FALSE(plain.Get("Access-Control-Allow-Headers"));
  EXPECT_FALSE(plain.Get("Access-Control-Allow-Origin"));
  EXPECT_TRUE(up.Requests().empty()) << "a pre-flight never reaches the provider";
}

TEST_F(ProxyTest, PassesOnlyTheListedHeadersBothWays) {
  Upstream up(Reply(206,
                    {{"Content-Type", "video/mp2t"},
                     {"Content-Range", "bytes 0-3/100"},
                     {"Accept-Ranges", "bytes"},
                     {"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"},
                     {"ETag", "\"v1\""},
                     {"Content-Disposition", "inline"},
                     {"Set-Cookie", "session=1"},
                     {"Server", "panel"},
                     {"X-Other", "1"}},
                    "abcd"));
  Got g = Fetch(Via(up.Base() + "/movie/1.ts"),
                Ask{"GET",
                    {"User-Agent: VLC/3.0", "Accept: video/*", "Accept-Language: fr", "Range: bytes=0-3",
                     "If-None-Match: \"v0\"", "If-Modified-Since: Mon, 30 Nov 2026 10:00:00 GMT",
                     "Authorization: Bearer t", "Cookie: a=1", "Origin: zarvin://app",
                     "Referer: zarvin://app/index.html", "X-Custom: 1"}});
  ASSERT_EQ(g.status, 206);
  EXPECT_EQ(g.body, "abcd");

  auto reqs = up.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  Headers expected = {{"User-Agent", "VLC/3.0"},
                      {"Accept", "video/*"},
                      {"Accept-Language", "fr"},
                      {"Range", "bytes=0-3"},
                      {"If-None-Match", "\"v0\""},
                      {"If-Modified-Since", "Mon, 30 Nov 2026 10:00:00 GMT"},
                      {"Authorization", "Bearer t"}};
  for (const auto& [k, v] : expected) {
    ASSERT_TRUE(reqs[0].Get(k)) << k;
    EXPECT_EQ(*reqs[0].Get(k), v);
  }
  for (const char* k : {"Cookie", "Origin", "Referer", "X-Custom", "Accept-Encoding"}) {
    EXPECT_FALSE(reqs[0].Get(k)) << k << " must not reach the provider";
  }

  for (const char* k : {"Content-Type", "Content-Range", "Accept-Ranges", "Last-Modified", "ETag",
                        "Content-Disposition", "Content-Length"}) {
    EXPECT_TRUE(g.Get(k)) << k;
  }
  EXPECT_EQ(*g.Get("Content-Range"), "bytes 0-3/100");
  for (const char* k : {"Set-Cookie", "Server", "X-Other", "X-Zarvin-Proxy"}) {
    EXPECT_FALSE(g.Get(k)) << k << " must not reach the page";
  }
  EXPECT_EQ(*g.Get("Cache-Control"), "no-store");
  EXPECT_EQ(*g.Get("X-Zarvin-Final-Url"), up.Base() + "/movie/1.ts");
}

TEST_F(ProxyTest, DefaultUserAgentAndNoDefaultsOfItsOwn) {
  Upstream up(Reply(200, {}, "fine"));
  // The page client itself sends neither (curl's own defaults taken off).
  ASSERT_EQ(Fetch(Via(up.Base()), Ask{"GET", {"Accept:"}}).status, 200);
  ASSERT_EQ(Fetch(Via(up.Base()), Ask{"POST", {"Accept:", "Content-Type:"}, "a=1"}).status, 200);
  auto reqs = up.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& r : reqs) {
    ASSERT_TRUE(r.Get("User-Agent"));
    EXPECT_EQ(*r.Get("User-Agent"), kDefaultUserAgent);
    EXPECT_FALSE(r.Get("Accept")) << "no Accept the page did not send";
  }
  EXPECT_FALSE(reqs[1].Get("Content-Type")) << "no Content-Type the page did not send";
}

TEST_F(ProxyTest, ProviderErrorsPassThroughUnmarked) {
  Upstream up(Reply(404, {{"Content-Type", "text/html"}}, "<h1>no such stream</h1>"));
  Got g = Fetch(Via(up.Base() + "/gone"));
  EXPECT_EQ(g.status, 404);
  EXPECT_EQ(g.body, "<h1>no such stream</h1>");
  EXPECT_FALSE(g.Get("X-Zarvin-Proxy"));
  EXPECT_EQ(*g.Get("Content-Type"), "text/html");
}

Upstream::Handler Redirects(int hops) {
  // /r/N redirects to /r/N-1 until /r/0, which answers.
  return [](const Upstream::Request& r, Upstream::Peer& p) {
    int n = std::stoi(r.target.substr(3));
    if (n == 0) return p.Write(Answer(200, {}, "end of chain"));
    return p.Write(Answer(n % 2 ? 302 : 301, {{"Location", "/r/" + std::to_string(n - 1)}}, ""));
  };
}

TEST_F(ProxyTest, FollowsRedirectsUpToTenRequests) {
  Upstream up(Redirects(0));
  Got g = Fetch(Via(up.Base() + "/r/9"));  // ten requests in all
  EXPECT_EQ(g.status, 200);
  EXPECT_EQ(g.body, "end of chain");
  ASSERT_TRUE(g.Get("X-Zarvin-Final-Url"));
  EXPECT_EQ(*g.Get("X-Zarvin-Final-Url"), up.Base() + "/r/0");

  Got tooMany = Fetch(Via(up.Base() + "/r/10"));
  EXPECT_EQ(tooMany.status, 502);
  EXPECT_EQ(tooMany.body, "Could not reach that server.");
  EXPECT_EQ(*tooMany.Get("X-Zarvin-Proxy"), "error");
}

TEST_F(ProxyTest, HeadAnswersWithoutBody) {
  Upstream up(Reply(200, {{"Content-Type", "audio/x-mpegurl"}}, "#EXTM3U\n"));
  Got g = Fetch(Via(up.Base() + "/get.php"), Ask{"HEAD"});
  EXPECT_EQ(g.code, CURLE_OK);
  EXPECT_EQ(g.status, 200);
  EXPECT_TRUE(g.body.empty());
  EXPECT_EQ(*g.Get("Content-Length"), "8");
  EXPECT_EQ(*g.Get("Content-Type"), "audio/x-mpegurl");
  ASSERT_EQ(up.Requests().size(), 1u);
  EXPECT_EQ(up.Requests()[0].method, "HEAD");
}

std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(compressBound(text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST_F(ProxyTest, DecompressedAnswersLoseTheirLength) {
  std::string guide;
  for (int i = 0; i < 2000; i++) guide += "<programme channel=\"c" + std::to_string(i) + "\"/>\n";
  std::string packed = Gzip(guide);
  Upstream up([&](const Upstream::Request& r, Upstream::Peer& p) {
    const std::string* enc = r.Get("Accept-Encoding");
    if (enc && enc->find("gzip") != std::string::npos) {
      return p.Write(Answer(200, {{"Content-Type", "application/xml"}, {"Content-Encoding", "gzip"}}, packed));
    }
    return p.Write(Answer(200, {{"Content-Type", "application/xml"}}, guide));
  });

  Got g = Fetch(Via(up.Base() + "/xmltv.php"));
  EXPECT_EQ(g.status, 200);
  EXPECT_EQ(g.body, guide);
  EXPECT_FALSE(g.Get("Content-Length")) << "the provider's length is that of the packed body";
  EXPECT_FALSE(g.Get("Content-Encoding"));

  // A length beside a transfer coding is not the body's length either.
  Upstream both([](const Upstream::Request&, Upstream::Peer& p) {
    return p.Write("HTTP/1.1 200 OK\r\nContent-Length: 999\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "5\r\nhello\r\n0\r\n\r\n");
  });
  Got coded = Fetch(Via(both.Base()));
  EXPECT_EQ(coded.code, CURLE_OK);
  EXPECT_EQ(coded.body, "hello");
  EXPECT_FALSE(coded.Get("Content-Length"));

  // With a Range the proxy asks for no compression and the length stays.
  Got ranged = Fetch(Via(up.Base() + "/xmltv.php"), Ask{"GET", {"Range: bytes=0-"}});
  EXPECT_EQ(ranged.body, guide);
  ASSERT_TRUE(ranged.Get("Content-Length"));
  EXPECT_EQ(*ranged.Get("Content-Length"), std::to_string(guide.size()));
}

TEST_F(ProxyTest, PostBodiesAreCutAtEightMiB) {
  Upstream up([](const Upstream::Request& r, Upstream::Peer& p) {
    return p.Write(Answer(200, {}, std::to_string(r.body.size())));
  });
  std::string big(9 << 20, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>('a' + i % 26);
  Got g = Fetch(Via(up.Base() + "/upload"), Ask{"POST", {"Content-Type: application/octet-stream"}, big});
  EXPECT_EQ(g.status, 200);
  EXPECT_EQ(g.body, std::to_string(8 << 20));
  auto reqs = up.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, big.substr(0, 8 << 20));
  EXPECT_EQ(*reqs[0].Get("Content-Type"), "application/octet-stream");

  Got small = Fetch(Via(up.Base() + "/login"),
                    Ask{"POST", {"Content-Type: application/x-www-form-urlencoded"}, "username=a&password=b"});
  EXPECT_EQ(small.body, "21");
  EXPECT_EQ(up.Requests()[1].body, "username=a&password=b");
}

// Each kind of failure reaching the provider, with the sentence the page shows.
TEST_F(ProxyTest, NetworkFailuresBecomeMarkedSentences) {
  Start(ProxyOptions{std::chrono::milliseconds(10000), std::chrono::milliseconds(300)});
  int closedPort = 0;
  int fd = testing::listenLoopback(&closedPort);
  ::close(fd);
  std::atomic<bool> stop{false};
  Upstream silent([&](const Upstream::Request&, Upstream::Peer& p) {
    p.WaitClosed(10000);
    return false;
  });
  Upstream hangsUp([](const Upstream::Request&, Upstream::Peer&) { return false; });

  struct Case {
    std::string name, url, message;
  };
  for (const auto& c : std::vector<Case>{
           {"name does not resolve", "http://provider.invalid/player_api.php",
            "Could not find that server. Check the address."},
           {"never answers", silent.Base() + "/slow", "The server took too long to answer."},
           {"nothing listens", "http://127.0.0.1:" + std::to_string(closedPort) + "/x",
            "Could not connect to that server."},
           {"closes without answer", hangsUp.Base() + "/x", "Could not reach that server."},
       }) {
    SCOPED_TRACE(c.name);
    Got g = Fetch(Via(c.url), Ask{"GET", {"Origin: zarvin://app"}});
    EXPECT_EQ(g.status, 502);
    EXPECT_EQ(g.body, c.message);
    ASSERT_TRUE(g.Get("X-Zarvin-Proxy"));
    EXPECT_EQ(*g.Get("X-Zarvin-Proxy"), "error");
    EXPECT_TRUE(g.Get("Access-Control-Allow-Origin")) << "the page must be able to read it";
    EXPECT_FALSE(WaitLine("proxy: GET " + c.url + ": ").empty());
  }
}

// A provider whose certificate no trusted authority signed: openssl's own test
// server on loopback with a certificate made on the spot.
TEST_F(ProxyTest, ProviderCertificatesAreVerified) {
  testing::TempDir dir;
  std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                     "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  int port = 0;
  ::close(testing::listenLoopback(&port));
  std::string accept = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> args = {"openssl", "s_server", "-quiet", "-www", "-accept", accept,
                                   "-cert", cert, "-key", key};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "openssl", nullptr, nullptr, argv.data(), environ), 0);
  int probe = -1;
  for (int i = 0; i < 500 && probe < 0; i++) {
    probe = testing::connectLoopback(port);
    if (probe < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(probe, 0) << "openssl s_server did not start";
  ::close(probe);

  std::string target = "https://127.0.0.1:" + std::to_string(port) + "/";
  Got g = Fetch(Via(target));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(g.status, 502);
  EXPECT_EQ(g.body, "Could not reach that server.");
  ASSERT_TRUE(g.Get("X-Zarvin-Proxy"));
  std::string line = WaitLine("proxy: GET " + target + ": ");
  EXPECT_NE(line.find("certificate"), std::string::npos) << line;
}

TEST_F(ProxyTest, CutOffStreamsAreLoggedWithRedactedTargets) {
  Upstream up([](const Upstream::Request& r, Upstream::Peer& p) {
    std::string part(300000, 'x');
    if (r.target.find("chunked") != std::string::npos) {
      p.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
      p.Write("493e0\r\n" + part + "\r\n");
    } else {
      p.Write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + part);
    }
    return false;  // drop the connection mid-body
  });
  for (const std::string kind : {"length", "chunked"}) {
    SCOPED_TRACE(kind);
    std::string target = "http://bob:hunter2@127.0.0.1:" + std::to_string(up.Port()) +
                         "/live/bob/hunter2/1.ts?kind=" + kind;
    Got g = Fetch(Via(target));
    EXPECT_EQ(g.status, 200);
    EXPECT_NE(g.code, CURLE_OK) << "the page must see the answer end short";
    EXPECT_LE(g.body.size(), 300000u);
    std::string line = WaitLine("?kind=" + kind + " cut off after 300000 bytes: ");
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_NE(line.find("proxy: http://***@127.0.0.1:"), std::string::npos) << line;
  }
}

TEST_F(ProxyTest, LargeAnswersGetASummaryLine) {
  std::string body(9 << 20, 'v');
  Upstream up(Reply(200, {{"Content-Type", "video/mp4"}}, body));
  Got g = Fetch(Via(up.Base() + "/movie/bob/hunter2/7.mp4"));
  EXPECT_EQ(g.body.size(), body.size());
  std::string line = WaitLine(" bytes in ");
  std::regex shape(R"(proxy: 200 http://127\.0\.0\.1:\d+/movie/\*\*\*/\*\*\*/7\.mp4 9437184 bytes in \d+(\.\d+)?m?s \(1 active\)\n)");
  EXPECT_TRUE(std::regex_search(line, shape)) << line;

  {
    std::lock_guard l(mu);
    lines.clear();
  }
  Upstream small(Reply(200, {}, "tiny"));
  EXPECT_EQ(Fetch(Via(small.Base())).body, "tiny");
  for (const auto& l : Lines()) EXPECT_EQ(l.find(" bytes in "), std::string::npos) << l;
}

TEST(FormatDuration, ReadsLikeTheLog) {
  struct Case {
    long long ms;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{0, "0s"}, {7, "7ms"}, {999, "999ms"}, {1000, "1s"},
                                         {3250, "3.25s"}, {60500, "1m0.5s"}, {3600000, "1h0m0s"},
                                         {3723004, "1h2m3.004s"}}) {
    EXPECT_EQ(FormatDuration(std::chrono::milliseconds(c.ms)), c.text);
  }
}

TEST_F(ProxyTest, KeepsConnectionsAlive) {
  Upstream up([](const Upstream::Request& r, Upstream::Peer& p) {
    if (r.target == "/chunked") return p.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    return p.Write(Answer(200, {}, "fixed"));
  });
  CURL* e = curl_easy_init();
  for (const char* path : {"/chunked", "/fixed", "/chunked", "/fixed"}) {
    Got g = Fetch(Via(up.Base() + path), {}, e);
    EXPECT_EQ(g.body, std::string(path) == "/chunked" ? "abc" : "fixed");
  }
  long connects = -1;
  curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
  EXPECT_EQ(connects, 0) << "the last request reused the page's connection";
  curl_easy_cleanup(e);
  EXPECT_EQ(up.Connections(), 1) << "the provider connection is pooled";
}

}  // namespace
}  // namespace zarvin
