/*
 * Writes timestamped, redacted lines to one log file and keeps one older generation, with all file
 * state under a single mutex. open appends to the file and takes its current size, and Write adds
 * each line's bytes. rotate renames the file to name.1.log, replacing the previous one, then
 * reopens an empty file.
 */
#include "host/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "host/redact.h"

namespace zarvin {

// Errors creating the folder are ignored; open then fails quietly, and the logger keeps only its
// echo.
std::shared_ptr<Logger> Logger::NewNamedLogger(std::string dir, std::string name, Echo echo) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  auto logger =
      std::shared_ptr<Logger>(new Logger(std::move(dir), std::move(name), std::move(echo)));
  std::lock_guard lock(logger->mu_);
  logger->open();
  return logger;
}

Logger::Logger(std::string dir, std::string name, Echo echo)
    : dir_(std::move(dir)), name_(std::move(name)), echo_(std::move(echo)) {}

Logger::~Logger() {
  Close();
}

std::string Logger::path() const {
  return (std::filesystem::path(dir_) / (name_ + ".log")).string();
}

void Logger::open() {
  if (dir_.empty())
    return; // a logger without a folder only echoes
  int fd = ::open(path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  fd_ = fd;
  struct stat st {};
  // Starting from the file's existing size makes rotation count the lines left by earlier runs.
  if (::fstat(fd_, &st) == 0)
    size_ = st.st_size;
}

void Logger::rotate() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  std::string older = (std::filesystem::path(dir_) / (name_ + ".1.log")).string();
  std::rename(path().c_str(), older.c_str());
  size_ = 0;
  open();
}

std::string LogTimestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return fmt::format("{}.{:03d}", buf, static_cast<int>(millis));
}

void Logger::Write(std::string_view message) {
  // Formatting and redaction happen before the lock so writers never wait on them.
  std::string line = LogTimestamp() + " " + Redact(message);
  if (line.empty() || line.back() != '\n')
    line.push_back('\n');

  std::lock_guard lock(mu_);
  if (echo_)
    echo_(line);
  if (fd_ < 0)
    return;
  // With 2,097,000 bytes already written, a 200-byte line would pass 2,097,152, so the file is
  // rotated first and the line starts the new one.
  if (size_ + static_cast<std::int64_t>(line.size()) > max_) {
    rotate();
    if (fd_ < 0)
      return;
  }
  ssize_t n = ::write(fd_, line.data(), line.size());
  // Only bytes actually written are counted; a failed write leaves size_ as it was.
  if (n > 0)
    size_ += n;
}

Logger& Logger::Fresh() {
  std::lock_guard lock(mu_);
  // Rotating only a non-empty file keeps an empty current log from replacing the saved older
  // generation.
  if (size_ > 0)
    rotate();
  return *this;
}

void Logger::Close() {
  std::lock_guard lock(mu_);
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

} // namespace zarvin
