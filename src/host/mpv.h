#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/context.h"
#include "host/error.h"
#include "host/jsonfile.h"
#include "host/logger.h"

namespace zarvin {

// A connected two-way byte stream to mpv's IPC endpoint.
class MPVConn {
public:
  virtual ~MPVConn() = default;
  // Up to n bytes; 0 at the end of the stream.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // The whole of data, or an error.
  virtual Error Write(std::string_view data) = 0;
  // Ends the stream both ways; a Read blocked on another thread returns.
  virtual void Close() = 0;
};
using MPVConnPtr = std::shared_ptr<MPVConn>;

// A started mpv process.
class MPVProcess {
public:
  virtual ~MPVProcess() = default;
  virtual int Pid() const = 0;
  // Blocks until the process has ended and says how ("exit status 0", "signal: killed").
  virtual std::string Wait() = 0;
  // Ends the process at once; harmless once it has ended.
  virtual void Kill() = 0;
};
using MPVProcessPtr = std::shared_ptr<MPVProcess>;

// How to run mpv on this platform; built once by the shell, copied into the MPV.
struct MPVConfig {
  std::string Exe;
  std::vector<std::string> Args;
  std::string IPCPath;
  std::function<Result<MPVConnPtr>(const Context& ctx, const std::string& path)> Dial;
  // Starts the process (the platform ties its life to the host's and detaches its input).
  std::function<Result<MPVProcessPtr>(const std::string& exe, const std::vector<std::string>& args)>
      Launch;
  // Called right after the process has started; may be empty.
  std::function<void(MPVProcess&)> Started;
  LoggerPtr Log;
};

// One event line from mpv; absent members stay empty or zero.
struct MPVEvent {
  std::string Event;
  std::int64_t ID = 0;
  std::string Name;
  Json Data; // kept as mpv sent it
  std::string Reason;
  std::string FileError;
  std::int64_t PlaylistEntryID = 0;
  std::string Prefix;
  std::string Level;
  std::string Text;
  std::vector<std::string> Args;
};

// The one error a call gets while no mpv is connected; test with IsNotRunning.
extern const Error ErrNotRunning;
bool IsNotRunning(const Error& err);

// The client of one mpv child process, driven over its JSON IPC, one object per line.
class MPV {
public:
  using EventHandler = std::function<void(const MPVEvent&)>;
  static constexpr size_t kMaxLine = 16 * 1024 * 1024;

  static std::unique_ptr<MPV> NewMPV(MPVConfig cfg, EventHandler onEvent);
  // Kills a process that is still alive and waits for the client's tasks.
  ~MPV();
  MPV(const MPV&) = delete;
  MPV& operator=(const MPV&) = delete;

  // Starts the process and connects to it; succeeds at once when already running.
  Error Start(const Context& ctx);
  bool Running();
  // A command in positional form: a JSON array whose first element is its name.
  Result<Json> Command(const Context& ctx, Json args);
  // A command in named form: a JSON object whose member "name" is its name.
  Result<Json> CommandNamed(const Context& ctx, Json args);
  // Command with a 5-second time-out, dropping the reply's data.
  Error Do(Json args);
  Error Set(std::string_view name, Json value);
  // Asks the process to quit and kills it when it has not ended within 1.5 seconds.
  void Quit();

private:
  struct Signal;
  struct Slot;
  MPV(MPVConfig cfg, EventHandler onEvent);
  Result<Json> call(const Context& ctx, const std::string& name, Json command);
  Error write(std::int64_t id, const Json& command);
  void reader(MPVConnPtr conn, std::shared_ptr<Signal> exited);
  void handleLine(std::string_view line);
  void failPending();
  void spawn(std::function<void()> fn);

  const MPVConfig cfg_;
  const EventHandler onEvent_;

  std::mutex mu_;
  MPVProcessPtr cmd_;
  MPVConnPtr conn_;
  bool running_ = false;
  std::shared_ptr<Signal> exited_;

  std::mutex writeMu_;

  std::mutex pendingMu_;
  std::unordered_map<std::int64_t, std::shared_ptr<Slot>> pending_;
  std::atomic<std::int64_t> nextID_{0};

  std::mutex tasksMu_;
  std::vector<std::jthread> tasks_;
};

} // namespace zarvin
