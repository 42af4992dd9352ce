/*
 * Reads and writes window.json's saved rectangle and window state, and checks a saved rectangle
 * against the current monitors. It also computes the first-start rectangle and converts the page's
 * video rectangle into device pixels. LoadSavedWindow's result is the input UsableSavedRect
 * checks. DefaultWindowRect needs only the work area.
 */
#include "linux/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "host/jsonfile.h"

namespace zarvin {
namespace {

// Keys match case-insensitively and unknown keys are ignored; a key of the wrong type
// makes the whole file unusable.
bool readInt(const Json& value, int& out) {
  if (!value.is_number_integer())
    return false;
  // A whole number outside the 32-bit range, such as 3000000000, is rejected rather than
  // truncated.
  auto v = value.get<std::int64_t>();
  if (v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

// Compares byte by byte with tolower, so "LEFT" matches "Left"; strings of different length never
// match.
bool equalsFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

} // namespace

std::optional<SavedWindow> LoadSavedWindow(const std::filesystem::path& path) {
  Json doc;
  // A missing file, a failed load and a top level that is not an object all give nullopt.
  if (LoadJSON(path, doc) || !doc.is_object())
    return std::nullopt;
  SavedWindow s;
  // Keys that are absent keep their zero or false defaults. When two keys differ only in case, the
  // one met later in iteration wins.
  for (const auto& [key, value] : doc.items()) {
    bool ok = true;
    if (equalsFold(key, "Left"))
      ok = readInt(value, s.Left);
    else if (equalsFold(key, "Top"))
      ok = readInt(value, s.Top);
    else if (equalsFold(key, "Right"))
      ok = readInt(value, s.Right);
    else if (equalsFold(key, "Bottom"))
      ok = readInt(value, s.Bottom);
    else if (equalsFold(key, "Maximized"))
      ok = value.is_boolean() && (s.Maximized = value.get<bool>(), true);
    else if (equalsFold(key, "Fullscreen"))
      ok = value.is_boolean() && (s.Fullscreen = value.get<bool>(), true);
    if (!ok)
      return std::nullopt;
  }
  return s;
}

Error SaveSavedWindow(const std::filesystem::path& path, const SavedWindow& saved) {
  Json doc;
  doc["Left"] = saved.Left;
  doc["Top"] = saved.Top;
  doc["Right"] = saved.Right;
  doc["Bottom"] = saved.Bottom;
  doc["Maximized"] = saved.Maximized;
  // Fullscreen is written only when true; a file without it loads as false.
  if (saved.Fullscreen)
    doc["Fullscreen"] = true;
  return SaveJSON(path, doc);
}

std::optional<WinRect> UsableSavedRect(const std::optional<SavedWindow>& saved,
                                       const std::vector<WinRect>& monitors) {
  if (!saved)
    return std::nullopt;
  // Computed in 64 bits, since Right minus Left can exceed int, e.g. INT_MAX minus INT_MIN.
  std::int64_t width = std::int64_t(saved->Right) - saved->Left;
  std::int64_t height = std::int64_t(saved->Bottom) - saved->Top;
  if (width < 400 || height < 300 || width > std::numeric_limits<int>::max() ||
      height > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  for (const WinRect& m : monitors) {
    // Edges that only touch do not overlap: with a monitor at 0,0 of 1920x1080, a saved Left of
    // 1920 does not count.
    bool overlaps = saved->Left < std::int64_t(m.x) + m.width && saved->Right > m.x &&
                    saved->Top < std::int64_t(m.y) + m.height && saved->Bottom > m.y;
    if (overlaps)
      return WinRect{saved->Left, saved->Top, int(width), int(height)};
  }
  return std::nullopt;
}

WinRect DefaultWindowRect(const WinRect& work) {
  // Example: a 1280x720 work area gives 1177x662 (92 %, since both are under the caps), placed at
  // x+51, y+29.
  int width = std::min(1360, work.width * 92 / 100);
  int height = std::min(860, work.height * 92 / 100);
  return {work.x + (work.width - width) / 2, work.y + (work.height - height) / 2, width, height};
}

// Example at scale 1.5: left 10.3 and width 100 give edges lround(15.45)=15 and
// lround(165.45)=165, so width 150. A NaN or infinite edge becomes 0.
WinRect VideoDeviceRect(double left, double top, double width, double height, double scale) {
  // Clamped so a wild page rectangle cannot overflow the window system's coordinates.
  auto edge = [&](double v) {
    double d = v * scale;
    if (!std::isfinite(d))
      d = 0;
    return static_cast<int>(std::lround(std::clamp(d, -1e6, 1e6)));
  };
  int l = edge(left), t = edge(top), r = edge(left + width), b = edge(top + height);
  return {l, t, r - l, b - t};
}

} // namespace zarvin
