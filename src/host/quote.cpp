/*
 * Quote walks the text one UTF-8 sequence at a time with decodeRune. Quotes, backslashes and the
 * named C escapes get their backslash forms, runes that printable accepts are copied as they are,
 * and all other runes become hex escapes. A byte that does not start a valid sequence is escaped
 * alone, and the walk resumes at the next byte.
 */
#include "host/quote.h"

#include <fmt/format.h>

namespace zarvin {
namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when invalid.
size_t decodeRune(std::string_view text, size_t i, char32_t& rune) {
  auto b = static_cast<unsigned char>(text[i]);
  // The lead byte alone decides the length; a continuation byte or any other unused lead pattern
  // gives 0.
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size())
    return 0;
  if (len == 1) {
    rune = b;
    return 1;
  }
  // Keeps only the lead byte's payload bits. For "é" (C3 A9) the mask is 0x7F >> 2 = 0x1F, giving
  // 0x03, and the loop then makes (0x03 << 6) | 0x29 = 0xE9.
  rune = b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c >> 6) != 0x2)
      return 0;
    rune = (rune << 6) | (c & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, values past U+10FFFF and surrogates, so those bytes are escaped one by
  // one.
  if (rune < kMin[len] || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF))
    return 0;
  return len;
}

bool printable(char32_t r) {
  if (r < 0x20 || r == 0x7F)
    return false;
  if (r >= 0x80 && r < 0xA0)
    return false;
  if (r == 0xAD || (r >= 0x2028 && r <= 0x2029) || r == 0xFEFF)
    return false;
  return true;
}

} // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    char32_t r = 0;
    size_t len = decodeRune(text, i, r);
    if (len == 0) {
      // A lone 0xFF byte, for example, becomes \xff, and the walk moves on by one byte.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (r) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\a': out += "\\a"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\v': out += "\\v"; break;
    default:
      if (printable(r)) {
        out.append(text.substr(i, len));
      } else if (r < 0x80) {
        out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
      } else if (r < 0x10000) {
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
      } else {
        out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
      }
    }
    i += len;
  }
  out += '"';
  return out;
}

} // namespace zarvin
