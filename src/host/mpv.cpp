/*
 * Runs an mpv process and talks to it over its JSON IPC connection, one message per line. Start
 * launches the process, retries dialling until a connection succeeds, and then starts a reader
 * task; a separate waiter task fires a Signal when the process exits. Each call registers a Slot
 * under a fresh request_id before writing. The reader fills that Slot when the matching reply
 * arrives, or failPending fills every waiting Slot with the not-running error once the stream
 * ends. Lines that carry an event name go to the event handler instead.
 */
#include "host/mpv.h"

#include <chrono>
#include <optional>

namespace zarvin {

using namespace std::chrono_literals;

const Error ErrNotRunning = Error::Failed("player is not running");

// Errors carry no identity, so the not-running case is recognized by its message text.
bool IsNotRunning(const Error& err) {
  return err && err.message() == ErrNotRunning.message();
}

// A one-shot flag that others can wait on.
struct MPV::Signal {
  std::mutex mu;
  std::condition_variable cv;
  bool fired = false;

  void Fire() {
    std::lock_guard lock(mu);
    fired = true;
    cv.notify_all();
  }
  bool Fired() {
    std::lock_guard lock(mu);
    return fired;
  }
  bool WaitFor(std::chrono::milliseconds d) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, d, [&] { return fired; });
  }
};

// Room for the one reply a call waits for.
struct MPV::Slot {
  std::mutex mu;
  std::condition_variable_any cv;
  bool done = false;
  std::string error;
  Json data;

  // Only the first Put counts; a later one finds done already set and leaves the first outcome in
  // place.
  void Put(std::string err, Json value) {
    std::lock_guard lock(mu);
    if (done)
      return;
    done = true;
    error = std::move(err);
    data = std::move(value);
    cv.notify_all();
  }
};

namespace {

// Strict decoding of one member: absent or null leaves the target alone.
template <typename T> bool member(const Json& obj, const char* key, T& out) {
  // A present member of the wrong type makes decoding fail: "id": "3" rejects the event rather
  // than leaving ID unset. For the vector case, every element must be a string.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null())
    return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string())
      return false;
    out = it->template get<std::string>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (!it->is_number_integer())
      return false;
    out = it->template get<std::int64_t>();
  } else {
    if (!it->is_array())
      return false;
    for (const auto& v : *it) {
      if (!v.is_string())
        return false;
      out.push_back(v.template get<std::string>());
    }
  }
  return true;
}

std::optional<MPVEvent> decodeEvent(const Json& obj) {
  MPVEvent ev;
  // A single mistyped member drops the whole event, and nothing is delivered for that line. data
  // is copied as it is, whatever its type.
  bool ok = member(obj, "event", ev.Event) && member(obj, "id", ev.ID) &&
            member(obj, "name", ev.Name) && member(obj, "reason", ev.Reason) &&
            member(obj, "file_error", ev.FileError) &&
            member(obj, "playlist_entry_id", ev.PlaylistEntryID) &&
            member(obj, "prefix", ev.Prefix) && member(obj, "level", ev.Level) &&
            member(obj, "text", ev.Text) && member(obj, "args", ev.Args);
  if (!ok)
    return std::nullopt;
  if (auto it = obj.find("data"); it != obj.end())
    ev.Data = *it;
  return ev;
}

std::string commandName(const Json& v) {
  // Non-string names are written out as JSON, so a name of 5 reads as "5" in error messages.
  return v.is_string() ? v.get<std::string>() : v.dump();
}

} // namespace

std::unique_ptr<MPV> MPV::NewMPV(MPVConfig cfg, EventHandler onEvent) {
  return std::unique_ptr<MPV>(new MPV(std::move(cfg), std::move(onEvent)));
}

MPV::MPV(MPVConfig cfg, EventHandler onEvent)
    : cfg_(std::move(cfg)), onEvent_(std::move(onEvent)) {}

MPV::~MPV() {
  // The process and connection are copied out under the lock and ended after it is released. The
  // tasks are then swapped out and joined by clearing the vector, since each jthread joins when it
  // is destroyed.
  MPVProcessPtr cmd;
  MPVConnPtr conn;
  {
    std::lock_guard lock(mu_);
    cmd = cmd_;
    conn = conn_;
  }
  if (cmd)
    cmd->Kill();
  if (conn)
    conn->Close();
  std::vector<std::jthread> tasks;
  {
    std::lock_guard lock(tasksMu_);
    tasks.swap(tasks_);
  }
  tasks.clear(); // joins
}

void MPV::spawn(std::function<void()> fn) {
  std::lock_guard lock(tasksMu_);
  tasks_.emplace_back(std::move(fn));
}

Error MPV::Start(const Context& ctx) {
  std::lock_guard lock(mu_);
  if (running_)
    return {};

  std::vector<std::string> args;
  args.reserve(cfg_.Args.size() + 1);
  // The IPC path option goes first, ahead of the configured arguments.
  args.push_back("--input-ipc-server=" + cfg_.IPCPath);
  args.insert(args.end(), cfg_.Args.begin(), cfg_.Args.end());
  if (!cfg_.Launch)
    return Error::Failed("no way to start a process").Wrap("start player");
  Result<MPVProcessPtr> started = cfg_.Launch(cfg_.Exe, args);
  if (!started)
    return started.error().Wrap("start player");
  MPVProcessPtr cmd = *started;
  if (cfg_.Started)
    cfg_.Started(*cmd);

  auto exited = std::make_shared<Signal>();
  // The waiter holds shared copies of the process and the Signal, so it can outlive a failed Start
  // and still report the exit.
  spawn([cmd, exited, log = cfg_.Log] {
    std::string how = cmd->Wait();
    if (log)
      log->Printf("mpv: process exited ({})", how);
    exited->Fire();
  });

  const auto deadline = Context::Clock::now() + 10s;
  MPVConnPtr conn;
  Error lastErr;
  for (;;) {
    // Each dial gets at most one second, or less if ctx ends sooner. Attempts repeat every 40 ms
    // for up to 10 s in all.
    Result<MPVConnPtr> dialled = cfg_.Dial ? cfg_.Dial(ctx.Sub(1s), cfg_.IPCPath)
                                           : Result<MPVConnPtr>(Error::Failed("no dialler"));
    if (dialled) {
      conn = *dialled;
      break;
    }
    lastErr = dialled.error();
    if (ctx.Done()) {
      cmd->Kill();
      return ctx.Err();
    }
    // An early exit returns without Kill, since the Signal fires only after Wait has returned.
    if (exited->Fired())
      return Error::Failed("the player closed as soon as it started");
    if (Context::Clock::now() > deadline) {
      cmd->Kill();
      return lastErr.Wrap("could not connect to the player");
    }
    std::this_thread::sleep_for(40ms);
  }

  // State is published only once a connection exists, all under mu_, so Running and write never
  // see a running player without a connection.
  cmd_ = cmd;
  conn_ = conn;
  exited_ = exited;
  running_ = true;
  spawn([this, conn, exited] { reader(conn, exited); });
  if (cfg_.Log)
    cfg_.Log->Printf("mpv: started (pid {})", cmd->Pid());
  return {};
}

bool MPV::Running() {
  std::lock_guard lock(mu_);
  return running_;
}

void MPV::reader(MPVConnPtr conn, std::shared_ptr<Signal> exited) {
  constexpr size_t kChunk = 64 * 1024;
  std::string buf;
  buf.reserve(kChunk);
  // Lines are cut in place. start marks the line being built, and scanned keeps the search from
  // covering the same bytes twice. Consumed bytes are dropped from the front only before the next
  // read.
  size_t start = 0;   // first byte of the line being read
  size_t scanned = 0; // bytes already searched for a line feed
  for (;;) {
    size_t nl = buf.find('\n', scanned);
    if (nl != std::string::npos) {
      std::string_view line(buf.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
      handleLine(line);
      start = scanned = nl + 1;
      continue;
    }
    scanned = buf.size();
    if (buf.size() - start >= kMaxLine)
      break; // an over-long line ends the stream
    if (start > 0) {
      buf.erase(0, start);
      scanned -= start;
      start = 0;
    }
    // Each read is capped so the buffer never grows past kMaxLine.
    size_t want = std::min(kChunk, kMaxLine - buf.size());
    size_t old = buf.size();
    buf.resize(old + want);
    Result<size_t> n = conn->Read(buf.data() + old, want);
    if (!n || *n == 0)
      break;
    buf.resize(old + *n);
  }

  {
    std::lock_guard lock(mu_);
    // Only the reader of the current connection clears the running state, so a reader of an older
    // connection leaves a newer one alone.
    if (conn_ == conn) {
      running_ = false;
      conn_.reset();
    }
  }
  conn->Close();
  // Waiting callers are failed first. WaitFor then gives the process up to two seconds to exit
  // before mpv-exit is sent, and the event is sent either way.
  failPending();
  exited->WaitFor(2s);
  if (onEvent_) {
    MPVEvent gone;
    gone.Event = "mpv-exit";
    onEvent_(gone);
  }
}

void MPV::handleLine(std::string_view line) {
  Json msg = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (msg.is_discarded() || !msg.is_object())
    return;
  // A non-empty string in the event field marks the line as an event; anything else is treated as
  // a possible reply.
  if (auto ev = msg.find("event");
      ev != msg.end() && ev->is_string() && !ev->get<std::string>().empty()) {
    if (!onEvent_)
      return;
    if (std::optional<MPVEvent> decoded = decodeEvent(msg))
      onEvent_(*decoded);
    return;
  }
  auto rid = msg.find("request_id");
  if (rid == msg.end() || !rid->is_number_integer())
    return;
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(pendingMu_);
    auto it = pending_.find(rid->get<std::int64_t>());
    if (it == pending_.end())
      return; // its caller gave up
    slot = it->second;
    pending_.erase(it);
  }
  std::string error;
  if (auto e = msg.find("error"); e != msg.end() && e->is_string())
    error = e->get<std::string>();
  Json data;
  if (auto d = msg.find("data"); d != msg.end())
    data = *d;
  // The entry was erased under pendingMu_ before this Put, so failPending cannot reach this Slot
  // as well.
  slot->Put(std::move(error), std::move(data));
}

void MPV::failPending() {
  std::unordered_map<std::int64_t, std::shared_ptr<Slot>> left;
  {
    std::lock_guard lock(pendingMu_);
    left.swap(pending_);
  }
  for (auto& [id, slot] : left)
    slot->Put(ErrNotRunning.message(), nullptr);
}

Error MPV::write(std::int64_t id, const Json& command) {
  MPVConnPtr conn;
  {
    std::lock_guard lock(mu_);
    if (running_)
      conn = conn_;
  }
  // With the player stopped, nothing is sent and the caller gets ErrNotRunning.
  if (!conn)
    return ErrNotRunning;
  Json msg = Json::object();
  msg["command"] = command;
  // An id of 0 leaves out request_id, so any reply matches no Slot and is ignored.
  if (id != 0)
    msg["request_id"] = id;
  std::string line;
  try {
    line = msg.dump();
  } catch (const Json::exception& e) {
    return Error::Failed(std::string("encode command: ") + e.what());
  }
  line += '\n';
  // writeMu_ makes concurrent callers hand their lines to the connection one at a time.
  std::lock_guard lock(writeMu_);
  return conn->Write(line);
}

Result<Json> MPV::call(const Context& ctx, const std::string& name, Json command) {
  const std::int64_t id = ++nextID_;
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(pendingMu_);
    // The Slot is registered before the write, so a reply that comes back at once still finds it.
    pending_[id] = slot;
  }
  auto forget = [&] {
    std::lock_guard lock(pendingMu_);
    pending_.erase(id);
  };
  if (Error err = write(id, command)) {
    forget();
    return err;
  }
  {
    std::unique_lock lock(slot->mu);
    std::stop_token stop = ctx.stop();
    // The wait ends on a reply, a stop request on ctx, or the deadline. In the last two cases the
    // Slot is removed, so a late reply is ignored.
    slot->cv.wait_until(lock, stop, ctx.deadline(), [&] { return slot->done; });
    if (!slot->done) {
      lock.unlock();
      forget();
      Error err = ctx.Err();
      // If Err reports nothing, the deadline message is used, so a wait that ends without a reply
      // always returns a failure.
      return err ? err : Error::Failed("context deadline exceeded");
    }
  }
  // An error of "success", or no error field at all, returns the data, which is null when absent.
  if (slot->error.empty() || slot->error == "success")
    return std::move(slot->data);
  return Error::Failed("mpv " + name + ": " + slot->error);
}

Result<Json> MPV::Command(const Context& ctx, Json args) {
  // The name only labels errors: ["seek", 10] failing with "property unavailable" returns "mpv
  // seek: property unavailable".
  std::string name = args.is_array() && !args.empty() ? commandName(args.front()) : "";
  return call(ctx, name, std::move(args));
}

Result<Json> MPV::CommandNamed(const Context& ctx, Json args) {
  std::string name;
  if (args.is_object()) {
    if (auto it = args.find("name"); it != args.end())
      name = commandName(*it);
  }
  return call(ctx, name, std::move(args));
}

Error MPV::Do(Json args) {
  // Waits at most five seconds and discards the result, keeping only whether the command failed.
  Result<Json> r = Command(Context::WithTimeout(5s), std::move(args));
  return r ? Error() : r.error();
}

Error MPV::Set(std::string_view name, Json value) {
  return Do(Json::array({"set_property", std::string(name), std::move(value)}));
}

void MPV::Quit() {
  MPVProcessPtr cmd;
  std::shared_ptr<Signal> exited;
  bool running = false;
  {
    std::lock_guard lock(mu_);
    cmd = cmd_;
    exited = exited_;
    running = running_;
  }
  if (!cmd)
    return;
  // quit is written without an id, so nothing waits for its reply.
  if (running)
    (void)write(0, Json::array({"quit"}));
  // If the exit Signal has not fired within 1.5 s, the process is killed.
  if (!exited->WaitFor(1500ms))
    cmd->Kill();
}

} // namespace zarvin
