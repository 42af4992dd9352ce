/*
 * Finds the mpv binary, makes a private Unix-socket path for its IPC, connects to that socket,
 * starts mpv and probes its version, and combines all of this into one MPVConfig. LinuxMPVConfig
 * drives the flow: FindMPVExecutable picks the binary, QueryMPVVersion runs it with --version,
 * MPVWindowArgs turns the parsed version into window options, and NewIPCPath chooses the socket.
 * The config's Dial hook is DialUnix and its Launch hook is a ProcessLauncher. That launcher sends
 * every start through one worker thread using a locked job queue and a condition variable. Launch
 * blocks on a promise until forkExec has run on that thread and wrapped the child in a
 * childProcess.
 */
#include "linux/mpv_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>

#include "host/mpvargs.h"

// Passed to posix_spawn so the version probe runs with the host's own environment.
extern char** environ;

namespace zarvin {
namespace {

using namespace std::chrono_literals;

// Lowercases only the first letter of strerror's text so it reads well after a prefix, e.g. "No
// such file or directory" becomes "read: no such file or directory".
std::string errnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty())
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// A directory with its execute bit set fails S_ISREG, so only regular files the user may run
// count.
bool isExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A connected Unix socket.
class unixConn : public MPVConn {
public:
  explicit unixConn(int fd) : fd_(fd) {}
  ~unixConn() override { ::close(fd_); }

  // A return of 0 reaches the caller unchanged as a zero-byte read, which recv uses for a closed
  // peer; only EINTR is retried.
  Result<size_t> Read(char* buf, size_t n) override {
    for (;;) {
      ssize_t got = ::recv(fd_, buf, n, 0);
      if (got >= 0)
        return static_cast<size_t>(got);
      if (errno != EINTR)
        return Error::Failed("read: " + errnoText(errno));
    }
  }

  // send may take fewer bytes than offered, so the loop drops what was sent and resends the rest.
  // MSG_NOSIGNAL makes a vanished peer a returned error instead of a SIGPIPE to the host.
  Error Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR)
          continue;
        return Error::Failed("write: " + errnoText(errno));
      }
      data.remove_prefix(static_cast<size_t>(sent));
    }
    return {};
  }

  // Only shuts the socket down; the descriptor stays open until destruction, so a Read blocked on
  // another thread wakes with 0 without its fd number being reused. The exchange makes repeated
  // calls no-ops.
  void Close() override {
    if (!closed_.exchange(true))
      ::shutdown(fd_, SHUT_RDWR);
  }

private:
  const int fd_;
  std::atomic<bool> closed_{false};
};

// A child started by the launcher. The exit is noticed without reaping (WNOWAIT), so the
// pid cannot be reused while Kill might still signal it.
class childProcess : public MPVProcess {
public:
  explicit childProcess(pid_t pid) : pid_(pid) {}

  int Pid() const override { return pid_; }

  // The first wait does not reap and does not hold mu_, so Kill still works while the child runs.
  // Only the later waitpid, made under mu_, frees the pid, and reaped_ is set in that same locked
  // section. Results look like "exit status 2" or "signal: " plus strsignal's lowercased name.
  std::string Wait() override {
    siginfo_t info{};
    while (::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    std::lock_guard lock(mu_);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (WIFEXITED(status))
      return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
      std::string name = ::strsignal(WTERMSIG(status));
      for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return "signal: " + name;
    }
    return "status " + std::to_string(status);
  }

  // Holding mu_ keeps Wait from reaping between the reaped_ check and the signal.
  void Kill() override {
    std::lock_guard lock(mu_);
    if (!reaped_)
      ::kill(pid_, SIGKILL);
  }

private:
  const pid_t pid_;
  std::mutex mu_;
  bool reaped_ = false;
};

// Runs on the launcher's thread. Between fork and exec only async-signal-safe calls.
Result<MPVProcessPtr> forkExec(const std::string& exe, const std::vector<std::string>& args) {
  // argv points into the strings of `all`, which stay unchanged until exec. argv[0] is the
  // executable itself.
  std::vector<std::string> all;
  all.reserve(args.size() + 1);
  all.push_back(exe);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // A bare name such as "mpv" is searched on PATH (execvp). Any slash means that exact path
  // (execv).
  const bool searchPath = exe.find('/') == std::string::npos;

  // The write end is close-on-exec, so a successful exec closes it and the parent reads EOF. A
  // failed exec writes its errno there instead.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    return Error::Failed("pipe: " + errnoText(errno));
  // Read before fork so the child can tell whether it was already re-parented before its death
  // signal was armed.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Error::Failed("fork/exec " + exe + ": " + errnoText(err));
  }
  // PR_SET_PDEATHSIG fires when the thread that forked ends, which is why every fork happens on
  // the launcher's long-lived thread.
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      ::_exit(127); // the host is already gone
    // The child inherits the host's blocked signals and possibly an ignored SIGPIPE; both are
    // reset so mpv starts with defaults.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // Standard input becomes /dev/null. If /dev/null cannot be opened, the child keeps the host's.
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      if (devnull != 0)
        ::close(devnull);
    }
    // Marks descriptors 3 and up close-on-exec instead of closing them, so the report pipe stays
    // usable until exec. The loop covers the case where close_range fails, up to descriptor 4095.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < 4096; ++fd) {
        if (fd != report[1])
          ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
    if (searchPath) {
      ::execvp(argv[0], argv.data());
    } else {
      ::execv(argv[0], argv.data());
    }
    // Reached only when exec failed.
    int err = errno;
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  // read returns 0 (EOF) after a successful exec, or the child's errno after a failed one.
  int childErr = 0;
  ssize_t got;
  while ((got = ::read(report[0], &childErr, sizeof childErr)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // The failed child has already exited; waiting for it here keeps it from lingering as a zombie.
  if (got > 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Error::Failed("fork/exec " + exe + ": " + errnoText(childErr));
  }
  return MPVProcessPtr(std::make_shared<childProcess>(pid));
}

} // namespace

std::string FindMPVExecutable(const std::string& exeDir, const LoggerPtr& log) {
  std::string beside = (std::filesystem::path(exeDir) / "mpv" / "mpv").string();
  if (isExecutable(beside))
    return beside;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      // The last entry has no colon, so rest becomes empty and the loop ends. Empty entries are
      // skipped, e.g. PATH "/usr/bin::/bin" tries /usr/bin/mpv, then /bin/mpv.
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (dir.empty())
        continue;
      std::string candidate = std::string(dir) + "/mpv";
      if (isExecutable(candidate))
        return candidate;
    }
  }
  if (log)
    log->Printf("mpv: not found at {}", beside);
  // The missing path is returned anyway, so a later start failure names it.
  return beside;
}

Result<std::string> NewIPCPath(const std::string& dataDir) {
  std::filesystem::path folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  // The runtime folder is used only when the variable is set, non-empty and names an existing
  // directory.
  if (runtime && *runtime && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
    folder = std::filesystem::path(runtime) / "zarvin-mpv";
  } else {
    std::error_code ec;
    // Errors are ignored here; the mkdir below reports a folder that cannot be made.
    std::filesystem::create_directories(dataDir, ec);
    folder = std::filesystem::path(dataDir) / "run";
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error::Failed("make " + folder.string() + ": " + errnoText(errno));
  }
  // mpv's socket accepts commands that run programs: the folder must be ours alone.
  if (::lstat(folder.c_str(), &st) != 0)
    return Error::Failed("stat " + folder.string() + ": " + errnoText(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return Error::Failed(folder.string() + " is not a private folder of this user");
  }
  // An existing folder of ours with looser permissions is tightened rather than rejected.
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    return Error::Failed("chmod " + folder.string() + ": " + errnoText(errno));
  }

  // Six random bytes give the 12 hex characters in the name.
  unsigned char bytes[6];
  size_t have = 0;
  while (have < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Error::Failed("random: " + errnoText(errno));
    }
    have += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  std::string path =
      (folder / ("zarvin-mpv-" + std::to_string(::getpid()) + "-" + hex + ".sock")).string();
  // sun_path must also hold the terminating NUL, hence >=.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    return Error::Failed("socket path too long: " + path);
  }
  return path;
}

Result<MPVConnPtr> DialUnix(const Context& ctx, const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path)
    return Error::Failed("open " + path + ": path too long");
  // Copies the terminating NUL as well; the length check above guarantees room for it.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    // Non-blocking, so a full listen queue answers at once instead of sleeping.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
      return Error::Failed("open " + path + ": " + errnoText(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // Blocking mode is restored after connecting so unixConn's recv and send wait for data.
      int flags = ::fcntl(fd, F_GETFL);
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      return MPVConnPtr(std::make_shared<unixConn>(fd));
    }
    int err = errno;
    ::close(fd);
    // EAGAIN (listen queue full for a non-blocking connect) and EINTR are retried. Anything else,
    // such as a socket file that does not exist yet, is returned at once.
    if (err != EAGAIN && err != EINTR)
      return Error::Failed("open " + path + ": " + errnoText(err));
    if (ctx.Done())
      return ctx.Err().Wrap("open " + path);
    std::this_thread::sleep_for(10ms);
  }
}

std::shared_ptr<ProcessLauncher> ProcessLauncher::New() {
  auto launcher = std::shared_ptr<ProcessLauncher>(new ProcessLauncher());
  // The thread holds a raw pointer. That is sound because the destructor stops it and the jthread
  // member joins before the object's memory goes.
  launcher->thread_ = std::jthread([l = launcher.get()](std::stop_token stop) { l->loop(stop); });
  return launcher;
}

// After this body, the jthread member's destructor joins the thread, so a job already running
// finishes first.
ProcessLauncher::~ProcessLauncher() {
  thread_.request_stop();
  cv_.notify_all();
}

void ProcessLauncher::loop(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      // Returns false only when stop was requested and no job is waiting, which ends the thread.
      if (!cv_.wait(lock, stop, [&] { return !jobs_.empty(); }))
        return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs outside the lock so other Launch calls can queue while a fork is in progress.
    job();
  }
}

Result<MPVProcessPtr> ProcessLauncher::Launch(const std::string& exe,
                                              const std::vector<std::string>& args) {
  // Held by shared_ptr because std::function needs a copyable callable and a promise cannot be
  // copied.
  auto done = std::make_shared<std::promise<Result<MPVProcessPtr>>>();
  auto outcome = done->get_future();
  {
    std::lock_guard lock(mu_);
    jobs_.push_back([done, exe, args] { done->set_value(forkExec(exe, args)); });
  }
  cv_.notify_all();
  // Blocks the caller until the launcher thread has run forkExec.
  return outcome.get();
}

// Examples: "mpv v0.38.0-dirty" gives 0.38.0, "mpv 0.37" gives 0.37.0, "mpv 1" gives 1.0.0, and
// "mpv 1." or "mpv git-x" are rejected. Parsing stops at the first non-digit after a number.
Result<MPVVersion> ParseMPVVersion(std::string_view text) {
  auto bad = [&] { return Error::Failed("unknown mpv version"); };
  if (text.substr(0, 4) != "mpv ")
    return bad();
  text.remove_prefix(4);
  if (!text.empty() && text.front() == 'v')
    text.remove_prefix(1);
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) {
      if (i < 2)
        return bad();
      break;
    }
    int value = 0;
    while (!text.empty() && std::isdigit(static_cast<unsigned char>(text.front()))) {
      value = value * 10 + (text.front() - '0');
      // Caps each part so a long digit run cannot overflow int.
      if (value > 100000)
        return bad();
      text.remove_prefix(1);
    }
    parts[i] = value;
    if (text.empty() || text.front() != '.')
      break;
    text.remove_prefix(1);
  }
  return MPVVersion{parts[0], parts[1], parts[2]};
}

// Spawned directly from the calling thread, not through ProcessLauncher. Stdout goes to a pipe,
// stdin to /dev/null, and stderr is inherited. The exit status is collected but only the output
// decides the result.
Result<MPVVersion> QueryMPVVersion(const std::string& exe) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return Error::Failed("pipe: " + errnoText(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string arg0 = exe, arg1 = "--no-config", arg2 = "--version";
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  pid_t pid = 0;
  int rc = exe.find('/') == std::string::npos
               ? ::posix_spawnp(&pid, exe.c_str(), &actions, nullptr, argv, environ)
               : ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return Error::Failed("run " + exe + ": " + errnoText(rc));
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    // Stops at EOF, on an error, or once more than 64 KiB is held.
    if (n <= 0 || text.size() > 65536)
      break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ParseMPVVersion(text);
}

// Example: 0.37.x gives --input-cursor-passthrough=yes, --window-dragging=no and
// --background=#000000. An unknown version gives only --window-dragging=no.
std::vector<std::string> MPVWindowArgs(const Result<MPVVersion>& version) {
  std::vector<std::string> args;
  if (version.ok() && version.value().AtLeast(0, 37))
    args.push_back("--input-cursor-passthrough=yes");
  args.push_back("--window-dragging=no");
  if (version.ok()) {
    args.push_back(version.value().AtLeast(0, 38) ? "--background-color=#000000"
                                                  : "--background=#000000");
  }
  return args;
}

Result<MPVConfig> LinuxMPVConfig(const LinuxMPVOptions& options) {
  MPVConfig cfg;
  cfg.Log = options.log;
  cfg.Exe = FindMPVExecutable(options.exeDir, options.log);
  // A failed version probe does not fail the config; it only trims the options.
  std::vector<std::string> extra = MPVWindowArgs(QueryMPVVersion(cfg.Exe));
  // Caller options come after the version-dependent ones.
  extra.insert(extra.end(), options.extra.begin(), options.extra.end());
  cfg.Args = MPVArgs(options.wid, "", "", "", extra);
  Result<std::string> ipc = NewIPCPath(options.dataDir);
  if (!ipc)
    return ipc.error().Wrap("player socket");
  cfg.IPCPath = *ipc;
  cfg.Dial = DialUnix;
  std::shared_ptr<ProcessLauncher> launcher =
      options.launcher ? options.launcher : ProcessLauncher::New();
  // The lambda shares ownership of the launcher, so its thread lives as long as cfg.Launch does.
  cfg.Launch = [launcher](const std::string& exe, const std::vector<std::string>& args) {
    return launcher->Launch(exe, args);
  };
  return cfg;
}

} // namespace zarvin
