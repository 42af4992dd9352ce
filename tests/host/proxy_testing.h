/*
 * Upstream runs one accept thread on a kernel-chosen loopback port and starts a thread for each
 * accepted connection. That thread parses requests, stores a copy under the mutex, and then hands
 * the request and a Peer to the test's handler, which writes the reply itself. The eventfd stop_
 * is shared by all these threads. The destructor signals it so that the polls in acceptLoop, fill
 * and Peer::Write return, and then it joins the threads. Fetch sends requests through libcurl and
 * collects the final response into Got, while RawExchange and Answer work with unparsed bytes.
 */
#pragma once
// Loopback helpers for the proxy's tests: a provider stand-in that writes raw
// answers, a libcurl page client, and raw sockets for requests curl will not send.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zarvin::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Takes a copy and folds ASCII letters to lowercase; the cast to unsigned char keeps std::tolower
// defined for bytes above 127.
inline std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Does a linear, case-insensitive search, so with duplicate names the first one wins. The pointer
// goes into h and is only valid while h is alive and unchanged; it is nullptr when the name is
// absent.
inline const std::string* findHeader(const Headers& h, const std::string& name) {
  for (const auto& [k, v] : h) {
    if (lower(k) == lower(name)) return &v;
  }
  return nullptr;
}

// The zero-initialised address leaves port 0, so the kernel picks a free port, and getsockname
// reads it back into *port. Returns -1 if bind or listen fails.
inline int listenLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

inline int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A provider on 127.0.0.1. Each connection has a thread that reads requests
// (head and Content-Length body) and hands them to the handler, which writes
// whatever bytes the case needs and returns false to close the connection.
class Upstream {
 public:
  // One parsed request: the method, the target without the protocol version, the headers in
  // arrival order, and the body when a Content-Length was sent.
  struct Request {
    std::string method, target, body;
    Headers headers;
    const std::string* Get(const std::string& name) const { return findHeader(headers, name); }
  };
  // fd is the connection and stop is the server's shared eventfd; Peer owns neither of them.
  struct Peer {
    int fd;
    int stop;
    bool Write(std::string_view data) {
      while (!data.empty()) {
        // Waits until the socket can be written or the server is stopping; a stop makes Write
        // return false before any more bytes are sent.
        pollfd p[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || p[1].revents) return false;
        // MSG_DONTWAIT keeps send from blocking after poll, and MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would kill the test process.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        // A partial send drops only the bytes that were accepted; the rest go on the next pass.
        data.remove_prefix(static_cast<size_t>(n));
      }
      return true;
    }
    // Waits for the other side to close; false when the wait ran out or the server stops.
    bool WaitClosed(int ms) {
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        // On a poll timeout or error the loop goes back to the deadline check, so the method
        // returns false once ms have passed.
        if (::poll(p, 2, static_cast<int>(left)) <= 0 || p[1].revents) continue;
        char b[4096];
        ssize_t n = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
        // Received data is thrown away. A read of 0 (orderly close) or a hard error such as a
        // reset counts as closed, and EAGAIN keeps waiting.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
      }
    }
  };
  using Handler = std::function<bool(const Request&, Peer&)>;

  // The eventfd is created before the accept thread starts because acceptLoop polls it from its
  // first iteration.
  explicit Upstream(Handler h) : handler_(std::move(h)) {
    listen_ = listenLoopback(&port_);
    stop_ = eventfd(0, EFD_CLOEXEC);
    accept_ = std::thread([this] { acceptLoop(); });
  }
  // Order matters here. Stop is signalled first, the accept thread is joined so nothing more is
  // added to conns_, then the connection threads are joined, and only then are the descriptors
  // they poll closed. A handler that blocks outside Peer's calls keeps this join waiting.
  ~Upstream() {
    eventfd_write(stop_, 1);
    accept_.join();
    for (auto& t : conns_) t.join();
    ::close(listen_);
    ::close(stop_);
  }

  int Port() const { return port_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy taken under the lock, so a test can read it while connections are still being
  // served.
  std::vector<Request> Requests() {
    std::lock_guard l(mu_);
    return seen_;
  }
  // Incremented by the accept thread for each accepted socket, before that socket is served.
  int Connections() const { return connections_; }

 private:
  void acceptLoop() {
    for (;;) {
      pollfd p[2] = {{listen_, POLLIN, 0}, {stop_, POLLIN, 0}};
      // Poll errors such as EINTR are retried. Stop is checked before accept, so a connection
      // still pending at shutdown is never taken.
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_++;
      // Only this thread adds to conns_; the destructor reads the list only after joining this
      // thread.
      conns_.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
      });
    }
  }

  // Blocks until bytes arrive or stop is signalled. It returns false on stop, end of stream or
  // error, and that makes serve return and the thread close fd.
  bool fill(int fd, std::string& buf) {
    char b[65536];
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(p, 2, -1) <= 0 || p[1].revents) return false;
    ssize_t n = ::recv(fd, b, sizeof b, 0);
    if (n <= 0) return false;
    buf.append(b, static_cast<size_t>(n));
    return true;
  }

  // Reads requests on one connection in a loop so keep-alive and pipelined requests work; any
  // bytes past one request stay in buf for the next one.
  void serve(int fd) {
    std::string buf;
    Peer peer{fd, stop_};
    for (;;) {
      size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(fd, buf)) return;
      }
      Request r;
      std::string head = buf.substr(0, end);
      // Removes the head together with its 4-byte blank line, so buf now starts at the body or at
      // the next request.
      buf.erase(0, end + 4);
      size_t lineEnd = head.find("\r\n");
      std::string first = head.substr(0, lineEnd);
      // For "GET /a b HTTP/1.1" the method is "GET", the text after the first space is "/a b
      // HTTP/1.1", and cutting at the last space leaves the target "/a b".
      r.method = first.substr(0, first.find(' '));
      r.target = first.substr(first.find(' ') + 1);
      r.target = r.target.substr(0, r.target.rfind(' '));
      // lineEnd is npos when the head is only the request line, and then no headers are read.
      while (lineEnd != std::string::npos) {
        size_t next = head.find("\r\n", lineEnd + 2);
        std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        size_t colon = line.find(':');
        // Lines with no colon are skipped. Leading spaces are trimmed from the value, but trailing
        // spaces are kept.
        if (colon != std::string::npos) {
          std::string v = line.substr(colon + 1);
          v.erase(0, v.find_first_not_of(' '));
          r.headers.emplace_back(line.substr(0, colon), v);
        }
        lineEnd = next;
      }
      // A body is read only when Content-Length is present; chunked bodies are not decoded.
      if (auto cl = r.Get("Content-Length")) {
        size_t want = std::stoul(*cl);
        while (buf.size() < want) {
          if (!fill(fd, buf)) return;
        }
        r.body = buf.substr(0, want);
        buf.erase(0, want);
      }
      {
        // The request is stored before the handler runs, so the test sees it even when the handler
        // closes the connection.
        std::lock_guard l(mu_);
        seen_.push_back(r);
      }
      if (!handler_(r, peer)) return;
    }
  }

  Handler handler_;
  int listen_ = -1, stop_ = -1, port_ = 0;
  std::atomic<int> connections_{0};
  std::thread accept_;
  // Connection threads are joined only in the destructor.
  std::list<std::thread> conns_;
  std::mutex mu_;
  std::vector<Request> seen_;
};

// A raw HTTP/1.1 answer.
inline std::string Answer(int status, const Headers& headers, const std::string& body,
                          bool length = true) {
  // The reason phrase is always "X". Example: Answer(200, {{"A","b"}}, "hi") gives "HTTP/1.1 200
  // X\r\nA: b\r\nContent-Length: 2\r\n\r\nhi". With length false the body has no declared end
  // other than the connection closing.
  std::string s = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  for (const auto& [k, v] : headers) s += k + ": " + v + "\r\n";
  if (length) s += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return s + "\r\n" + body;
}

// What the page saw.
struct Got {
  // status stays 0 when no response code was received; code holds what curl_easy_perform returned.
  long status = 0;
  CURLcode code = CURLE_OK;
  Headers headers;
  std::string body;
  const std::string* Get(const std::string& name) const { return findHeader(headers, name); }
};

// Each entry in headers is a complete "Name: value" line that is passed to curl unchanged.
struct Ask {
  std::string method = "GET";
  std::vector<std::string> headers = {};
  std::string body = {};
};

// A reuse handle belongs to the caller and is not cleaned up here. Options set by an earlier call,
// such as NOBODY or CUSTOMREQUEST, stay set on it.
inline Got Fetch(const std::string& url, const Ask& ask = {}, CURL* reuse = nullptr) {
  Got g;
  CURL* e = reuse ? reuse : curl_easy_init();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // An empty proxy string stops curl from using proxy environment variables, so the request goes
  // straight to the loopback address.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT, 60L);
  // The unary plus turns the captureless lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs.
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
    static_cast<Got*>(u)->body.append(d, s * n);
    return s * n;
  });
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &g);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
    auto* got = static_cast<Got*>(u);
    std::string line(d, s * n);
    // A status line starts a new response, such as after an interim 1xx, so the headers reset and
    // only the final response's headers are kept.
    if (line.rfind("HTTP/", 0) == 0) got->headers.clear();
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string v = line.substr(colon + 1);
      v.erase(0, v.find_first_not_of(' '));
      while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
      got->headers.emplace_back(line.substr(0, colon), v);
    }
    return s * n;
  });
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &g);
  curl_slist* list = nullptr;
  for (const auto& h : ask.headers) list = curl_slist_append(list, h.c_str());
  // The list must stay alive through perform, which is why it is freed only after
  // curl_easy_perform.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  if (ask.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (ask.method == "POST") {
    // Setting the size explicitly sends the whole body even if it contains NUL bytes. POSTFIELDS
    // does not copy the data, so ask.body must outlive perform, which it does within this call.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ask.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, ask.body.data());
  } else if (ask.method != "GET") {
    // Methods other than GET, HEAD and POST send only the method name; ask.body is not sent for
    // them.
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, ask.method.c_str());
  }
  g.code = curl_easy_perform(e);
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &g.status);
  curl_slist_free_all(list);
  if (!reuse) curl_easy_cleanup(e);
  return g;
}

// Sends raw bytes and reads until the proxy closes or ms pass without anything new.
// With halfClose the page also ends its sending side, as a client that is done would.
inline std::string RawExchange(int port, const std::string& request, int ms = 3000,
                               bool halfClose = false) {
  int fd = connectLoopback(port);
  // This text, which no proxy reply starts with, is returned when the connection is refused.
  if (fd < 0) return "<no connection>";
  std::string_view out = request;
  while (!out.empty()) {
    ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    if (n <= 0) break;  // the proxy may close before taking everything
    out.remove_prefix(static_cast<size_t>(n));
  }
  if (halfClose) ::shutdown(fd, SHUT_WR);
  std::string in;
  char b[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // ms limits each wait for new data, not the whole exchange, so a steady trickle can keep
    // reading far longer than ms.
    if (::poll(&p, 1, ms) <= 0) break;
    ssize_t n = ::recv(fd, b, sizeof b, 0);
    if (n <= 0) break;
    in.append(b, static_cast<size_t>(n));
  }
  ::close(fd);
  return in;
}

// encodeURIComponent, as the page uses it.
inline std::string EncodeComponent(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // The c check is needed because strchr also matches the terminating NUL, which would let a 0
    // byte through unescaped.
    if (std::isalnum(c) || (c && std::strchr("-_.!~*'()", c))) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      // Writes the high nibble and then the low one; for example, a space (0x20) becomes "%20" and
      // "é" (UTF-8 C3 A9) becomes "%C3%A9".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace zarvin::testing
