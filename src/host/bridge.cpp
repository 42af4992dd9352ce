/*
 * Runs page commands that arrive as JSON text on one worker thread, and posts replies and events
 * back through the send callback. Dispatch puts text in a bounded deque, blocking once 256 are
 * waiting, and the worker takes them in arrival order. Close wakes both sides, and the worker then
 * stops without handling what is still queued. Each message is decoded, its handler is looked up
 * under a shared lock and run with exceptions caught, and a reply goes out only when the command
 * carried a non-zero id. Replies and events both pass through post.
 */
#include "host/bridge.h"

#include <execinfo.h>

#include <cmath>

#include "host/quote.h"

namespace zarvin {
namespace {

struct Command {
  std::int64_t id = 0;
  std::string cmd;
  std::string args;
};

// An absent or null id stays 0, which means no reply is sent. A float id counts only if it is
// whole, so 7.0 becomes 7, while 7.5, a string id, a non-string cmd, or a missing or empty cmd
// rejects the whole message. args keeps its raw JSON text and stays empty when absent.
std::optional<Command> decodeCommand(const std::string& text) {
  Json msg = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (msg.is_discarded() || !msg.is_object())
    return std::nullopt;
  Command c;
  if (auto it = msg.find("id"); it != msg.end() && !it->is_null()) {
    if (it->is_number_integer()) {
      c.id = it->get<std::int64_t>();
    } else if (it->is_number_float() && std::trunc(it->get<double>()) == it->get<double>() &&
               std::abs(it->get<double>()) < 9.2e18) {
      c.id = static_cast<std::int64_t>(it->get<double>()); // 7.0 is still a whole number
    } else {
      return std::nullopt;
    }
  }
  if (auto it = msg.find("cmd"); it != msg.end()) {
    if (!it->is_string())
      return std::nullopt;
    c.cmd = it->get<std::string>();
  }
  if (c.cmd.empty())
    return std::nullopt;
  if (auto it = msg.find("args"); it != msg.end())
    c.args = it->dump();
  return c;
}

// JSON has no spelling for NaN or the infinities; find them before encoding.
const Json* firstNonFinite(const Json& value) {
  if (value.is_number_float())
    return std::isfinite(value.get<double>()) ? nullptr : &value;
  // Walks arrays and objects depth first and returns the first offending number, so post can log
  // its value.
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (const Json* bad = firstNonFinite(item))
        return bad;
    }
  }
  return nullptr;
}

std::string stackTrace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  // backtrace_symbols returns one malloc'd block holding all the strings, so a single free
  // releases them all. A null result yields an empty trace.
  char** names = backtrace_symbols(frames, n);
  if (!names)
    return {};
  std::string trace;
  for (int i = 0; i < n; ++i)
    trace += std::string(names[i]) + "\n";
  free(names);
  return trace;
}

} // namespace

std::unique_ptr<Bridge> Bridge::NewBridge(Send send, LoggerPtr log) {
  auto bridge = std::unique_ptr<Bridge>(new Bridge(std::move(send), std::move(log)));
  // The worker gets a raw pointer, which stays valid because the Bridge owns the jthread and its
  // destructor joins it before the members go away.
  bridge->worker_ = std::jthread([b = bridge.get()] { b->worker(); });
  return bridge;
}

Bridge::Bridge(Send send, LoggerPtr log) : send_(std::move(send)), log_(std::move(log)) {}

Bridge::~Bridge() {
  Close();
  if (worker_.joinable())
    worker_.join();
}

void Bridge::Handle(std::string cmd, Handler handler) {
  std::unique_lock lock(mu_);
  handlers_[std::move(cmd)] = std::move(handler);
}

void Bridge::Dispatch(std::string text) {
  std::unique_lock lock(queueMu_);
  // A caller blocks while 256 texts wait. The worker's notify after each pop wakes it, and Close
  // wakes it so it returns without queuing.
  queueChanged_.wait(lock, [&] { return done_ || queue_.size() < kQueueCapacity; });
  if (done_)
    return;
  queue_.push_back(std::move(text));
  queueChanged_.notify_all();
}

void Bridge::Close() {
  std::lock_guard lock(queueMu_);
  done_ = true;
  queueChanged_.notify_all();
}

void Bridge::worker() {
  for (;;) {
    std::string text;
    {
      std::unique_lock lock(queueMu_);
      // done_ is tested before the queue, so once Close has run, texts still queued are dropped
      // rather than handled.
      queueChanged_.wait(lock, [&] { return done_ || !queue_.empty(); });
      if (done_)
        return;
      text = std::move(queue_.front());
      queue_.pop_front();
      queueChanged_.notify_all();
    }
    handle(text);
  }
}

void Bridge::handle(const std::string& text) {
  std::optional<Command> command = decodeCommand(text);
  if (!command) {
    log_->Printf("bridge: unreadable message ({} bytes)", text.size());
    return;
  }
  Handler handler;
  {
    std::shared_lock lock(mu_);
    // The handler is copied out and called only after the lock is released. That way a handler can
    // itself call Handle without deadlocking, and long calls never hold up registrations.
    if (auto it = handlers_.find(command->cmd); it != handlers_.end())
      handler = it->second;
  }
  Reply outcome = handler ? safeCall(handler, command->args)
                          : Reply::Fail("unknown command " + Quote(command->cmd));
  // A failing page log must not feed itself.
  if (outcome.error && command->cmd != "log") {
    log_->Printf("bridge: {} failed: {}", command->cmd, outcome.error.message());
  }
  // Commands with id 0 end here, after any failure has been logged.
  if (command->id == 0)
    return;

  Json reply;
  reply["type"] = "reply";
  reply["id"] = command->id;
  reply["ok"] = !outcome.error;
  if (outcome.result)
    reply["result"] = std::move(*outcome.result);
  // The error field appears only with a non-empty message, so a failure without text replies with
  // ok false and no error field.
  if (!outcome.error.message().empty())
    reply["error"] = outcome.error.message();
  post(reply, "replyMsg");
}

Reply Bridge::safeCall(const Handler& handler, const std::string& args) {
  try {
    // An exception becomes a logged stack trace and a generic "internal error" reply, so one
    // throwing handler does not end the worker thread.
    return handler(args);
  } catch (const std::exception& e) {
    log_->Printf("bridge: handler panic: {}\n{}", e.what(), stackTrace());
  } catch (...) {
    log_->Printf("bridge: handler panic: {}\n{}", "unknown exception", stackTrace());
  }
  return Reply::Fail("internal error");
}

void Bridge::Emit(std::string_view event, std::optional<Json> data) {
  Json msg;
  msg["type"] = "event";
  msg["event"] = event;
  if (data && !data->is_null())
    msg["data"] = std::move(*data);
  post(msg, "eventMsg");
}

void Bridge::post(const Json& message, std::string_view typeName) {
  // A message holding NaN or an infinity is logged and never sent. For a reply, this means the
  // page gets no answer for that id.
  if (const Json* bad = firstNonFinite(message)) {
    log_->Printf("bridge: cannot encode {}: unsupported value: {}", typeName, bad->get<double>());
    return;
  }
  std::string text;
  try {
    // dump throws on strings that are not valid UTF-8; such a message is also logged and dropped.
    text = message.dump();
  } catch (const Json::exception& e) {
    log_->Printf("bridge: cannot encode {}: {}", typeName, e.what());
    return;
  }
  send_(std::move(text));
}

} // namespace zarvin
