#include "host/proxy.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <unistd.h>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <sstream>

#include "host/redact.h"
#include "host/version.h"

namespace zarvin {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// kMaxPostBody caps the forwarded POST body. kLargeBody and kSlowRequest only decide which
// finished transfers get logged.
constexpr std::size_t kHeaderLimit = 1 << 20;
constexpr std::size_t kMaxPostBody = 8 << 20;
constexpr std::uint64_t kLargeBody = 8 << 20;
constexpr auto kSlowRequest = std::chrono::seconds(3);
constexpr auto kCloseGrace = std::chrono::milliseconds(500);
constexpr auto kDrainTime = std::chrono::milliseconds(500);

// Passed on to the provider only when present and non-empty; when User-Agent is absent, proxy adds
// kDefaultUserAgent.
constexpr const char* kCopiedIn[] = {"User-Agent",    "Accept",        "Accept-Language",
                                     "Range",         "Content-Type",  "If-None-Match",
                                     "If-Modified-Since", "Authorization"};
// Copied back to the page when non-empty, except that Content-Length is dropped when the
// provider's body was decompressed or transfer-coded.
constexpr const char* kCopiedBack[] = {"Content-Type",  "Content-Length", "Content-Range",
                                       "Accept-Ranges", "Last-Modified",  "ETag",
                                       "Content-Disposition"};

// Written as raw bytes, outside Beast's serializer, for requests that never parsed into a usable
// message; both close the connection.
constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Connection: close\r\n\r\n400 Bad Request";
constexpr std::string_view kHeaderTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Connection: close\r\n\r\n431 Request Header Fields Too Large";

// Nothing here reads the eventfd counter back, so once raised it stays readable. Every later poll
// in every connection thread sees it.
void signal(int fd) {
  if (fd >= 0) eventfd_write(fd, 1);
}

// A zero-timeout poll, so this only looks and never blocks.
bool isSet(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// A blocking stream over the page's non-blocking socket, for Beast's synchronous
// reads and writes. Every wait also watches the server's stop signals and the
// read deadline, so a stalled page never holds a thread past Close.
class PageStream {
 public:
  PageStream(tcp::socket& sock, int softStop, int hardStop)
      : sock_(sock), softStop_(softStop), hardStop_(hardStop) {}

  void deadline(std::optional<Clock::time_point> d) { deadline_ = d; }
  void watchSoftStop(bool on) { watchSoft_ = on; }

  // Waits for the page's next bytes without reading them.
  bool waitReadable(error_code& ec) { return wait(POLLIN, ec); }

  // On would_block the socket is not ready; wait blocks until it is, and the read is retried.
  // Beast therefore sees a blocking stream. The throwing overloads exist for Beast calls that take
  // no error_code.
  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, error_code& ec) {
    for (;;) {
      std::size_t n = sock_.read_some(buffers, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
      if (!wait(POLLIN, ec)) return 0;
    }
  }
  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, error_code& ec) {
    for (;;) {
      std::size_t n = sock_.write_some(buffers, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
      if (!wait(POLLOUT, ec)) return 0;
    }
  }
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers) {
    error_code ec;
    std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  // A stop signal beats readiness and the deadline and gives operation_aborted. The soft stop's
  // slot holds -1 when unwatched, which poll ignores. A deadline already past becomes a zero
  // timeout, so a silent socket yields timed_out at once. EINTR retries with the remaining time
  // recomputed.
  bool wait(short events, error_code& ec) {
    for (;;) {
      pollfd fds[3] = {{sock_.native_handle(), events, 0},
                       {hardStop_, POLLIN, 0},
                       {watchSoft_ ? softStop_ : -1, POLLIN, 0}};
      int timeout = -1;
      if (deadline_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
        timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
      }
      int r = ::poll(fds, 3, timeout);
      if (r < 0) {
        if (errno == EINTR) continue;
        ec = error_code(errno, boost::system::system_category());
        return false;
      }
      if (fds[1].revents || fds[2].revents) {
        ec = asio::error::operation_aborted;
        return false;
      }
      if (r == 0) {
        ec = asio::error::timed_out;
        return false;
      }
      return true;
    }
  }

  tcp::socket& sock_;
  const int softStop_;
  const int hardStop_;
  bool watchSoft_ = false;
  std::optional<Clock::time_point> deadline_;
};

// Decodes a query component: %XX escapes and '+' for a space.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // A '%' needs two more characters: "%4" at the end, or "%4g", makes the whole component
      // undecodable. "a%2Bb+c" gives "a+b c".
      if (i + 2 >= s.size()) return std::nullopt;
      int v = 0;
      auto r = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
      if (r.ec != std::errc() || r.ptr != s.data() + i + 3) return std::nullopt;
      out.push_back(static_cast<char>(v));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The first value of key in a query string; pairs that do not decode are skipped.
std::string firstQueryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Pairs holding ';' are skipped whole. A pair with no '=' has an empty value, so "url&url=x"
    // returns "". A missing key also gives "", which parseTarget rejects.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    auto eq = pair.find('=');
    auto k = unescape(pair.substr(0, eq));
    if (!k || *k != key) continue;
    auto v = unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!v) continue;
    return *v;
  }
  return {};
}

struct Target {
  std::string url;       // as the client will send it
  std::string hostPort;  // host, and the port when one is written
};

// Owns one CURLU and frees it on scope exit. curl_url can return null, which parseTarget checks.
// get copies curl's text and frees curl's allocation.
struct UrlHandle {
  CURLU* u = curl_url();
  ~UrlHandle() { curl_url_cleanup(u); }
  std::optional<std::string> get(CURLUPart part) const {
    char* v = nullptr;
    if (curl_url_get(u, part, &v, 0) != CURLUE_OK || !v) return std::nullopt;
    std::string s(v);
    curl_free(v);
    return s;
  }
};

// True when the text has the form scheme://authority with a host in the authority.
// curl would read "http:///x" or "http:x" as naming the host "x"; a web address
// names its host after the two slashes.
bool namesHost(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(colon + 1, 2) != "//") return false;
  std::string_view authority = text.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return !authority.empty() && authority.front() != ':';
}

// Only http and https with a non-empty host pass. url is curl's rebuilt form, with characters
// encoded under CURLU_URLENCODE. hostPort gains ":port" only when the address writes a port.
std::optional<Target> parseTarget(const std::string& text) {
  UrlHandle h;
  if (!h.u || text.empty() || !namesHost(text)) return std::nullopt;
  if (curl_url_set(h.u, CURLUPART_URL, text.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = h.get(CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  auto host = h.get(CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  auto url = h.get(CURLUPART_URL);
  if (!url) return std::nullopt;
  Target t{*url, *host};
  if (auto port = h.get(CURLUPART_PORT)) t.hostPort += ":" + *port;
  return t;
}

// ASCII case-insensitive equality; used for the loop check and the Expect value.
bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

}  // namespace

std::string FormatDuration(std::chrono::milliseconds d) {
  std::int64_t ms = d.count();
  if (ms == 0) return "0s";
  std::string sign = ms < 0 ? "-" : "";
  if (ms < 0) ms = -ms;
  if (ms < 1000) return fmt::format("{}{}ms", sign, ms);
  // For example, 3723004 ms gives h=1, m=2, s=3, frac=4, so "1h2m3.004s". 61500 gives "1m1.5s",
  // with trailing zeros of the fraction cut. 60000 gives "1m0s", and negatives keep a leading "-".
  std::int64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, frac = ms % 1000;
  std::string out = sign;
  if (h) out += fmt::format("{}h", h);
  if (h || m) out += fmt::format("{}m", m);
  out += fmt::format("{}", s);
  if (frac) {
    std::string f = fmt::format("{:03d}", frac);
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "s";
}

// Lives in conns_. Its own thread sets finished after serveConn returns, and reap then removes it.
// thread is declared last, so it is destroyed, and joined, before stream and sock go. stream
// refers to sock, so sock must stay declared before it.
struct Server::Conn {
  Conn(tcp::socket s, int softStop, int hardStop)
      : sock(std::move(s)), stream(sock, softStop, hardStop), accepted(Clock::now()) {}
  tcp::socket sock;
  PageStream stream;
  Clock::time_point accepted;
  bool finished = false;  // guarded by the server's mu_
  std::jthread thread;
};

// One request's state. keep says whether the connection may serve another request; head marks
// HEAD, whose answers carry no body.
struct Server::Exchange {
  Conn& c;
  beast::flat_buffer& buf;
  http::request_parser<http::buffer_body>& parser;
  Fields cors;
  bool keep = true;
  bool head = false;

  // A plain-text answer. Marked answers carry X-Zarvin-Proxy for the page's fetch
  // wrapper and no line feed; the others are standard error bodies.
  bool fail(http::status status, std::string_view text, bool marked) {
    http::response<http::string_body> res{status, 11};
    for (const auto& [k, v] : cors) res.set(k, v);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    if (marked) {
      res.set("X-Zarvin-Proxy", "error");
      res.body() = std::string(text);
    } else {
      res.set("X-Content-Type-Options", "nosniff");
      res.body() = std::string(text) + "\n";
    }
    res.keep_alive(keep);
    res.prepare_payload();
    error_code ec;
    http::response_serializer<http::string_body> sr{res};
    // For HEAD only the header goes out, still with the Content-Length that prepare_payload set
    // for the body. The result is true only when the write succeeded and the connection stays
    // open.
    if (head) {
      http::write_header(c.stream, sr, ec);
    } else {
      http::write(c.stream, sr, ec);
    }
    return !ec && keep;
  }
};

// The listener binds only the loopback address. Port 0 picks a free port, and addr_ records the
// real one. The serve thread starts last, after the listener, token, stop signals and client
// exist. Each earlier failure closes the listener before returning.
Result<std::unique_ptr<Server>> Server::NewServer(int port, std::vector<std::string> origins,
                                                  LoggerPtr log, ProxyOptions options) {
  std::unique_ptr<Server> s(
      new Server(std::set<std::string>(origins.begin(), origins.end()), std::move(log), options));
  error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  s->ln_.open(ep.protocol(), ec);
  if (!ec) s->ln_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s->ln_.bind(ep, ec);
  if (!ec) s->ln_.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) s->ln_.non_blocking(true, ec);
  if (ec) return Error::Failed(fmt::format("listen tcp 127.0.0.1:{}: {}", port, ec.message()));
  // handle compares addr_ byte for byte with the Host header and case-insensitively with the
  // target host.
  s->addr_ = fmt::format("127.0.0.1:{}", s->ln_.local_endpoint().port());

  unsigned char raw[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes or be interrupted, so it loops until all 16 bytes arrive.
  // They become a 32-character hex token, the secret first segment of the proxy path.
  while (got < sizeof raw) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      s->ln_.close(ec);
      return Error::Failed(fmt::format("read random: {}", std::strerror(err)));
    }
    got += static_cast<std::size_t>(n);
  }
  for (unsigned char b : raw) s->token_ += fmt::format("{:02x}", b);

  s->softStop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s->hardStop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->softStop_ < 0 || s->hardStop_ < 0) {
    s->ln_.close(ec);
    return Error::Failed(fmt::format("proxy: stop signal: {}", std::strerror(errno)));
  }
  auto client = ProviderClient::New({options.providerHeaderWait});
  if (!client) {
    s->ln_.close(ec);
    return client.error();
  }
  s->client_ = std::move(*client);
  Server* self = s.get();
  // The thread holds a raw pointer; the destructor calls Close, which joins it before the Server
  // is freed.
  s->srv_ = std::jthread([self] { self->serve(); });
  return s;
}

Server::Server(std::set<std::string> origins, LoggerPtr log, ProxyOptions options)
    : origins_(std::move(origins)), log_(std::move(log)), options_(options), ln_(io_) {}

Server::~Server() {
  Close();
  if (softStop_ >= 0) ::close(softStop_);
  if (hardStop_ >= 0) ::close(hardStop_);
}

// closed_ makes later calls return at once. Order matters: the soft stop ends serve, and joining
// it means no new connections appear. Connections with a request in flight get up to kCloseGrace.
// The hard stop then aborts their waits. The client is shut down before reap joins every thread
// and closed after.
void Server::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
  }
  signal(softStop_);
  if (srv_.joinable()) srv_.join();
  error_code ec;
  ln_.close(ec);
  {
    std::unique_lock lock(mu_);
    // The predicate is rechecked on each notify from a finishing connection thread. The wait ends
    // when all are finished or after kCloseGrace, whichever comes first.
    connsDone_.wait_for(lock, kCloseGrace, [&] {
      for (auto& c : conns_) {
        if (!c->finished) return false;
      }
      return true;
    });
  }
  signal(hardStop_);
  if (client_) client_->Shutdown();
  reap(true);
  if (client_) client_->Close();
}

// Conns are moved out under the lock but destroyed outside it. Destroying one joins its thread,
// and that thread takes mu_ to set finished, so joining under the lock could deadlock.
void Server::reap(bool all) {
  std::list<std::unique_ptr<Conn>> gone;
  {
    std::lock_guard lock(mu_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (all || (*it)->finished) {
        gone.splice(gone.end(), conns_, it++);
      } else {
        ++it;
      }
    }
  }
  gone.clear();  // joins their threads
}

void Server::serve() {
  for (;;) {
    pollfd fds[2] = {{ln_.native_handle(), POLLIN, 0}, {softStop_, POLLIN, 0}};
    // The one-second timeout lets reap free finished connections even when nothing new arrives.
    int r = ::poll(fds, 2, 1000);
    if (r < 0 && errno != EINTR) {
      log_->Printf("server: {}", std::strerror(errno));
      return;
    }
    if (fds[1].revents) return;
    reap(false);
    if (r <= 0 || !(fds[0].revents & POLLIN)) continue;
    error_code ec;
    // Transient accept errors retry, and running out of descriptors or memory waits 10 ms first.
    // Any other error is logged and ends accepting.
    tcp::socket sock = ln_.accept(ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again ||
        ec == asio::error::connection_aborted || ec == asio::error::interrupted) {
      continue;
    }
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
        ec == asio::error::no_memory) {
      // Out of descriptors for now: wait a little instead of spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (ec) {
      log_->Printf("server: {}", ec.message());
      return;
    }
    sock.non_blocking(true, ec);
    sock.set_option(tcp::no_delay(true), ec);
    auto conn = std::make_unique<Conn>(std::move(sock), softStop_, hardStop_);
    Conn* c = conn.get();
    // Held across thread creation, so c->thread is assigned before the new thread can set
    // finished.
    std::lock_guard lock(mu_);
    conns_.push_back(std::move(conn));
    c->thread = std::jthread([this, c] {
      serveConn(*c);
      {
        std::lock_guard done(mu_);
        c->finished = true;
      }
      connsDone_.notify_all();
    });
  }
}

void Server::serveConn(Conn& c) {
  beast::flat_buffer buf;
  bool first = true;
  bool answered = false;
  error_code ec;
  for (;;) {
    // An idle connection waits without limit for its next request, and leaves on Close.
    if (buf.size() == 0) {
      c.stream.watchSoftStop(true);
      // Only the first request's wait has a deadline, counted from accept. Later requests wait
      // idle without limit and leave when the soft stop is raised.
      c.stream.deadline(first ? std::optional(c.accepted + options_.readHeader) : std::nullopt);
      if (!c.stream.waitReadable(ec)) {
        answered = false;  // nothing unread to wait for
        break;
      }
    }
    c.stream.watchSoftStop(false);
    // Once bytes arrive, the soft stop is no longer watched, so a request being read or served
    // runs on until the hard stop. The header must complete within readHeader: from accept for the
    // first request, from now for later ones.
    c.stream.deadline((first ? c.accepted : Clock::now()) + options_.readHeader);
    http::request_parser<http::buffer_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());  // the cut is ours
    http::read_header(c.stream, buf, parser, ec);
    c.stream.deadline(std::nullopt);
    if (ec) {
      answered = false;
      // Header too large gives 431. Other Beast HTTP parse errors give 400, except a clean end or
      // a cut-off message. Socket errors, timeouts and stops close without an answer.
      if (ec == http::error::header_limit) {
        asio::write(c.stream, asio::buffer(kHeaderTooLarge), ec);
        answered = true;
      } else if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
                 ec != http::error::end_of_stream && ec != http::error::partial_message) {
        asio::write(c.stream, asio::buffer(kBadRequest), ec);
        answered = true;
      }
      break;
    }
    first = false;
    Exchange x{c, buf, parser, {}};
    answered = true;
    // Ends when handle says the connection cannot serve another request, or when the soft stop was
    // raised while this one was served.
    if (!handle(x) || isSet(softStop_)) break;
  }
  // Closing with unread input would reset the connection and could destroy the
  // answer before the page reads it: end our side, then drain for a moment.
  c.sock.shutdown(tcp::socket::shutdown_send, ec);
  // With nothing answered there is nothing to protect, so the drain is skipped. Otherwise the
  // drain ends on EOF, an error, kDrainTime, or either stop signal.
  if (!answered) ec = asio::error::operation_aborted;
  c.stream.watchSoftStop(true);  // on the way out of the host, nobody waits for the page
  c.stream.deadline(Clock::now() + kDrainTime);
  char sink[16 * 1024];
  while (!ec) c.stream.read_some(asio::buffer(sink), ec);
  c.sock.close(ec);
}

// Checks run in order: a missing Host on HTTP/1.1 gets a raw 400, then anything but exactly one
// Host equal to addr_ gets 403, then a path other than the token path gets 404. Only listed
// origins receive CORS headers; other origins are still served, without them.
bool Server::handle(Exchange& x) {
  auto& req = x.parser.get();
  x.head = req.method() == http::verb::head;
  // A body left unread would be taken for the next request: such connections close.
  x.keep = req.keep_alive() && x.parser.is_done();

  auto hosts = req.count(http::field::host);
  if (hosts == 0 && req.version() >= 11) {
    error_code ec;
    asio::write(x.c.stream, asio::buffer(kBadRequest), ec);
    return false;
  }
  if (hosts != 1 || sv(req[http::field::host]) != addr_) {
    return x.fail(http::status::forbidden, "forbidden", false);
  }
  std::string_view target = sv(req.target());
  std::string_view path = target.substr(0, target.find('?'));
  std::string_view query =
      path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view();
  // Only the part before '?' is compared, so "/<token>/proxy?url=..." matches.
  if (path != "/" + token_ + "/proxy") {
    return x.fail(http::status::not_found, "404 page not found", false);
  }

  std::string_view origin = sv(req[http::field::origin]);
  if (!origin.empty() && origins_.count(std::string(origin))) {
    x.cors.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    x.cors.emplace_back("Access-Control-Expose-Headers",
                        "X-Zarvin-Proxy, X-Zarvin-Final-Url, Content-Length, Content-Type, "
                        "Content-Range");
    x.cors.emplace_back("Vary", "Origin");
  }

  std::string_view method = sv(req.method_string());
  // Preflight answers echo the requested headers, grant private-network access only when asked,
  // and let the browser cache the answer for 600 seconds.
  if (method == "OPTIONS") {
    http::response<http::empty_body> res{http::status::no_content, 11};
    for (const auto& [k, v] : x.cors) res.set(k, v);
    res.set(http::field::access_control_allow_methods, "GET, HEAD, POST, OPTIONS");
    if (auto it = req.find(http::field::access_control_request_headers); it != req.end()) {
      res.set(http::field::access_control_allow_headers, it->value());
    }
    if (auto it = req.find("Access-Control-Request-Private-Network");
        it != req.end() && it->value() == "true") {
      res.set("Access-Control-Allow-Private-Network", "true");
    }
    res.set(http::field::access_control_max_age, "600");
    res.keep_alive(x.keep);
    error_code ec;
    http::write(x.c.stream, res, ec);
    return !ec && x.keep;
  }
  if (method != "GET" && method != "HEAD" && method != "POST") {
    return x.fail(http::status::method_not_allowed, "method not allowed", false);
  }

  auto parsed = parseTarget(firstQueryValue(query, "url"));
  if (!parsed) return x.fail(http::status::bad_request, "That address is not a web address.", true);
  if (equalFold(parsed->hostPort, addr_)) return x.fail(http::status::bad_request, "Loop.", true);
  return proxy(x, parsed->url);
}

bool Server::proxy(Exchange& x, const std::string& target) {
  auto& req = x.parser.get();
  auto t = std::make_shared<ProxyTransfer>();
  t->method = std::string(req.method_string());
  t->url = target;

  // The POST body is read in 64 KiB pieces into a buffer_body. room caps the last piece, so the
  // body never passes 8 MiB. need_buffer only means the piece filled up. Afterwards body().size is
  // the unused room: with room 65536 and 1000 left, 64536 bytes are appended.
  if (t->method == "POST") {
    error_code ec;
    if (auto it = req.find(http::field::expect); it != req.end() && equalFold(sv(it->value()), "100-continue")) {
      asio::write(x.c.stream, asio::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), ec);
      if (ec) return false;
    }
    // The body is cut after 8 MiB; the rest is never read, so the connection closes after.
    std::vector<char> chunk(64 * 1024);
    while (!x.parser.is_done() && t->body.size() < kMaxPostBody) {
      std::size_t room = std::min(chunk.size(), kMaxPostBody - t->body.size());
      req.body().data = chunk.data();
      req.body().size = room;
      http::read(x.c.stream, x.buf, x.parser, ec);
      if (ec == http::error::need_buffer) ec = {};
      if (ec) return false;
      t->body.append(chunk.data(), room - req.body().size);
    }
    // A body cut at the cap leaves the parser unfinished, so keep becomes false.
    x.keep = req.keep_alive() && x.parser.is_done();
  }

  bool hasAgent = false, hasRange = false;
  for (const char* name : kCopiedIn) {
    auto it = req.find(name);
    if (it == req.end() || it->value().empty()) continue;
    t->headers.push_back(fmt::format("{}: {}", name, sv(it->value())));
    hasAgent = hasAgent || std::string_view(name) == "User-Agent";
    hasRange = hasRange || std::string_view(name) == "Range";
  }
  if (!hasAgent) t->headers.push_back(fmt::format("User-Agent: {}", kDefaultUserAgent));
  // Compression is asked for only when a body is expected and the page sent no Range.
  t->askGzip = t->method != "HEAD" && !hasRange;
  t->pageFd = x.c.sock.native_handle();

  const bool chunkable = req.version() >= 11;
  // The lambda captures copies of the exchange's values. HEAD, 1xx, 204 and 304 send no body
  // framing. A Content-Length that parses fully gives raw bytes of that length. Otherwise an
  // HTTP/1.1 page gets chunked encoding. An HTTP/1.0 page gets raw bytes ended by closing, so
  // keep-alive is turned off.
  t->onHead = [cors = x.cors, keep = x.keep, head = x.head, chunkable](const ProviderHead& ph) {
    http::response<http::empty_body> res;
    res.version(11);
    res.result(static_cast<unsigned>(ph.status));
    for (const auto& [k, v] : cors) res.set(k, v);
    // The length of a compressed or transfer-coded body is not the length the page gets.
    bool lengthHolds = !ph.decompressed && ph.Get("Transfer-Encoding").empty();
    for (const char* name : kCopiedBack) {
      if (!lengthHolds && std::string_view(name) == "Content-Length") continue;
      std::string v = ph.Get(name);
      if (!v.empty()) res.set(name, v);
    }
    res.set("X-Zarvin-Final-Url", ph.finalUrl);
    res.set(http::field::cache_control, "no-store");

    HeadPlan plan;
    plan.keepAlive = keep;
    std::uint64_t length = 0;
    std::string_view cl = sv(res[http::field::content_length]);
    // "12abc" or "-1" do not parse to the end and are removed, so such a body is framed as one of
    // unknown length.
    bool hasLength =
        !cl.empty() && std::from_chars(cl.data(), cl.data() + cl.size(), length).ptr == cl.data() + cl.size();
    if (!hasLength) res.erase(http::field::content_length);
    if (head || ph.status < 200 || ph.status == 204 || ph.status == 304) {
      plan.framing = Framing::None;
    } else if (hasLength) {
      plan.framing = Framing::Raw;
    } else if (chunkable) {
      plan.framing = Framing::Chunked;
      res.chunked(true);
    } else {
      plan.framing = Framing::Raw;  // ends with the connection
      plan.keepAlive = false;
    }
    res.keep_alive(plan.keepAlive);
    std::ostringstream os;
    os << res.base();
    plan.bytes = os.str();
    return plan;
  };

  // Raises active_ for the transfer's duration and lowers it on every return path. at is the count
  // including this transfer, shown as "active" in the log.
  struct Counted {
    std::atomic<std::int64_t>& n;
    std::int64_t at;
    explicit Counted(std::atomic<std::int64_t>& c) : n(c), at(++c) {}
    ~Counted() { --n; }
  } counted(active_);
  auto started = Clock::now();
  std::string shown = RedactURL(target);

  // Relay writes each piece to the page through PageStream, so a slow page blocks the relay; a
  // failed write returns false to it.
  client_->Start(t);
  using Outcome = ProxyTransfer::Outcome;
  Outcome outcome = t->Relay(*client_, [&](std::string_view bytes) {
    error_code ec;
    asio::write(x.c.stream, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  });

  // Cancelled before any head was sent: the connection just closes. Failed: the page gets a marked
  // 502 with describeNetError's text, and the log shows the redacted address.
  if (outcome == Outcome::Cancelled && !t->headSent) return false;
  if (outcome == Outcome::Failed) {
    log_->Printf("proxy: {} {}: {}", t->method, shown, t->error);
    return x.fail(http::status::bad_gateway, describeNetError(*t), true);
  }
  // Only a Finished transfer whose head plan kept keep-alive lets the connection serve another
  // request; a CutOff body ends it.
  bool ok = outcome == Outcome::Finished;
  if (outcome == Outcome::CutOff) {
    log_->Printf("proxy: {} cut off after {} bytes: {}", shown, t->bodyBytes, t->error);
  }
  auto took = Clock::now() - started;
  // Only transfers slower than 3 seconds or larger than 8 MiB are logged.
  if (took > kSlowRequest || t->bodyBytes > kLargeBody) {
    log_->Printf("proxy: {} {} {} bytes in {} ({} active)", t->status, shown, t->bodyBytes,
                 FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(took)),
                 counted.at);
  }
  return ok && t->keepAlive;
}

}  // namespace zarvin
