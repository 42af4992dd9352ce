#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace zarvin {

// Tasks for the window thread. Post from any thread; the window thread runs them with
// Drain, in the order posted. Only the post that finds the list empty wakes the window
// thread, so a burst of posts costs one wake.
class UiQueue {
public:
  using Task = std::function<void()>;
  using Wake = std::function<void()>;

  void Post(Task task);
  void Drain();
  // Set once the window exists; tasks already waiting get their wake now.
  void SetWake(Wake wake);
  // Tasks posted after this are dropped: the loop that would run them is gone.
  void Stop();

private:
  std::mutex mu_;
  std::vector<Task> fns_;
  Wake wake_;
  bool stopped_ = false;
};

} // namespace zarvin
