/*
 * Implements the lock-guarded task list. Post appends under the mutex, Drain swaps the whole list
 * out and runs it unlocked, and every wake is called outside the lock.
 */
#include "linux/ui_queue.h"

namespace zarvin {

void UiQueue::Post(Task task) {
  Wake wake;
  {
    std::lock_guard lock(mu_);
    if (stopped_)
      return;
    fns_.push_back(std::move(task));
    if (fns_.size() == 1)
      wake = wake_;
  }
  if (wake)
    wake();
}

void UiQueue::Drain() {
  std::vector<Task> taken;
  {
    std::lock_guard lock(mu_);
    // Tasks posted while these run go into the fresh list and wake again, so they wait for the
    // next Drain.
    taken.swap(fns_);
  }
  for (auto& task : taken)
    task();
}

void UiQueue::SetWake(Wake wake) {
  bool waiting;
  {
    std::lock_guard lock(mu_);
    wake_ = wake;
    waiting = !fns_.empty();
  }
  if (waiting && wake)
    wake();
}

void UiQueue::Stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  fns_.clear();
}

} // namespace zarvin
