#pragma once

#include <string_view>

namespace zarvin {

// Fixed when the executable is built.
extern const std::string_view kVersion;
extern const std::string_view kBuildStamp;

// Shared by mpv's command line and the proxy's outgoing requests.
inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Zarvin/1.0";

} // namespace zarvin
