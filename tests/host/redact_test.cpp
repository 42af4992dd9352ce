/*
 * Table-driven checks of Redact and RedactURL, where each case names an input and its exact
 * expected output. Redact is also run on its own output.
 */
#include "host/redact.h"

#include <gtest/gtest.h>

namespace zarvin {
namespace {

struct Case {
  const char* input;
  const char* want;
};

// From the cases: path segments after /live/, /movie/ (in any letter case), /series/ and
// /timeshift/ are masked only when a slash follows. Values of username, password, token, pass,
// user and api_key are masked when the name stands as its own word, and each value ends at
// whitespace, a quote or an ampersand.
TEST(Redact, HidesProviderCredentials) {
  const Case cases[] = {
      {"http://h:8080/live/alice/pw/1234.ts", "http://h:8080/live/***/***/1234.ts"},
      {"GET /MOVIE/bob/x%40y/77.mkv", "GET /MOVIE/***/***/77.mkv"},
      {"/series/u/p/9.mp4 and /timeshift/u/p/60/2026-01-01:10-00/5.ts",
       "/series/***/***/9.mp4 and /timeshift/***/***/60/2026-01-01:10-00/5.ts"},
      {"/live/u/p", "/live/u/p"}, // no trailing slash: not a stream path
      {"/livestream/u/p/1.ts", "/livestream/u/p/1.ts"},
      {"player_api.php?username=alice&password=pw&action=get_live_streams",
       "player_api.php?username=***&password=***&action=get_live_streams"},
      {"?USERNAME=Alice&Password=pw", "?USERNAME=***&Password=***"},
      {"url='http://h/?token=abc' next", "url='http://h/?token=***' next"},
      {"pass=a b user=c\"d api_key=e\tf", "pass=*** b user=***\"d api_key=***\tf"},
      {"myuser=alice superpass=x", "myuser=alice superpass=x"}, // name inside a longer word
      {"-user=alice", "-user=***"},
      {"{\"password\":\"pw\"}", "{\"password\":\"pw\"}"}, // other forms are left alone
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Redact(c.input), c.want) << c.input;
    // A second pass must leave "***" alone, so running Redact on a log that is already redacted
    // changes nothing.
    EXPECT_EQ(Redact(Redact(c.input)), c.want) << "twice: " << c.input;
  }
}

// User information before the @ becomes a single "***", and then the path and query rules apply;
// text that is not a URL still gets the query rule.
TEST(RedactURL, HidesUserInformation) {
  const Case cases[] = {
      {"http://alice:pw@h.example:8080/get.php?x=1", "http://***@h.example:8080/get.php?x=1"},
      {"https://alice@h.example/live/alice/pw/1.ts", "https://***@h.example/live/***/***/1.ts"},
      {"http://h.example/get.php?username=a&password=b",
       "http://h.example/get.php?username=***&password=***"},
      {"not a url password=x", "not a url password=***"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RedactURL(c.input), c.want) << c.input;
}

} // namespace
} // namespace zarvin
