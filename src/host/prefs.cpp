/*
 * Turns the page's playback settings into mpv properties. ParsePrefs reads the settings JSON into
 * a PlaybackPrefs, and Props maps each choice to a property value. Props uses languageList to
 * widen one language code into the comma-separated codes mpv should try.
 */
#include "host/prefs.h"

#include <array>
#include <cctype>

namespace zarvin {
namespace {

// Two-letter code first, then the three-letter codes (bibliographic and old ones too).
constexpr std::array<std::string_view, 50> kLanguages = {
    "en eng",
    "fr fra fre",
    "de deu ger",
    "es spa",
    "it ita",
    "pt por",
    "nl nld dut",
    "pl pol",
    "tr tur",
    "ar ara",
    "hi hin",
    "ur urd",
    "pa pan",
    "ru rus",
    "ro ron rum",
    "el ell gre",
    "sv swe",
    "da dan",
    "no nor nob nno nb nn",
    "fi fin",
    "sq sqi alb",
    "hr hrv",
    "sr srp",
    "bg bul",
    "hu hun",
    "cs ces cze",
    "zh zho chi",
    "ja jpn",
    "ko kor",
    "fa fas per",
    "he heb iw",
    "ta tam",
    "bn ben",
    "so som",
    "ku kur ckb kmr",
    "bs bos",
    "et est",
    "gu guj",
    "id ind in",
    "ga gle",
    "lv lav",
    "lt lit",
    "mk mkd mac",
    "ms msa may",
    "sk slk slo",
    "sl slv",
    "th tha",
    "uk ukr",
    "vi vie",
    "cy cym wel",
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips the six standard whitespace characters from both ends; an empty or all-space text gives
// an empty view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos)
    return {};
  size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

} // namespace

std::string languageList(std::string_view text) {
  std::string code = lower(trim(text));
  if (code.empty())
    return {};
  // Only a row's first, two-letter code is matched. "eng" or "fre" therefore fall through to the
  // letters check and come back unchanged, not widened.
  for (std::string_view row : kLanguages) {
    if (row.substr(0, row.find(' ')) != code)
      continue;
    std::string list(row);
    for (char& c : list) {
      if (c == ' ')
        c = ',';
    }
    return list;
  }
  // Unknown codes pass only as two or three ASCII letters after lowering: "xx" passes, while
  // "english" or "e1" give an empty list.
  if (code.size() != 2 && code.size() != 3)
    return {};
  for (char c : code) {
    if (c < 'a' || c > 'z')
      return {};
  }
  return code;
}

std::map<std::string, Json> PlaybackPrefs::Props() const {
  const bool extra = Buffer == "extra";
  // "off" in any case empties slang and sets subs-fallback to "no"; any other value, empty
  // included, keeps the "default" fallback.
  const bool subsOff = lower(SubLang) == "off";
  return {
      {"hwdec", Decoder == "cpu" ? "no" : "auto-safe"},
      {"cache-pause-initial", extra},
      {"cache-pause-wait", extra ? 5 : 1},
      {"alang", languageList(AudioLang)},
      {"slang", subsOff ? std::string() : languageList(SubLang)},
      {"subs-fallback", subsOff ? "no" : "default"},
  };
}

PlaybackPrefs ParsePrefs(const std::string& args) {
  PlaybackPrefs prefs;
  // Text that does not parse, or is not an object, leaves every field empty. Props then gives
  // auto-safe decoding and the normal buffer.
  Json obj = Json::parse(args, nullptr, /*allow_exceptions=*/false);
  if (obj.is_discarded() || !obj.is_object())
    return prefs;
  auto text = [&](const char* key, std::string& out) {
    if (auto it = obj.find(key); it != obj.end() && it->is_string())
      out = it->get<std::string>();
  };
  text("decoder", prefs.Decoder);
  text("buffer", prefs.Buffer);
  text("audioLang", prefs.AudioLang);
  text("subLang", prefs.SubLang);
  return prefs;
}

} // namespace zarvin
