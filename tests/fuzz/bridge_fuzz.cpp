// Feeds arbitrary bytes to the bridge as page messages: each must be handled as
// a command or logged as unreadable, and never bring the process down.
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>

#include "host/bridge.h"

using namespace zarvin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LoggerPtr log = Logger::NewNamedLogger("", "");
  static std::unique_ptr<Bridge> bridge = [] {
    auto b = Bridge::NewBridge([](std::string) {}, log);
    b->Handle("echo", [](const std::string& args) {
      Json parsed = Json::parse(args, nullptr, false);
      return Reply::Ok(std::move(parsed));
    });
    b->Handle("throw", [](const std::string&) -> Reply { throw std::runtime_error("x"); });
    return b;
  }();
  bridge->Dispatch(std::string(reinterpret_cast<const char*>(data), size));
  // Wait for the worker so every input is handled within its own run.
  std::promise<void> done;
  bridge->Handle("fuzz.sync", [&](const std::string&) {
    done.set_value();
    return Reply::Ok();
  });
  bridge->Dispatch(R"({"cmd":"fuzz.sync"})");
  done.get_future().wait();
  return 0;
}
