#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>

#include "host/error.h"
#include "host/video_surface.h"
#include "linux/placement.h"
#include "linux/ui_queue.h"

typedef struct _cairo_surface cairo_surface_t;

namespace zarvin {

// The picture beneath the page. mpv draws into a plain X child window of the main
// window (its --wid). That window is redirected off-screen and takes no input; its
// contents are painted by a drawing area that lies under the transparent web view,
// so GTK blends the page's translucent parts over the moving picture.
class X11VideoSurface : public VideoSurface {
public:
  // area: the drawing area beneath the web view; toplevel: the realized main window.
  X11VideoSurface(GtkWidget* toplevel, GtkWidget* area, UiQueue& ui);
  ~X11VideoSurface() override;
  X11VideoSurface(const X11VideoSurface&) = delete;
  X11VideoSurface& operator=(const X11VideoSurface&) = delete;

  // Window thread, once the toplevel is realized.
  Error Create();

  // Any thread: each queues its work for the window thread.
  void Place(const Rect& r) override;
  void Fill() override;
  void Show() override;
  void Hide() override;
  std::uint32_t WID() override { return wid_.load(); }

  // Window thread: the main window was resized or changed its scale.
  void OnResize();
  void OnScale();
  // Destroys the X window; window thread, before the toplevel goes.
  void Close();

private:
  enum class Mode { Nothing, Placed, Fill };
  struct PageRect {
    double left = 0, top = 0, width = 0, height = 0, dpr = 0;
  };

  void apply();
  void unmap();
  void refreshPixmap();
  void freePixmap();
  void queueDraw();
  int scale() const;
  gboolean draw(cairo_t* cr);
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);

  GtkWidget* toplevel_;
  GtkWidget* area_;
  UiQueue& ui_;
  std::atomic<std::uint32_t> wid_{0};

  // Window thread only.
  void* dpy_ = nullptr; // Display*
  unsigned long win_ = 0;
  unsigned long damage_ = 0;
  unsigned long pixmap_ = 0;
  int damageEvent_ = 0;
  bool filterInstalled_ = false;
  gulong drawHandler_ = 0;
  cairo_surface_t* surface_ = nullptr;
  Mode mode_ = Mode::Nothing;
  PageRect r_;
  bool visible_ = false;
  bool mapped_ = false;
  WinRect geom_; // device pixels, relative to the toplevel's X window
};

} // namespace zarvin
