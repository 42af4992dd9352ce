/*
 * Drives Bridge through its two outputs, the send callback that receives each outgoing JSON text
 * and the logger, both captured by Harness. Dispatch hands a raw page message to a worker that
 * runs the Handler registered for its "cmd"; only a message with a nonzero integer "id" gets a
 * reply, and failures and unreadable input are logged. Since commands run in arrival order, drain
 * waits for a marker command to know that every earlier message has been handled, so each test
 * dispatches, drains, then inspects sent() and logs().
 */
#include "host/bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <stdexcept>

namespace zarvin {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects what the bridge sends and logs, and waits for it.
class Harness {
public:
  Harness() {
    log_ = Logger::NewNamedLogger("", "", [this](std::string_view line) {
      std::lock_guard lock(mu_);
      // Both callbacks may run on the worker thread, hence the lock. The 24-character time stamp
      // is cut off, but the trailing line feed stays, so expected log lines end in \n.
      logs_.emplace_back(line.substr(24)); // without the time stamp
      changed_.notify_all();
    });
    bridge = Bridge::NewBridge(
        [this](std::string text) {
          std::lock_guard lock(mu_);
          sent_.push_back(std::move(text));
          changed_.notify_all();
        },
        log_);
  }

  std::vector<std::string> sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  std::vector<std::string> logs() {
    std::lock_guard lock(mu_);
    return logs_;
  }
  // Runs a marker command through the queue: everything sent before it has been handled.
  void drain() {
    // Dispatching the marker last works because commands run in arrival order. The 5 s limit turns
    // a stuck worker into a failure instead of a hang, though ASSERT_EQ returns only from drain.
    std::promise<void> done;
    bridge->Handle("test.marker", [&](const std::string&) {
      done.set_value();
      return Reply::Ok();
    });
    bridge->Dispatch(R"({"cmd":"test.marker"})");
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  }

  std::unique_ptr<Bridge> bridge;

private:
  LoggerPtr log_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> sent_;
  std::vector<std::string> logs_;
};

TEST(Bridge, ReplyShapes) {
  struct Case {
    const char* name;
    Handler handler;
    const char* message;
    const char* wantReply; // nullptr: nothing sent
  };
  // Replies keep the member order the handler built and write 3.0 with its fraction and 1e21 as
  // 1e+21. A Fail with empty text leaves out "error", and with id 0 or no id nothing is sent, even
  // for a failure.
  const Case cases[] = {
      {"result",
       [](const std::string&) {
         return Reply::Ok(Json{{"b", 2}, {"a", 1}});
       },
       R"({"id":7,"cmd":"t"})", R"({"type":"reply","id":7,"ok":true,"result":{"b":2,"a":1}})"},
      {"no result", [](const std::string&) { return Reply::Ok(); }, R"({"id":8,"cmd":"t"})",
       R"({"type":"reply","id":8,"ok":true})"},
      {"error", [](const std::string&) { return Reply::Fail("boom"); }, R"({"id":9,"cmd":"t"})",
       R"({"type":"reply","id":9,"ok":false,"error":"boom"})"},
      {"error without text", [](const std::string&) { return Reply::Fail(""); },
       R"({"id":10,"cmd":"t"})", R"({"type":"reply","id":10,"ok":false})"},
      {"shortest numbers",
       [](const std::string&) {
         return Reply::Ok(Json::array({0.1, 1e21, 3.0, -0.5}));
       },
       R"({"id":11,"cmd":"t"})",
       R"({"type":"reply","id":11,"ok":true,"result":[0.1,1e+21,3.0,-0.5]})"},
      {"id zero", [](const std::string&) { return Reply::Ok(1); }, R"({"id":0,"cmd":"t"})",
       nullptr},
      {"no id", [](const std::string&) { return Reply::Fail("x"); }, R"({"cmd":"t"})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Harness per case keeps sent() to that case's output.
    Harness h;
    h.bridge->Handle("t", c.handler);
    h.bridge->Dispatch(c.message);
    h.drain();
    if (c.wantReply) {
      EXPECT_THAT(h.sent(), ElementsAre(c.wantReply));
    } else {
      EXPECT_TRUE(h.sent().empty());
    }
  }
}

TEST(Bridge, UnknownCommandIsAnsweredWithQuotedName) {
  Harness h;
  // The name decodes to no, a quote, pe and a line feed. The error quotes it with JSON escapes,
  // the reply escapes that once more, and the log shows the raw name before the quoted error. The
  // id-less command is logged but gets no reply.
  h.bridge->Dispatch(R"({"id":3,"cmd":"no\"pe\n"})");
  h.bridge->Dispatch(R"({"cmd":"silent"})");
  h.drain();
  EXPECT_THAT(
      h.sent(),
      ElementsAre(
          R"({"type":"reply","id":3,"ok":false,"error":"unknown command \"no\\\"pe\\n\""})"));
  EXPECT_THAT(h.logs(), ElementsAre("bridge: no\"pe\n failed: unknown command \"no\\\"pe\\n\"\n",
                                    "bridge: silent failed: unknown command \"silent\"\n"));
}

TEST(Bridge, UnreadableMessagesAreLoggedAndNeverAnswered) {
  // Empty text, non-objects, a missing, empty or non-string cmd, an id that is a string, a
  // fraction or past 64 bits, and a stray 0xff byte each yield one log line with the byte length
  // and no reply, even when an id is present.
  const std::string messages[] = {"",
                                  "not json",
                                  "[1,2]",
                                  "42",
                                  R"({"id":5})",
                                  R"({"id":5,"cmd":""})",
                                  R"({"id":"5","cmd":"t"})",
                                  R"({"id":1.5,"cmd":"t"})",
                                  R"({"id":5,"cmd":7})",
                                  std::string("{\"id\":5,\"cmd\":\"t\"\xff}"),
                                  R"({"id":99999999999999999999,"cmd":"t"})"};
  Harness h;
  h.bridge->Handle("t", [](const std::string&) { return Reply::Ok(); });
  for (const std::string& m : messages)
    h.bridge->Dispatch(m);
  h.drain();
  EXPECT_TRUE(h.sent().empty());
  auto logs = h.logs();
  // Equal counts also show that the successful drain marker logs nothing.
  ASSERT_EQ(logs.size(), std::size(messages));
  for (size_t i = 0; i < logs.size(); ++i) {
    EXPECT_EQ(logs[i],
              "bridge: unreadable message (" + std::to_string(messages[i].size()) + " bytes)\n");
  }
}

TEST(Bridge, ArgsReachHandlerAsRawText) {
  struct Case {
    const char* message;
    const char* wantArgs;
  };
  // Args reach the handler as the raw text of the "args" member, as sent. A null arrives as "null"
  // and a missing member as an empty string; the "unset" start value shows the handler ran.
  const Case cases[] = {
      {R"({"cmd":"t","args":{"url":"u","isLive":true}})", R"({"url":"u","isLive":true})"},
      {R"({"cmd":"t","args":null})", "null"},
      {R"({"cmd":"t"})", ""},
  };
  for (const Case& c : cases) {
    Harness h;
    std::string got = "unset";
    h.bridge->Handle("t", [&](const std::string& args) {
      got = args;
      return Reply::Ok();
    });
    h.bridge->Dispatch(c.message);
    h.drain();
    EXPECT_EQ(got, c.wantArgs) << c.message;
  }
}

TEST(Bridge, ThrowingHandlerIsAnsweredAndWorkerGoesOn) {
  Harness h;
  h.bridge->Handle("bad", [](const std::string&) -> Reply { throw std::runtime_error("kaput"); });
  h.bridge->Handle("good", [](const std::string&) { return Reply::Ok("fine"); });
  h.bridge->Dispatch(R"({"id":1,"cmd":"bad"})");
  h.bridge->Dispatch(R"({"id":2,"cmd":"good"})");
  h.drain();
  // The throw becomes an "internal error" reply plus two log lines, the panic text and the usual
  // failure line, and command 2 is still served. HasSubstr allows extra text around the panic.
  EXPECT_THAT(h.sent(),
              ElementsAre(R"({"type":"reply","id":1,"ok":false,"error":"internal error"})",
                          R"({"type":"reply","id":2,"ok":true,"result":"fine"})"));
  auto logs = h.logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_THAT(logs[0], HasSubstr("bridge: handler panic: kaput\n"));
  EXPECT_EQ(logs[1], "bridge: bad failed: internal error\n");
}

TEST(Bridge, FailingLogCommandIsNotLogged) {
  Harness h;
  h.bridge->Handle("log", [](const std::string&) { return Reply::Fail("disk full"); });
  h.bridge->Dispatch(R"({"id":4,"cmd":"log"})");
  h.drain();
  // A failing command named log is answered but writes no failure line.
  EXPECT_TRUE(h.logs().empty());
  EXPECT_THAT(h.sent(), ElementsAre(R"({"type":"reply","id":4,"ok":false,"error":"disk full"})"));
}

TEST(Bridge, EventsAndUnencodableValues) {
  Harness h;
  h.bridge->Emit("window.fullscreen", Json{{"on", true}});
  h.bridge->Emit("app.closing");
  h.bridge->Emit("player.time", Json{{"pos", std::numeric_limits<double>::quiet_NaN()}});
  h.bridge->Handle("nan", [](const std::string&) { return Reply::Ok(INFINITY); });
  h.bridge->Dispatch(R"({"id":6,"cmd":"nan"})");
  h.drain();
  // Emit without data leaves out "data". NaN event data and an infinite result cannot be encoded,
  // so those messages are dropped whole and the log names their kind.
  EXPECT_THAT(h.sent(),
              ElementsAre(R"({"type":"event","event":"window.fullscreen","data":{"on":true}})",
                          R"({"type":"event","event":"app.closing"})"));
  auto logs = h.logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_THAT(logs[0], HasSubstr("bridge: cannot encode eventMsg: unsupported value: nan"));
  EXPECT_THAT(logs[1], HasSubstr("bridge: cannot encode replyMsg: unsupported value: inf"));
}

TEST(Bridge, CommandsRunInArrivalOrder) {
  Harness h;
  std::vector<int> seen;
  h.bridge->Handle("n", [&](const std::string& args) {
    seen.push_back(std::stoi(args));
    return Reply::Ok();
  });
  for (int i = 0; i < 1000; ++i)
    h.bridge->Dispatch(R"({"cmd":"n","args":)" + std::to_string(i) + "}");
  h.drain();
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(seen[i], i);
}

TEST(Bridge, CloseReleasesDispatchBlockedOnFullQueue) {
  Harness h;
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  h.bridge->Handle("block", [&](const std::string&) {
    entered.set_value();
    released.wait();
    return Reply::Ok();
  });
  h.bridge->Dispatch(R"({"cmd":"block"})");
  entered.get_future().wait();
  // The worker has already taken block off the queue and is held inside it. So kQueueCapacity more
  // messages fill the queue, and one more Dispatch must block; the 200 ms wait only checks that it
  // has not returned.
  for (size_t i = 0; i < Bridge::kQueueCapacity; ++i)
    h.bridge->Dispatch(R"({"cmd":"x"})");

  auto blocked = std::async(std::launch::async, [&] { h.bridge->Dispatch(R"({"cmd":"x"})"); });
  EXPECT_EQ(blocked.wait_for(200ms), std::future_status::timeout);
  // Close must wake that blocked caller, and a Dispatch after Close must return rather than wait
  // for room.
  h.bridge->Close();
  EXPECT_EQ(blocked.wait_for(5s), std::future_status::ready);

  auto after = std::async(std::launch::async, [&] { h.bridge->Dispatch(R"({"cmd":"x"})"); });
  EXPECT_EQ(after.wait_for(5s), std::future_status::ready);
  // Lets the held handler return before the test ends.
  release.set_value();
}

} // namespace
} // namespace zarvin
