#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/jsonfile.h"

namespace zarvin {

// One audio, video or subtitle ("text") track as the page sees it.
struct Track {
  std::int64_t ID = 0;
  std::string Type;
  std::string Lang;
  std::string Title;
  std::string Codec;
  std::int64_t Channels = 0;
  bool Selected = false;
  bool Default = false;
  bool Forced = false;

  // Empty texts, a zero channel count and false flags (but "selected") are left out.
  Json ToJSON() const;
};

// mpv's "track-list" as the page's list of tracks: cover pictures dropped, "sub" becomes
// "text". A value that does not decode gives an empty list.
Json mapTracks(const Json& data);

// The HTTP status an error text names ("HTTP error 404", "403 Forbidden"), or 0.
int httpCode(std::string_view text);

// A sentence for the viewer explaining why a stream failed.
std::string FriendlyPlaybackError(std::string_view fileError, std::string_view detail, bool live);

} // namespace zarvin
