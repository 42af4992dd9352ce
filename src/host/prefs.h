#pragma once

#include <map>
#include <string>
#include <string_view>

#include "host/jsonfile.h"

namespace zarvin {

// The viewer's playback settings, as the page sends them with "player.config".
struct PlaybackPrefs {
  std::string Decoder;   // "cpu": software decoding; anything else: automatic hardware decoding
  std::string Buffer;    // "extra": a larger start-up buffer
  std::string AudioLang; // a language code or name, or empty
  std::string SubLang;   // a language code, "off", or empty

  // The mpv properties these settings make, keyed (and so ordered) by name.
  std::map<std::string, Json> Props() const;
};

// Reads what it can of the page's settings object; fields of the wrong type stay empty.
PlaybackPrefs ParsePrefs(const std::string& args);

// The language codes mpv should try for a code: "EN " gives "en,eng", "no" gives
// "no,nor,nob,nno,nb,nn"; an unknown 2- or 3-letter code passes as it is; anything else is empty.
std::string languageList(std::string_view text);

} // namespace zarvin
