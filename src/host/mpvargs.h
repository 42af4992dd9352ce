#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarvin {

// mpv's command line: the fixed options the host relies on, then the optional ones.
// wid 0 means no window; empty logFile, userAgent or hwdec mean "not given".
std::vector<std::string> MPVArgs(std::uint32_t wid, std::string_view logFile,
                                 std::string_view userAgent, std::string_view hwdec,
                                 const std::vector<std::string>& extra);

} // namespace zarvin
