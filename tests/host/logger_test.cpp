/*
 * Checks the file logger. Each line goes to DIR/NAME.log behind a 24-character time stamp, gets
 * one line feed unless it already ends in one, is redacted, and is passed unchanged to the
 * optional echo callback. A line that would push the file past kMaxSize first moves the file to
 * NAME.1.log, replacing any older one. Fresh does the same for a non-empty file, and Close stops
 * writing.
 */
#include "host/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "temp_dir.h"

namespace zarvin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zarvin::testing::readFile;
using zarvin::testing::TempDir;
namespace fs = std::filesystem;

// Date, time with milliseconds and a space: 10 + 1 + 12 + 1 characters.
constexpr size_t kStampLength = 24; // "2026-11-01 08:55:07.042 "

TEST(Logger, CreatesMissingFolderAndWritesStampedLine) {
  TempDir tmp;
  auto log = Logger::NewNamedLogger((tmp / "data/logs").string(), "zarvin");
  log->Printf("bridge: unreadable message ({} bytes)", 12);
  std::string text = readFile(tmp / "data/logs/zarvin.log");
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(
          R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} bridge: unreadable message \(12 bytes\)\n)")))
      << text;
}

TEST(Logger, MessageEndingInLineFeedGetsNoSecond) {
  TempDir tmp;
  auto log = Logger::NewNamedLogger(tmp.path().string(), "zarvin");
  log->Write("one\n");
  log->Write("two");
  std::string text = readFile(tmp / "zarvin.log");
  EXPECT_EQ(text.substr(kStampLength, 4), "one\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(Logger, RedactsEveryLine) {
  TempDir tmp;
  std::vector<std::string> echoed;
  auto log = Logger::NewNamedLogger(tmp.path().string(), "zarvin",
                                    [&](std::string_view line) { echoed.emplace_back(line); });
  log->Printf("player: open {}", "http://p.example/live/alice/s3cret/1234.ts");
  std::string text = readFile(tmp / "zarvin.log");
  EXPECT_THAT(text, HasSubstr("/live/***/***/1234.ts"));
  EXPECT_THAT(text, Not(HasSubstr("s3cret")));
  ASSERT_EQ(echoed.size(), 1u);
  EXPECT_EQ(echoed[0], text);
}

// Fills the current file so that exactly `room` bytes are left before the limit.
void fillLeaving(Logger& log, const fs::path& file, std::int64_t room) {
  // Stamp plus payload plus line feed equals target; with room 100 the file ends 100 bytes short
  // of kMaxSize.
  std::int64_t target = Logger::kMaxSize - room;
  std::int64_t payload = target - static_cast<std::int64_t>(kStampLength) - 1;
  log.Write(std::string(payload, 'x'));
  ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(file)), target);
}

TEST(Logger, RotatesOnlyWhenTheLineWouldExceedTheLimit) {
  struct Case {
    const char* name;
    std::int64_t extra; // line length minus the room left
    bool rotates;
  };
  const Case cases[] = {{"exactly fits", 0, false}, {"one byte over", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    fs::path file = tmp / "zarvin.log";
    auto log = Logger::NewNamedLogger(tmp.path().string(), "zarvin");
    const std::int64_t room = 100;
    fillLeaving(*log, file, room);
    // The written line is stamp, payload and line feed, room + extra bytes in all. With extra 0
    // the file reaches exactly kMaxSize and stays; with extra 1 the old file rotates and the new
    // one holds only this line.
    std::int64_t lineLength = room + c.extra;
    log->Write(std::string(lineLength - kStampLength - 1, 'y'));
    EXPECT_EQ(fs::exists(tmp / "zarvin.1.log"), c.rotates);
    if (c.rotates) {
      EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), lineLength);
      EXPECT_EQ(readFile(file)[kStampLength], 'y'); // the crossing line starts the new file
    } else {
      EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), Logger::kMaxSize);
    }
  }
}

TEST(Logger, RotationReplacesOlderGenerationAndCountsExistingSize) {
  TempDir tmp;
  {
    std::ofstream(tmp / "zarvin.1.log") << "ancient";
    std::ofstream(tmp / "zarvin.log") << std::string(Logger::kMaxSize - 10, 'o');
  }
  // The size of the pre-existing file counts: the 32-byte line does not fit in the 10 bytes left,
  // so the full file replaces "ancient" as generation 1.
  auto log = Logger::NewNamedLogger(tmp.path().string(), "zarvin");
  log->Write("new run");
  EXPECT_EQ(readFile(tmp / "zarvin.1.log")[0], 'o');
  EXPECT_THAT(readFile(tmp / "zarvin.log"), HasSubstr("new run"));
}

TEST(Logger, FreshRotatesOnlyNonEmptyFile) {
  struct Case {
    const char* name;
    const char* existing; // nullptr: no file yet
    bool rotates;
  };
  const Case cases[] = {
      {"missing", nullptr, false}, {"empty", "", false}, {"previous run", "old\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    if (c.existing) {
      std::ofstream(tmp / "mpv.log") << c.existing;
    }
    auto log = Logger::NewNamedLogger(tmp.path().string(), "mpv");
    // Fresh returns the logger for chaining. A missing or empty file is not rotated, a non-empty
    // one becomes mpv.1.log, and the current file never keeps the old text.
    log->Fresh().Write("current");
    EXPECT_EQ(fs::exists(tmp / "mpv.1.log"), c.rotates);
    if (c.rotates)
      EXPECT_EQ(readFile(tmp / "mpv.1.log"), "old\n");
    EXPECT_THAT(readFile(tmp / "mpv.log"), Not(HasSubstr("old")));
  }
}

TEST(Logger, UnopenableFileWritesNothingButStillEchoes) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root ignores folder permissions";
  TempDir tmp;
  // Owner read and execute only, so the log file cannot be created; the echo still gets the line.
  fs::permissions(tmp.path(), fs::perms::owner_read | fs::perms::owner_exec);
  int echoed = 0;
  auto log =
      Logger::NewNamedLogger(tmp.path().string(), "zarvin", [&](std::string_view) { ++echoed; });
  log->Write("lost");
  EXPECT_FALSE(fs::exists(tmp / "zarvin.log"));
  EXPECT_EQ(echoed, 1);
}

TEST(Logger, NameThatIsAFolderWritesNothing) {
  TempDir tmp;
  // Write and Fresh must both carry on quietly, and Fresh must not move the folder aside.
  fs::create_directories(tmp / "zarvin.log"); // cannot be opened as a file, even by root
  auto log = Logger::NewNamedLogger(tmp.path().string(), "zarvin");
  log->Write("lost");
  log->Fresh().Write("still lost");
  EXPECT_TRUE(fs::is_directory(tmp / "zarvin.log"));
}

TEST(Logger, CloseStopsWritingAndIsRepeatable) {
  TempDir tmp;
  auto log = Logger::NewNamedLogger(tmp.path().string(), "zarvin");
  log->Write("before");
  log->Close();
  log->Close();
  // After Close, Write adds nothing and Dir still reports the folder.
  log->Write("after");
  EXPECT_THAT(readFile(tmp / "zarvin.log"), Not(HasSubstr("after")));
  EXPECT_EQ(log->Dir(), tmp.path().string());
}

TEST(Logger, ConcurrentWritersNeverInterleaveLines) {
  TempDir tmp;
  auto log = Logger::NewNamedLogger(tmp.path().string(), "zarvin");
  std::vector<std::jthread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i)
        log->Printf("t{} {}", t, std::string(200, char('a' + t)));
    });
  }
  // Clearing the jthreads joins them, so all 2000 lines are written before the file is read.
  writers.clear();
  std::istringstream lines(readFile(tmp / "zarvin.log"));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::string body = line.substr(kStampLength);
    // Each body is "tN " then 200 copies of one letter, so a mixed line would show two writes
    // interleaved.
    char c = body[3];
    EXPECT_EQ(body.substr(3), std::string(200, c));
  }
  EXPECT_EQ(count, 2000);
}

} // namespace
} // namespace zarvin
