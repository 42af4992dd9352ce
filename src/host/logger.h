#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zarvin {

// One log file with one older generation (name.log and name.1.log), rotated at
// 2 MiB. Safe on any thread; every line is redacted before it is written.
// A logger whose file cannot be opened keeps working and writes nothing; one
// made without a folder only hands its lines to `echo` (tests use that).
class Logger {
public:
  using Echo = std::function<void(std::string_view line)>;
  static constexpr std::int64_t kMaxSize = 2 * 1024 * 1024;

  static std::shared_ptr<Logger> NewNamedLogger(std::string dir, std::string name, Echo echo = {});

  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  template <typename... Args> void Printf(fmt::format_string<Args...> format, Args&&... args) {
    Write(fmt::format(format, std::forward<Args>(args)...));
  }
  // Writes one already formatted message as one line.
  void Write(std::string_view message);

  // Starts on an empty file, moving a non-empty one to the older generation.
  Logger& Fresh();
  void Close();
  const std::string& Dir() const { return dir_; }

private:
  Logger(std::string dir, std::string name, Echo echo);
  std::string path() const;
  void open();
  void rotate();

  std::mutex mu_;
  const std::string dir_;
  const std::string name_;
  int fd_ = -1;
  std::int64_t size_ = 0;
  const std::int64_t max_ = kMaxSize;
  const Echo echo_;
};

using LoggerPtr = std::shared_ptr<Logger>;

// The local time as "2026-11-01 08:55:07.042".
std::string LogTimestamp();

} // namespace zarvin
