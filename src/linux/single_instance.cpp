/*
 * Keeps one running copy per folder. The first process takes an exclusive flock and listens on a
 * Unix socket beside it; a later process finds the lock held, sends "raise" over that socket and
 * gives up. Acquire creates the folder and both files, Accept reads one request from a connected
 * peer, and Release undoes Acquire and also runs from the destructor. Any failure other than a
 * held lock leaves an instance that lacks the lock or the socket, and start-up goes on.
 */
#include "linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace zarvin {
namespace {

// The whole request is this one line; Accept compares the bytes exactly, trailing newline
// included.
constexpr char kRaise[] = "raise\n";

bool socketAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating zero; a longer path leaves the instance with
  // no socket at all.
  if (path.size() >= sizeof addr.sun_path)
    return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

} // namespace

std::unique_ptr<SingleInstance> SingleInstance::Acquire(const std::string& dir) {
  auto self = std::unique_ptr<SingleInstance>(new SingleInstance());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  std::string lockPath = dir + "/instance.lock";
  self->lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (self->lock_ < 0)
    return self; // no lock possible: run without one
  if (::flock(self->lock_, LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means another process holds the lock. Other flock errors drop the lock and
    // go on as if none could be made.
    if (errno == EWOULDBLOCK) {
      RequestRaise(dir);
      // nullptr is returned whether or not the raise was delivered.
      return nullptr;
    }
    ::close(self->lock_);
    self->lock_ = -1;
    return self;
  }

  // We hold the lock, so any socket file left here belongs to an instance that is gone.
  self->sockPath_ = dir + "/instance.sock";
  sockaddr_un addr;
  if (!socketAddress(self->sockPath_, addr))
    return self;
  ::unlink(self->sockPath_.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return self;
  // The umask makes bind create the socket file without group or other access. It is restored
  // right away because umask is process-wide.
  mode_t old = ::umask(0077);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return self;
  }
  self->listen_ = fd;
  return self;
}

SingleInstance::~SingleInstance() {
  Release();
}

bool SingleInstance::Accept() {
  if (listen_ < 0)
    return false;
  // listen_ is non-blocking, so with no pending peer accept4 fails and Accept returns false. The
  // accepted socket is blocking, hence the poll below.
  int conn = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn < 0)
    return false;
  // Only this user's processes may raise the window.
  ucred cred{};
  socklen_t len = sizeof cred;
  bool sameUser =
      ::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
  char buf[16] = {};
  ssize_t n = 0;
  if (sameUser) {
    pollfd p{conn, POLLIN, 0};
    // The peer gets 500 ms to send. One recv reads at most 15 bytes, so the request must arrive in
    // a single read.
    if (::poll(&p, 1, 500) > 0)
      n = ::recv(conn, buf, sizeof buf - 1, 0);
  }
  ::close(conn);
  // Example: "raise\n" from the same uid gives true; "raise" without the newline, or any other
  // uid, gives false.
  return sameUser && n > 0 && std::string_view(buf, size_t(n)) == kRaise;
}

void SingleInstance::Release() {
  if (listen_ >= 0) {
    ::close(listen_);
    listen_ = -1;
    ::unlink(sockPath_.c_str());
  }
  if (lock_ >= 0) {
    ::close(lock_); // frees the flock
    lock_ = -1;
  }
}

bool RequestRaise(const std::string& dir) {
  sockaddr_un addr;
  if (!socketAddress(dir + "/instance.sock", addr))
    return false;
  // The first instance may still be between taking its lock and listening.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // Tries at least once, then retries every 50 ms for about a second, each time with a fresh
  // socket.
  do {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // With MSG_NOSIGNAL, a peer that closed early makes the send fail instead of raising
      // SIGPIPE. A short send also counts as not delivered.
      bool sent = ::send(fd, kRaise, sizeof kRaise - 1, MSG_NOSIGNAL) == ssize_t(sizeof kRaise - 1);
      ::close(fd);
      return sent;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

} // namespace zarvin
