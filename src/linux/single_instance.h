#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zarvin {

// One running instance per user: an exclusive flock on <dir>/instance.lock, and a Unix
// socket <dir>/instance.sock on which the running instance takes "raise" requests.
class SingleInstance {
public:
  // Takes the lock. When another instance holds it, asks that one to raise its window
  // and returns nullptr: this process must exit. A lock that cannot be made at all
  // (unwritable folder) lets start-up go on without one.
  static std::unique_ptr<SingleInstance> Acquire(const std::string& dir);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The listening socket (or -1): the window thread watches it and calls Accept when
  // it is readable. Accept returns true when a same-user peer asked for "raise".
  int ListenFD() const { return listen_; }
  bool Accept();

  // Closes the socket and frees the lock; also done by the destructor.
  void Release();

private:
  SingleInstance() = default;
  int lock_ = -1;
  int listen_ = -1;
  std::string sockPath_;
};

// Sends "raise" to the instance listening in dir; true when it was delivered.
bool RequestRaise(const std::string& dir);

} // namespace zarvin
