#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "host/error.h"

namespace zarvin {

// A rectangle in GTK's logical pixels.
struct WinRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WinRect&) const = default;
};

// window.json: the normal (neither maximised nor full-screen) rectangle and the state.
struct SavedWindow {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Maximized = false;
  bool Fullscreen = false;
};

// Reads window.json; nullopt when it is missing, unreadable or not a saved window.
std::optional<SavedWindow> LoadSavedWindow(const std::filesystem::path& path);
Error SaveSavedWindow(const std::filesystem::path& path, const SavedWindow& saved);

// The saved rectangle when it is big enough (400 x 300) and overlaps a monitor.
std::optional<WinRect> UsableSavedRect(const std::optional<SavedWindow>& saved,
                                       const std::vector<WinRect>& monitors);

// First start: 1360 x 860, at most 92 % of the work area each way, centred in it.
WinRect DefaultWindowRect(const WinRect& work);

// The picture's device rectangle for a page rectangle in CSS pixels: each edge is
// scaled and rounded half away from zero on its own, so neighbours never gap.
WinRect VideoDeviceRect(double left, double top, double width, double height, double scale);

} // namespace zarvin
