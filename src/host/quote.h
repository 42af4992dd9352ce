#pragma once

#include <string>
#include <string_view>

namespace zarvin {

// A text in double quotes with backslash escapes, as Go's %q writes it:
// printable UTF-8 stays as it is, control characters and invalid bytes are escaped.
std::string Quote(std::string_view text);

} // namespace zarvin
