// The loopback proxy against a direct libcurl download from the same loopback
// provider, in the same run: throughput of one large body, time to first byte
// added by the proxy, and many streams at once. Run by bench/proxy_bench.sh.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "host/proxy.h"

namespace {

using Clock = std::chrono::steady_clock;

// A provider that answers /big?n=BYTES with that many bytes and anything else
// with one byte, keeping connections alive.
class Provider {
 public:
  // Binding with a zeroed sin_port lets the kernel pick a free loopback port, which getsockname
  // reads back into port_ for Base. The backlog of 256 leaves room for the 64 concurrent streams
  // plus the proxy's own connections.
  Provider() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 256);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    block_.resize(1 << 20);
    // The 1 MiB block is filled once with a pattern derived from the index, so every body,
    // whatever its length, is sent from this one buffer without building data per request.
    for (size_t i = 0; i < block_.size(); i++) block_[i] = static_cast<char>(i * 131);
    // One thread accepts, and each accepted connection gets its own thread in conns_. The loop
    // ends when accept4 fails, which the destructor causes by shutting down the listening socket.
    accept_ = std::thread([this] {
      for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        int one = 1;
        // TCP_NODELAY keeps small responses, such as the one-byte body, from waiting in the
        // kernel, where they would inflate the first-byte timings.
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        conns_.emplace_back([this, c] {
          serve(c);
          ::close(c);
        });
      }
    });
  }
  // Shutting down the listener first ends the accept loop. Joining accept_ before conns_ means no
  // thread is added to the list while it is being walked.
  ~Provider() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    accept_.join();
    for (auto& t : conns_) t.join();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  bool sendAll(int c, const char* p, size_t n) {
    while (n) {
      // MSG_NOSIGNAL turns a peer that has gone away into a failed send rather than a SIGPIPE that
      // would end the whole benchmark.
      ssize_t w = ::send(c, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  void serve(int c) {
    std::string in;
    char b[4096];
    for (;;) {
      size_t end;
      // Bytes past one request's blank line stay in `in`, so a second request already received on
      // this kept-alive connection is answered on the next pass without another recv.
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(c, b, sizeof b, 0);
        if (n <= 0) return;
        in.append(b, static_cast<size_t>(n));
      }
      std::string line = in.substr(0, in.find("\r\n"));
      in.erase(0, end + 4);
      unsigned long long size = 1;
      // Only the request line is read. For "GET /big?n=16777216&s=3 HTTP/1.1", stoull reads
      // 16777216 and stops at the '&'. A path without /big?n=, such as /tiny, gets a body of one
      // byte.
      if (auto at = line.find("/big?n="); at != std::string::npos) size = std::stoull(line.substr(at + 7));
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                         std::to_string(size) + "\r\n\r\n";
      if (!sendAll(c, head.data(), head.size())) return;
      // A 1 GiB body goes out as 1024 sends of the whole block; a final partial chunk is cut to
      // what is left.
      for (unsigned long long left = size; left;) {
        size_t n = static_cast<size_t>(std::min<unsigned long long>(left, block_.size()));
        if (!sendAll(c, block_.data(), n)) return;
        left -= n;
      }
    }
  }
  int fd_ = -1, port_ = 0;
  std::string block_;
  std::thread accept_;
  std::list<std::thread> conns_;
};

// Adds the bytes to the unsigned long long passed as WRITEDATA and returns the full size, since
// libcurl treats any smaller return as a write error that aborts the transfer.
size_t discard(char*, size_t s, size_t n, void* u) {
  *static_cast<unsigned long long*>(u) += s * n;
  return s * n;
}

CURL* newEasy(const std::string& url, unsigned long long* counter) {
  CURL* e = curl_easy_init();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // An empty proxy string makes libcurl use no proxy, so direct runs reach the provider straight
  // even if proxy variables are set; main clears those variables as well.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, counter);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024);
  return e;
}

// CPU seconds (user and system) of every thread of this process so far.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// MB/s (10^6 bytes per second) of one download; cpu gets the CPU seconds it cost
// (provider, proxy and client together, as they all run in this process).
double download(const std::string& url, unsigned long long expect, double* cpu) {
  unsigned long long got = 0;
  CURL* e = newEasy(url, &got);
  // The CPU figure is the difference of two process-wide readings taken around the transfer, so it
  // includes the provider and proxy threads that served it.
  double cpu0 = cpuSeconds();
  auto start = Clock::now();
  CURLcode rc = curl_easy_perform(e);
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  *cpu = cpuSeconds() - cpu0;
  curl_easy_cleanup(e);
  if (rc != CURLE_OK || got != expect) {
    std::fprintf(stderr, "download of %s failed: %s, %llu bytes\n", url.c_str(), curl_easy_strerror(rc), got);
    std::exit(1);
  }
  // For example, 1 GiB (1073741824 bytes) in 2.0 s gives about 537 MB/s.
  return got / secs / 1e6;
}

// Aggregate MB/s of n downloads at once.
double concurrent(const std::vector<std::string>& urls, unsigned long long each) {
  CURLM* m = curl_multi_init();
  std::vector<unsigned long long> got(urls.size());
  std::vector<CURL*> easies;
  for (size_t i = 0; i < urls.size(); i++) {
    easies.push_back(newEasy(urls[i], &got[i]));
    curl_multi_add_handle(m, easies.back());
  }
  auto start = Clock::now();
  int running = 1;
  // curl_multi_perform drives all transfers, and poll waits at most one second for socket activity
  // before the next pass. The loop ends once no transfer is still running.
  while (running) {
    curl_multi_perform(m, &running);
    if (running) curl_multi_poll(m, nullptr, 0, 1000, nullptr);
  }
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  unsigned long long total = 0;
  // Every stream must deliver exactly `each` bytes or the run exits. For 64 streams of 16 MiB the
  // total is 1 GiB.
  for (size_t i = 0; i < urls.size(); i++) {
    if (got[i] != each) {
      std::fprintf(stderr, "stream %zu got %llu bytes\n", i, got[i]);
      std::exit(1);
    }
    total += got[i];
    curl_multi_remove_handle(m, easies[i]);
    curl_easy_cleanup(easies[i]);
  }
  curl_multi_cleanup(m);
  return total / secs / 1e6;
}

// Median time to first byte in ms over n requests on one kept-alive connection.
double firstByte(const std::string& url, int n) {
  unsigned long long sink = 0;
  CURL* e = newEasy(url, &sink);
  std::vector<double> t;
  // All n+5 requests use the same easy handle, so libcurl reuses its connection.
  // STARTTRANSFER_TIME_T is in microseconds and is divided by 1000 to give ms.
  for (int i = 0; i < n + 5; i++) {
    curl_easy_perform(e);
    curl_off_t us = 0;
    curl_easy_getinfo(e, CURLINFO_STARTTRANSFER_TIME_T, &us);
    if (i >= 5) t.push_back(us / 1000.0);  // the first few warm the connections
  }
  curl_easy_cleanup(e);
  std::sort(t.begin(), t.end());
  // For an even count this takes the upper of the two middle values, which is index 100 of 200.
  return t[t.size() / 2];
}

// Takes the vector by value, so sorting leaves the caller's order untouched.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Reads lines such as "VmRSS:   51234 kB". stol skips the spaces after the key and stops at " kB",
// giving KiB. A result of -1 means the key was not found.
long statusKiB(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  }
  return -1;
}

// Percent-encodes every byte except letters, digits and -_.~ so the target URL travels as a single
// query value: ':' becomes %3A and '/' becomes %2F.
std::string encode(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::strchr("-_.~", c)) {
      out.push_back(static_cast<char>(c));
    } else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Clearing these variables keeps libcurl in this process from sending any request, direct or
  // proxied, through some other proxy.
  for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
    unsetenv(v);
  }
  // argv[1] sets the number of 1 GiB rounds (3 by default). Passing "big" as argv[2] stops the run
  // after those rounds.
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  bool onlyBig = argc > 2 && std::string(argv[2]) == "big";  // for profiling the one stream
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Provider provider;
  // This logger has an empty folder and no echo, so it writes its lines nowhere.
  auto log = zarvin::Logger::NewNamedLogger("", "zarvin");
  auto server = zarvin::Server::NewServer(0, {"zarvin://app"}, log);
  if (!server.ok()) {
    std::fprintf(stderr, "proxy: %s\n", server.error().message().c_str());
    return 1;
  }
  auto via = [&](const std::string& target) { return (*server)->ProxyBase() + "?url=" + encode(target); };

  const unsigned long long kGiB = 1ull << 30;
  std::string big = provider.Base() + "/big?n=" + std::to_string(kGiB);
  long rssBefore = statusKiB("VmRSS:");
  std::vector<double> direct, proxied, directCpu, proxiedCpu;
  // Direct and proxied downloads alternate within each round so both see similar machine state.
  // Medians and best values are then taken over all rounds.
  for (int i = 0; i < rounds; i++) {
    double c1, c2;
    direct.push_back(download(big, kGiB, &c1));
    proxied.push_back(download(via(big), kGiB, &c2));
    directCpu.push_back(c1);
    proxiedCpu.push_back(c2);
    std::printf("round %d: direct %.0f MB/s (%.2f CPU s), through the proxy %.0f MB/s (%.2f CPU s)\n", i + 1,
                direct.back(), c1, proxied.back(), c2);
  }
  long rssAfter = statusKiB("VmRSS:");
  double d = median(direct), p = median(proxied);
  double bd = *std::max_element(direct.begin(), direct.end()), bp = *std::max_element(proxied.begin(), proxied.end());
  // The ratio is proxied over direct in percent: 600 against 800 MB/s prints 75.0 %.
  std::printf("1 GiB: median direct %.0f MB/s, proxy %.0f MB/s, ratio %.1f %%; best %.0f vs %.0f MB/s, ratio %.1f %%\n",
              d, p, 100 * p / d, bd, bp, 100 * bp / bd);
  std::printf("CPU per GiB (median): direct %.2f s, through the proxy %.2f s\n", median(directCpu), median(proxiedCpu));
  // VmHWM is the peak resident size over the whole life of the process, not just over the
  // downloads.
  std::printf("resident memory of the whole run: %ld KiB before, %ld KiB after, peak %ld KiB\n", rssBefore,
              rssAfter, statusKiB("VmHWM:"));

  if (onlyBig) {
    (*server)->Close();
    return 0;
  }
  std::string tiny = provider.Base() + "/tiny";
  double fd = firstByte(tiny, 200), fp = firstByte(via(tiny), 200);
  std::printf("time to first byte (median of 200): direct %.3f ms, proxy %.3f ms, added %.3f ms\n", fd, fp, fp - fd);

  const unsigned long long each = 16ull << 20;
  std::vector<std::string> directUrls, proxyUrls;
  for (int i = 0; i < 64; i++) {
    // The &s=i suffix makes the 64 URLs differ from one another; the provider ignores it, since
    // stoull stops at the '&'.
    std::string u = provider.Base() + "/big?n=" + std::to_string(each) + "&s=" + std::to_string(i);
    directUrls.push_back(u);
    proxyUrls.push_back(via(u));
  }
  double cd = concurrent(directUrls, each), cp = concurrent(proxyUrls, each);
  std::printf("64 streams of 16 MiB: direct %.0f MB/s, proxy %.0f MB/s, ratio %.1f %%\n", cd, cp, 100 * cp / cd);

  (*server)->Close();
  curl_global_cleanup();
  return 0;
}
