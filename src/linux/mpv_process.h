#pragma once

// The window-free POSIX pieces of running mpv: finding it, its private IPC socket,
// starting it tied to the host's life, and the options its version understands.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/context.h"
#include "host/logger.h"
#include "host/mpv.h"

namespace zarvin {

// "mpv/mpv" beside the executable when present, else "mpv" found on PATH. Logs
// "mpv: not found at ..." when neither exists and returns the path beside the executable.
std::string FindMPVExecutable(const std::string& exeDir, const LoggerPtr& log);

// A fresh socket path zarvin-mpv-<pid>-<12 hex>.sock inside a folder only this user may
// enter (mode 0700): $XDG_RUNTIME_DIR/zarvin-mpv, else <dataDir>/run.
Result<std::string> NewIPCPath(const std::string& dataDir);

// Connects to mpv's Unix socket. A full listen queue is retried every 10 ms until ctx
// ends; any other failure returns at once naming the path.
Result<MPVConnPtr> DialUnix(const Context& ctx, const std::string& path);

// Starts child processes from one thread that lives as long as this object, so that
// their death signal (SIGKILL when that thread ends) fires only when the host ends.
// Children read standard input from /dev/null and inherit no other descriptor.
class ProcessLauncher {
public:
  static std::shared_ptr<ProcessLauncher> New();
  ~ProcessLauncher();
  ProcessLauncher(const ProcessLauncher&) = delete;
  ProcessLauncher& operator=(const ProcessLauncher&) = delete;

  Result<MPVProcessPtr> Launch(const std::string& exe, const std::vector<std::string>& args);

private:
  ProcessLauncher() = default;
  void loop(std::stop_token stop);

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> jobs_;
  std::jthread thread_;
};

struct MPVVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  bool AtLeast(int maj, int min) const { return major > maj || (major == maj && minor >= min); }
};

// Reads "mpv X.Y.Z" from the first line of `mpv --version`.
Result<MPVVersion> ParseMPVVersion(std::string_view text);
Result<MPVVersion> QueryMPVVersion(const std::string& exe);

// The window options of the design that this mpv understands: the cursor pass-through
// only from 0.37, the background colour as --background before 0.38. Unknown version:
// only what every version accepts.
std::vector<std::string> MPVWindowArgs(const Result<MPVVersion>& version);

struct LinuxMPVOptions {
  std::string exeDir;  // folder of the host's executable
  std::string dataDir; // the host's data folder (socket folder fallback)
  std::uint32_t wid = 0;
  std::vector<std::string> extra; // appended last (tests: --vo=null, --ao=null)
  LoggerPtr log;
  std::shared_ptr<ProcessLauncher> launcher; // a new one when empty
};

// The whole MPVConfig for this platform.
Result<MPVConfig> LinuxMPVConfig(const LinuxMPVOptions& options);

} // namespace zarvin
