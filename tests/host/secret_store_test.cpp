/*
 * Tests SecretStore with the keyring turned off, so values are sealed with a key kept in a file.
 * The tests cover round trips, the value prefix, non-repeating output, key-file mode and size,
 * rejection of damaged values and keys, and the secret.protect and secret.unprotect bridge
 * commands.
 */
#include "linux/secret_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "temp_dir.h"

namespace zarvin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using zarvin::testing::TempDir;
namespace fs = std::filesystem;

TEST(SecretStore, SealsWithAPrivateKeyFileAndReadsBack) {
  TempDir tmp;
  // The data folder does not exist yet; the stat below shows the store creates it together with
  // the key file.
  SecretStore store(tmp / "data/secret.key", /*useKeyring=*/false);
  // Covers an empty string, non-ASCII text with quotes and a newline, and 5000 bytes.
  for (std::string text :
       {std::string(), std::string("s3cret"), std::string("pässwörd with spaces & symbols \" ' \n"),
        std::string(5000, 'x')}) {
    Result<std::string> value = store.Protect(text);
    ASSERT_TRUE(value) << value.error().message();
    EXPECT_THAT(*value, StartsWith("zs1:f:"));
    // Skipped for empty text, because every string contains the empty string.
    if (!text.empty())
      EXPECT_THAT(*value, Not(HasSubstr(text)));
    Result<std::string> back = store.Unprotect(*value);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, text);
  }
  struct stat st {};
  ASSERT_EQ(stat((tmp / "data/secret.key").c_str(), &st), 0);
  // The key file is readable and writable only by its owner and holds exactly 32 bytes.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST(SecretStore, SameTextSealsDifferentlyEachTime) {
  TempDir tmp;
  SecretStore store(tmp / "secret.key", false);
  // Two seals of the same text must differ, so sealing is not deterministic.
  EXPECT_NE(*store.Protect("pw"), *store.Protect("pw"));
}

TEST(SecretStore, ValuesSurviveARestartButNotAnotherUsersKey) {
  TempDir tmp;
  // A second store on the same file reads the existing key, while b.key gets a new key that cannot
  // open this value.
  std::string value = *SecretStore(tmp / "a.key", false).Protect("pw");
  EXPECT_EQ(*SecretStore(tmp / "a.key", false).Unprotect(value), "pw");
  Result<std::string> foreign = SecretStore(tmp / "b.key", false).Unprotect(value);
  ASSERT_FALSE(foreign);
  EXPECT_THAT(foreign.error().message(), HasSubstr("does not match"));
}

TEST(SecretStore, RejectsDamagedValues) {
  TempDir tmp;
  SecretStore store(tmp / "secret.key", false);
  std::string good = *store.Protect("pw");
  std::string flipped = good;
  // Index 10 lies past the six-character "zs1:f:" prefix, inside the encoded payload, so changing
  // one character there must fail the integrity check.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  for (std::string bad : {std::string("pw"), std::string("zs1:"), std::string("zs1:x:AAAA"),
                          std::string("zs1:f:not base64!"), std::string("zs1:f:AAAA"), flipped}) {
    Result<std::string> text = store.Unprotect(bad);
    EXPECT_FALSE(text) << bad;
  }
}

TEST(SecretStore, DamagedKeyFileIsReportedNotReplaced) {
  TempDir tmp;
  std::ofstream(tmp / "secret.key") << "short";
  SecretStore store(tmp / "secret.key", false);
  Result<std::string> value = store.Protect("pw");
  ASSERT_FALSE(value);
  EXPECT_THAT(value.error().message(), HasSubstr("damaged"));
  // The damaged 5-byte key file is still 5 bytes, so the store left it in place instead of writing
  // a new key.
  EXPECT_EQ(fs::file_size(tmp / "secret.key"), 5u);
}

// Replies may come from another thread, so the send callback guards sent with a mutex and fulfils
// the promise on the second reply.
TEST(SecretStore, BridgeCommands) {
  TempDir tmp;
  SecretStore store(tmp / "secret.key", false);
  std::mutex mu;
  std::vector<std::string> sent;
  std::promise<void> two;
  auto bridge = Bridge::NewBridge(
      [&](std::string text) {
        std::lock_guard lock(mu);
        sent.push_back(text);
        if (sent.size() == 2)
          two.set_value();
      },
      Logger::NewNamedLogger("", ""));
  RegisterSecretCommands(*bridge, store);
  bridge->Dispatch(R"({"id":1,"cmd":"secret.protect","args":{"text":"pw"}})");
  // unprotect is given "text" instead of "value", so it must answer with the argument error.
  bridge->Dispatch(R"({"id":2,"cmd":"secret.unprotect","args":{"text":"pw"}})");
  // A bounded wait makes a lost reply fail the test instead of hanging it. The sent[0] read below
  // assumes replies come back in dispatch order.
  ASSERT_EQ(two.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  Json protectedReply = Json::parse(sent[0]);
  std::string value = protectedReply["result"]["value"];
  EXPECT_EQ(*store.Unprotect(value), "pw");
  EXPECT_EQ(sent[1], R"({"type":"reply","id":2,"ok":false,"error":"expected {\"value\": text}"})");
}

} // namespace
} // namespace zarvin
