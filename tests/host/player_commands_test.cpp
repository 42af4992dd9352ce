#include "host/player_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/player.h"
#include "host/prefs.h"
#include "host/quote.h"

namespace zarvin {
namespace {

TEST(PrefsTest, LanguageList) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"EN ", "en,eng"},
      {"no", "no,nor,nob,nno,nb,nn"},
      {"\tDe", "de,deu,ger"},
      {"cy", "cy,cym,wel"}, // the table's last row
      {"eng", "eng"},       // an unknown 3-letter code passes
      {"xx", "xx"},
      {"", ""},
      {"english", ""},
      {"pt-BR", ""},
      {"x", ""},
      {"é", ""},
      {"e1", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(languageList(c.in), c.want) << Quote(c.in);
}

TEST(PrefsTest, PropsFromSettings) {
  struct Case {
    PlaybackPrefs prefs;
    std::map<std::string, Json> want;
  } cases[] = {
      {{},
       {{"alang", ""},
        {"cache-pause-initial", false},
        {"cache-pause-wait", 1},
        {"hwdec", "auto-safe"},
        {"slang", ""},
        {"subs-fallback", "default"}}},
      {{"cpu", "extra", "EN", "off"},
       {{"alang", "en,eng"},
        {"cache-pause-initial", true},
        {"cache-pause-wait", 5},
        {"hwdec", "no"},
        {"slang", ""},
        {"subs-fallback", "no"}}},
      {{"CPU", "Extra", "english", "OFF "}, // exact words only: "OFF " reads as a language code
       {{"alang", ""},
        {"cache-pause-initial", false},
        {"cache-pause-wait", 1},
        {"hwdec", "auto-safe"},
        {"slang", "off"},
        {"subs-fallback", "default"}}},
      {{"", "", "", "Off"},
       {{"alang", ""},
        {"cache-pause-initial", false},
        {"cache-pause-wait", 1},
        {"hwdec", "auto-safe"},
        {"slang", ""},
        {"subs-fallback", "no"}}},
      {{"", "", "fr", "ar"},
       {{"alang", "fr,fra,fre"},
        {"cache-pause-initial", false},
        {"cache-pause-wait", 1},
        {"hwdec", "auto-safe"},
        {"slang", "ar,ara"},
        {"subs-fallback", "default"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.prefs.Props(), c.want) << c.prefs.Decoder << "/" << c.prefs.SubLang;
  }
}

TEST(PrefsTest, ParseKeepsWhatItCanRead) {
  PlaybackPrefs p = ParsePrefs(R"({"decoder":"cpu","buffer":7,"audioLang":"fr","subLang":null})");
  EXPECT_EQ(p.Decoder, "cpu");
  EXPECT_EQ(p.Buffer, "");
  EXPECT_EQ(p.AudioLang, "fr");
  EXPECT_EQ(ParsePrefs("not json").Decoder, "");
  EXPECT_EQ(ParsePrefs("").Decoder, "");
}

TEST(HTTPCodeTest, FindsTheStatus) {
  struct Case {
    std::string text;
    int want;
  } cases[] = {
      {"HTTP error 404 Not Found", 404},
      {"http error 403", 403},
      {"Server returned 401 Unauthorized (authorization failed)", 401},
      {"server returned 503 service unavailable", 503},
      {"502 Bad Gateway", 502},
      {"504 gateway TIMEOUT", 504},
      {"429 Too Many Requests", 429},
      {"500 internal server error", 500},
      {"got 404 Not Found after HTTP error 500", 404}, // the first match counts
      {"x404 not found", 0},                           // no word boundary
      {"http error 40", 0},
      {"404 gone", 0},
      {"error 404", 0},
      {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(httpCode(c.text), c.want) << c.text;
}

TEST(FriendlyPlaybackErrorTest, FirstMatchingRule) {
  struct Case {
    std::string fileError, detail;
    bool live;
    std::string want;
  } cases[] = {
      {"loading failed", "HTTP error 401 Unauthorized", false,
       "Your provider did not accept the login for this stream (error 401)."},
      {"", "ffmpeg: http error 403", true,
       "Your provider refused this stream (error 403). If your screen limit is reached, stop "
       "watching "
       "on another device and try again."},
      {"", "HTTP error 404 Not Found", true, "This channel is not broadcasting right now."},
      {"", "HTTP error 404 Not Found", false,
       "This title is missing from your provider's server (error 404)."},
      {"", "HTTP error 429 Too Many Requests", false,
       "Your provider says too many screens are in use. Stop watching on another device and try "
       "again."},
      {"", "HTTP error 458", true,
       "Your provider says too many screens are in use. Stop watching on another device and try "
       "again."},
      {"Max Connections reached", "", false,
       "Your provider says too many screens are in use. Stop watching on another device and try "
       "again."},
      {"", "HTTP error 503 Service Unavailable", false,
       "Your provider's server had a problem (error 503). Try again in a moment."},
      {"", "HTTP error 500", true,
       "Your provider's server had a problem (error 500). Try again in a moment."},
      {"loading failed", "tcp: Connection timed out", false,
       "Could not connect to the stream. Check your internet connection."},
      {"", "Failed to resolve hostname example.invalid", true,
       "Could not connect to the stream. Check your internet connection."},
      {"", "Connection refused", false,
       "Could not connect to the stream. Check your internet connection."},
      {"unrecognized file format", "", false,
       "This stream is in a format the player could not read."},
      {"no video or audio streams selected", "", true,
       "This stream is in a format the player could not read."},
      {"", "", true, "This channel is not available right now."},
      {"loading failed", "", false, "This stream would not start. Try again, or pick another."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FriendlyPlaybackError(c.fileError, c.detail, c.live), c.want)
        << c.fileError << " | " << c.detail << " | live=" << c.live;
  }
}

TEST(MapTracksTest, CoverArtDroppedSubtitlesBecomeText) {
  Json list = Json::parse(R"([
    {"id":1,"type":"video","codec":"h264","selected":true,"albumart":false,"default":true},
    {"id":2,"type":"video","codec":"mjpeg","albumart":true,"selected":false},
    {"id":1,"type":"audio","lang":"eng","title":"Main","codec":"aac","demux-channel-count":6,
     "selected":true,"default":true,"forced":false,"external":false},
    {"id":1,"type":"sub","lang":"fra","forced":true,"selected":false}
  ])");
  EXPECT_EQ(mapTracks(list), Json::parse(R"([
    {"id":1,"type":"video","codec":"h264","selected":true,"default":true},
    {"id":1,"type":"audio","lang":"eng","title":"Main","codec":"aac","channels":6,"selected":true,"default":true},
    {"id":1,"type":"text","lang":"fra","selected":false,"forced":true}
  ])"));
  // The key order of each entry is part of the wire format.
  EXPECT_EQ(
      mapTracks(list)[1].dump(),
      R"({"id":1,"type":"audio","lang":"eng","title":"Main","codec":"aac","channels":6,"selected":true,"default":true})");

  for (const char* bad : {R"([{"id":"1","type":"audio"}])", R"({"id":1})", "null", R"([3])",
                          R"([{"id":1,"type":"audio","selected":"yes"}])"}) {
    EXPECT_EQ(mapTracks(Json::parse(bad)), Json::array()) << bad;
  }
}

TEST(RedactAddressesTest, UserInformationGoes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Opening http://bob:hunter2@host:80/a.ts now", "Opening http://***@host:80/a.ts now"},
      {"[ffmpeg] https://bob@host/x", "[ffmpeg] https://***@host/x"},
      {"a http://u:p@h/ b rtmp://x:y@z c", "a http://***@h/ b rtmp://***@z c"},
      {"http://host/path?mail=a@b", "http://host/path?mail=a@b"},
      {"no address here @ all", "no address here @ all"},
      {"http://", "http://"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RedactAddresses(c.in), c.want);
}

} // namespace
} // namespace zarvin
