#pragma once

#include <cstdint>

namespace zarvin {

// A page rectangle in CSS pixels; dpr 0 means the window's own scale.
struct Rect {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
  double DPR = 0;
};

// The window mpv draws into, placed under the page's video area. Every operation may be
// called from any thread and only queues its work for the window thread.
class VideoSurface {
public:
  virtual ~VideoSurface() = default;
  virtual void Place(const Rect& r) = 0;
  virtual void Fill() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // The window handle given to mpv as --wid (0: none).
  virtual std::uint32_t WID() = 0;
};

} // namespace zarvin
