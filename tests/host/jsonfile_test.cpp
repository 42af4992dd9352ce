/*
 * Checks SaveJSON and LoadJSON, which report failure through an Error that converts to true.
 * SaveJSON creates missing folders and writes members in insertion order with two-space indent and
 * no final line feed. It goes through a .tmp sibling that must not remain, and LoadJSON leaves its
 * target unchanged when it fails.
 */
#include "host/jsonfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace zarvin {
namespace {

using zarvin::testing::readFile;
using zarvin::testing::TempDir;
namespace fs = std::filesystem;

TEST(SaveJSON, CreatesFolderAndWritesIndentedRecordInOrder) {
  TempDir tmp;
  fs::path file = tmp / "a/b/window.json";
  Json value;
  value["x"] = 10;
  value["width"] = 1360;
  value["maximized"] = false;
  value["name"] = "Zärvin";
  ASSERT_FALSE(SaveJSON(file, value));
  EXPECT_EQ(
      readFile(file),
      "{\n  \"x\": 10,\n  \"width\": 1360,\n  \"maximized\": false,\n  \"name\": \"Zärvin\"\n}");
  EXPECT_FALSE(fs::exists(tmp / "a/b/window.json.tmp"));
}

TEST(SaveJSON, ReplacesWholeFileAndRoundTrips) {
  TempDir tmp;
  fs::path file = tmp / "state.json";
  ASSERT_FALSE(SaveJSON(file, Json{{"long", std::string(1000, 'z')}}));
  // The second, shorter record must replace the first entirely; a leftover tail of the
  // 1000-character value would make the load differ.
  ASSERT_FALSE(SaveJSON(file, Json{{"short", 1.5}}));
  Json back;
  ASSERT_FALSE(LoadJSON(file, back));
  EXPECT_EQ(back, (Json{{"short", 1.5}}));
}

TEST(SaveJSON, UnwritableTargetLeavesOldFile) {
  TempDir tmp;
  fs::path file = tmp / "state.json";
  ASSERT_FALSE(SaveJSON(file, Json{{"v", 1}}));
  // A non-empty folder at the .tmp path makes the save fail, and the existing file must still hold
  // version 1.
  fs::create_directories(tmp / "state.json.tmp/blocker"); // the temporary file cannot be created
  Error err = SaveJSON(file, Json{{"v", 2}});
  EXPECT_TRUE(err);
  EXPECT_EQ(readFile(file), "{\n  \"v\": 1\n}");
}

TEST(LoadJSON, ReportsMissingAndMalformedFilesWithoutTouchingTarget) {
  TempDir tmp;
  std::ofstream(tmp / "bad.json") << "{\"x\": 1,";
  struct Case {
    const char* file;
    const char* wantInError;
  };
  // A missing file's error names the path; a truncated one is reported as not valid JSON.
  const Case cases[] = {{"missing.json", "missing.json"}, {"bad.json", "not valid JSON"}};
  for (const Case& c : cases) {
    Json target = {{"kept", true}};
    Error err = LoadJSON(tmp / c.file, target);
    ASSERT_TRUE(err) << c.file;
    EXPECT_NE(err.message().find(c.wantInError), std::string::npos) << err.message();
    EXPECT_EQ(target, (Json{{"kept", true}}));
  }
}

} // namespace
} // namespace zarvin
