#pragma once

// Shared by the playback engine's tests: media made with ffmpeg once per build folder, a
// loopback HTTP server that can fail on cue, and collectors for events and log lines.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/jsonfile.h"
#include "host/logger.h"

namespace zarvin::testing {

using namespace std::chrono_literals;

// Short clips made once per build folder and shared by every test process.
struct TestMedia {
  std::filesystem::path dir;
  std::filesystem::path film;  // 3 s H.264 with two AAC tracks (eng, fra) and an English subtitle
  std::filesystem::path live;  // 1.5 s MPEG-TS, served as a live stream
  std::filesystem::path cover; // 1 s MP3 with a cover picture
};

inline const TestMedia& Media() {
  static const TestMedia media = [] {
    TestMedia m;
    m.dir = ZARVIN_TEST_MEDIA_DIR;
    m.film = m.dir / "film.mkv";
    m.live = m.dir / "live.ts";
    m.cover = m.dir / "cover.mp3";
    std::filesystem::create_directories(m.dir);
    int lock = ::open((m.dir / ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ::flock(lock, LOCK_EX);
    if (!std::filesystem::exists(m.dir / "ready")) {
      std::ofstream(m.dir / "subs.srt") << "1\n00:00:00,500 --> 00:00:02,500\nHello\n";
      std::string d = m.dir.string();
      const std::string cmds[] = {
          "ffmpeg -v error -y -f lavfi -i testsrc2=s=160x120:r=25:d=3 -f lavfi -i sine=f=440:d=3 "
          "-f lavfi -i sine=f=880:d=3 -i " +
              d +
              "/subs.srt -map 0 -map 1 -map 2 -map 3 "
              "-c:v libx264 -preset ultrafast -g 25 -c:a aac -b:a 48k -c:s srt "
              "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fra -metadata:s:s:0 "
              "language=eng "
              "-disposition:a:0 default " +
              d + "/film.mkv",
          "ffmpeg -v error -y -f lavfi -i testsrc2=s=160x120:r=25:d=1.5 -f lavfi -i "
          "sine=f=440:d=1.5 "
          "-c:v libx264 -preset ultrafast -g 25 -c:a aac -b:a 48k -f mpegts " +
              d + "/live.ts",
          "ffmpeg -v error -y -f lavfi -i sine=f=440:d=1 -f lavfi -i color=red:s=64x64:d=1 -map 0 "
          "-map 1 -frames:v 1 -c:v mjpeg -disposition:v attached_pic -c:a libmp3lame " +
              d + "/cover.mp3",
      };
      for (const auto& c : cmds) {
        if (std::system((c + " </dev/null").c_str()) != 0)
          std::abort();
      }
      std::ofstream(m.dir / "ready") << "1";
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return m;
  }();
  return media;
}

// A loopback HTTP server for mpv. Routes:
//   /files/NAME            the file, with Content-Length and byte ranges
//   /drop/NAME             the file without a length, then the connection closes
//   /live/U/P/N.ts         the same with live.ts, shaped like a provider's address;
//                          N "missing" answers 404
//   /status/CODE           that status with a short body
//   /garbage               bytes in no media format
//   /stall                 never answers
class TestServer {
public:
  explicit TestServer(std::filesystem::path dir) : dir_(std::move(dir)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 16) != 0) {
      std::abort();
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accept_ = std::jthread([this] { acceptLoop(); });
  }

  ~TestServer() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
      for (int c : clients_)
        ::shutdown(c, SHUT_RDWR);
    }
    ::shutdown(fd_, SHUT_RDWR);
    accept_.join();
    ::close(fd_);
    std::vector<std::jthread> workers;
    {
      std::lock_guard lock(mu_);
      workers.swap(workers_);
    }
    workers.clear();
  }

  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int Hits(const std::string& path) {
    std::lock_guard lock(mu_);
    return hits_[path];
  }

private:
  void acceptLoop() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0)
        return;
      std::lock_guard lock(mu_);
      if (done_) {
        ::close(c);
        return;
      }
      clients_.push_back(c);
      workers_.emplace_back([this, c] { serve(c); });
    }
  }

  static bool sendAll(int c, std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(c, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  void serve(int c) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0)
        break;
      req.append(buf, static_cast<size_t>(n));
    }
    std::istringstream lines(req);
    std::string method, target;
    lines >> method >> target;
    std::string path = target.substr(0, target.find('?'));
    size_t rangeFrom = 0;
    if (auto r = req.find("\r\nRange: bytes="); r != std::string::npos) {
      rangeFrom = std::strtoull(req.c_str() + r + 15, nullptr, 10);
    }
    {
      std::lock_guard lock(mu_);
      ++hits_[path];
    }
    auto fileOf = [&](const std::string& p) { return readFile(dir_ / p.substr(p.rfind('/') + 1)); };

    if (path.rfind("/files/", 0) == 0) {
      std::string body = fileOf(path);
      if (rangeFrom > body.size())
        rangeFrom = body.size();
      std::string head = rangeFrom > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
      head +=
          "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
      if (rangeFrom > 0) {
        head += "Content-Range: bytes " + std::to_string(rangeFrom) + "-" +
                std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
      }
      head += "Content-Length: " + std::to_string(body.size() - rangeFrom) + "\r\n\r\n";
      if (sendAll(c, head))
        sendAll(c, std::string_view(body).substr(rangeFrom));
    } else if (path.rfind("/live/", 0) == 0 && path.ends_with("/missing.ts")) {
      sendAll(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (path.rfind("/drop/", 0) == 0 || path.rfind("/live/", 0) == 0) {
      std::string body = path.rfind("/live/", 0) == 0 ? readFile(dir_ / "live.ts") : fileOf(path);
      if (sendAll(c, "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n")) {
        sendAll(c, body);
      }
    } else if (path.rfind("/status/", 0) == 0) {
      std::string code = path.substr(8, 3);
      static const std::map<std::string, std::string> phrases = {{"401", "Unauthorized"},
                                                                 {"403", "Forbidden"},
                                                                 {"404", "Not Found"},
                                                                 {"410", "Gone"},
                                                                 {"500", "Internal Server Error"},
                                                                 {"503", "Service Unavailable"}};
      auto it = phrases.find(code);
      std::string phrase = it == phrases.end() ? "Error" : it->second;
      std::string auth = code == "401" ? "WWW-Authenticate: Basic realm=\"zarvin\"\r\n" : "";
      sendAll(
          c,
          "HTTP/1.1 " + code + " " + phrase + "\r\n" + auth +
              "Content-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\nnope\n");
    } else if (path == "/garbage") {
      std::string body(256 * 1024, '\0');
      for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>("zarvin test noise "[i % 18]);
      sendAll(c, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
      sendAll(c, body);
    } else if (path == "/stall") {
      while (::recv(c, buf, sizeof buf, 0) > 0) {
      }
    } else {
      sendAll(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    std::lock_guard lock(mu_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), c), clients_.end());
    ::shutdown(c, SHUT_RDWR);
    ::close(c);
  }

  static std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const std::filesystem::path dir_;
  int fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  bool done_ = false;
  std::vector<int> clients_;
  std::map<std::string, int> hits_;
  std::vector<std::jthread> workers_;
  std::jthread accept_;
};

// Events the player sent, in order, with waits that give up after a generous limit.
class EventList {
public:
  void Push(std::string_view name, std::optional<Json> data) {
    std::lock_guard lock(mu_);
    events_.emplace_back(std::string(name), data.value_or(Json()));
    cv_.notify_all();
  }
  std::vector<std::pair<std::string, Json>> All() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<Json> Of(const std::string& name) {
    std::lock_guard lock(mu_);
    std::vector<Json> out;
    for (auto& [n, d] : events_) {
      if (n == name)
        out.push_back(d);
    }
    return out;
  }
  int Count(const std::string& name) { return static_cast<int>(Of(name).size()); }
  // Waits until `name` has been sent `n` times; the nth one's data, or nullopt.
  std::optional<Json> Wait(const std::string& name, int n = 1,
                           std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mu_);
    std::optional<Json> found;
    cv_.wait_for(lock, limit, [&] {
      int seen = 0;
      for (auto& [e, d] : events_) {
        if (e == name && ++seen == n) {
          found = d;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Waits for any event that satisfies pred.
  std::optional<Json> WaitFor(const std::string& name, const std::function<bool(const Json&)>& pred,
                              std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mu_);
    std::optional<Json> found;
    cv_.wait_for(lock, limit, [&] {
      for (auto& [e, d] : events_) {
        if (e == name && pred(d)) {
          found = d;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Lines a logger wrote, for assertions.
class LogLines {
public:
  Logger::Echo Sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    };
  }
  std::string Text() {
    std::lock_guard lock(mu_);
    std::string all;
    for (auto& l : lines_)
      all += l;
    return all;
  }
  bool Has(std::string_view part) { return Text().find(part) != std::string::npos; }

private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

} // namespace zarvin::testing
