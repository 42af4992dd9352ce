#pragma once

#include <chrono>
#include <stop_token>

#include "host/error.h"

namespace zarvin {

// How long a caller is willing to wait, and whether it may be cancelled early.
class Context {
public:
  using Clock = std::chrono::steady_clock;

  // No deadline and no cancellation.
  static Context Background() { return Context(Clock::time_point::max(), {}); }
  static Context WithTimeout(Clock::duration timeout, std::stop_token stop = {}) {
    return Context(Clock::now() + timeout, std::move(stop));
  }
  // A child that ends at the earlier of the two deadlines, cancelled with this one.
  Context Sub(Clock::duration timeout) const {
    auto d = Clock::now() + timeout;
    return Context(d < deadline_ ? d : deadline_, stop_);
  }

  Clock::time_point deadline() const { return deadline_; }
  const std::stop_token& stop() const { return stop_; }
  bool Done() const { return stop_.stop_requested() || Clock::now() >= deadline_; }
  // The reason the context ended; a success while it has not.
  Error Err() const {
    if (stop_.stop_requested())
      return Error::Failed("context canceled");
    if (Clock::now() >= deadline_)
      return Error::Failed("context deadline exceeded");
    return {};
  }

private:
  Context(Clock::time_point deadline, std::stop_token stop)
      : deadline_(deadline), stop_(std::move(stop)) {}
  Clock::time_point deadline_;
  std::stop_token stop_;
};

} // namespace zarvin
