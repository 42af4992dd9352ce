#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zarvin {

// An error as a value. A failed Error may carry an empty message: callers
// that report it (the bridge) leave the text out in that case.
class Error {
public:
  Error() = default;
  static Error Failed(std::string message) { return Error(std::move(message)); }

  explicit operator bool() const { return failed_; }
  const std::string& message() const { return message_; }

  // "context: message", keeping the original failure testable by its text.
  Error Wrap(std::string_view context) const {
    return Failed(std::string(context) + ": " + message_);
  }

private:
  explicit Error(std::string message) : message_(std::move(message)), failed_(true) {}
  std::string message_;
  bool failed_ = false;
};

// A value or the error that prevented it.
template <typename T> class Result {
public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const Error& error() const { return std::get<Error>(v_); }

private:
  std::variant<T, Error> v_;
};

} // namespace zarvin
