#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/error.h"
#include "host/logger.h"
#include "host/proxy_client.h"

namespace zarvin {

struct ProxyOptions {
  // Reading a request's head must finish within this.
  std::chrono::milliseconds readHeader{10000};
  // A sent provider request may wait this long for its answer's head.
  std::chrono::milliseconds providerHeaderWait{45000};
};

// The loopback HTTP proxy through which the page reaches provider servers. It
// serves one route, /TOKEN/proxy?url=..., to requests that name it as their host.
class Server {
 public:
  static Result<std::unique_ptr<Server>> NewServer(int port, std::vector<std::string> origins,
                                                   LoggerPtr log, ProxyOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "127.0.0.1:PORT".
  std::string Addr() const { return addr_; }
  // "http://127.0.0.1:PORT/TOKEN/proxy".
  std::string ProxyBase() const { return "http://" + addr_ + "/" + token_ + "/proxy"; }
  // Stops serving; requests in flight get 500 ms to finish.
  void Close();

  struct Conn;
  struct Exchange;

 private:
  Server(std::set<std::string> origins, LoggerPtr log, ProxyOptions options);
  void serve();
  void serveConn(Conn& c);
  bool handle(Exchange& x);
  bool proxy(Exchange& x, const std::string& target);
  void reap(bool all);

  const std::set<std::string> origins_;
  const LoggerPtr log_;
  const ProxyOptions options_;

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor ln_;
  std::string addr_;
  std::string token_;
  std::unique_ptr<ProviderClient> client_;
  std::atomic<std::int64_t> active_{0};

  int softStop_ = -1;  // readable once Close began: idle connections leave
  int hardStop_ = -1;  // readable once the grace ran out: everything leaves

  std::mutex mu_;
  std::condition_variable connsDone_;
  std::list<std::unique_ptr<Conn>> conns_;
  bool closed_ = false;
  std::jthread srv_;
};

// A duration as the log shows it: "850ms", "3.2s", "1m0.5s".
std::string FormatDuration(std::chrono::milliseconds d);

}  // namespace zarvin
