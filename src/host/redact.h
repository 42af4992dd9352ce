#pragma once

#include <string>
#include <string_view>

namespace zarvin {

// Replaces the credentials of provider stream paths (/live/USER/PASS/...) and of
// query or form parameters such as password=... by "***". Idempotent.
std::string Redact(std::string_view text);

// Like Redact, and also replaces a URL's user information by "***".
std::string RedactURL(std::string_view text);

} // namespace zarvin
