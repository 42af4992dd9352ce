#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>

#include "host/error.h"
#include "host/jsonfile.h"
#include "host/logger.h"

namespace zarvin {

// What a command handler produced: a result (or none) and an error (or none).
struct Reply {
  std::optional<Json> result;
  Error error;

  static Reply Ok() { return {}; }
  static Reply Ok(Json result) { return {std::move(result), {}}; }
  static Reply Fail(Error error) { return {std::nullopt, std::move(error)}; }
  static Reply Fail(std::string message) { return Fail(Error::Failed(std::move(message))); }
};

// Takes the raw JSON text of a command's args: empty or "null" when there are none.
using Handler = std::function<Reply(const std::string& args)>;

// The host's command dispatcher: runs the page's commands on one worker thread in
// arrival order, answers those that carry an id, and sends host events.
class Bridge {
public:
  using Send = std::function<void(std::string text)>;
  static constexpr size_t kQueueCapacity = 256;

  static std::unique_ptr<Bridge> NewBridge(Send send, LoggerPtr log);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void Handle(std::string cmd, Handler handler);
  // Blocks while the queue is full; returns at once, dropping the text, after Close.
  void Dispatch(std::string text);
  void Emit(std::string_view event, std::optional<Json> data = std::nullopt);
  void Close();

private:
  Bridge(Send send, LoggerPtr log);
  void worker();
  void handle(const std::string& text);
  Reply safeCall(const Handler& handler, const std::string& args);
  void post(const Json& message, std::string_view typeName);

  std::shared_mutex mu_;
  std::map<std::string, Handler, std::less<>> handlers_;
  const Send send_;
  const LoggerPtr log_;

  std::mutex queueMu_;
  std::condition_variable_any queueChanged_;
  std::deque<std::string> queue_;
  bool done_ = false;
  std::jthread worker_;
};

} // namespace zarvin
