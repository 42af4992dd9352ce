/*
 * Builds and drives an off-screen X child window for mpv and copies its contents into a GTK
 * drawing area. Create makes the window, redirects it, strips its input shape, watches it for
 * damage, and installs an X event filter and a draw handler. Place, Fill, Show and Hide only post
 * to the UiQueue; on the window thread, apply works out the device-pixel geometry and moves and
 * maps the window. The filter keeps a Composite pixmap of the window current on map, configure and
 * damage, and draw paints that pixmap at geom_ divided by the scale.
 */
#include "linux/video_surface_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>

namespace zarvin {
namespace {

Display* xdisplay(void* dpy) {
  return static_cast<Display*>(dpy);
}

// Every X call here runs inside a trap: an X error on GDK's connection would
// otherwise end the process, and a vanished window is not worth that.
struct XTrap {
  GdkDisplay* display;
  // Push and pop come in pairs per scope. pop_ignored discards any error raised inside, so
  // failures go unreported.
  explicit XTrap(GdkDisplay* d) : display(d) { gdk_x11_display_error_trap_push(display); }
  ~XTrap() { gdk_x11_display_error_trap_pop_ignored(display); }
};

} // namespace

X11VideoSurface::X11VideoSurface(GtkWidget* toplevel, GtkWidget* area, UiQueue& ui)
    : toplevel_(toplevel), area_(area), ui_(ui) {}

X11VideoSurface::~X11VideoSurface() {
  Close();
}

Error X11VideoSurface::Create() {
  GdkWindow* top = gtk_widget_get_window(toplevel_);
  if (!top || !GDK_IS_X11_WINDOW(top))
    return Error::Failed("the video surface needs an X11 window");
  GdkDisplay* gdisplay = gdk_window_get_display(top);
  Display* dpy = gdk_x11_display_get_xdisplay(gdisplay);
  int compositeEvent, compositeError, damageError, shapeEvent, shapeError;
  // damageEvent_ is kept because Damage events arrive numbered from this base; the other values
  // only satisfy the query calls.
  if (!XCompositeQueryExtension(dpy, &compositeEvent, &compositeError) ||
      !XDamageQueryExtension(dpy, &damageEvent_, &damageError) ||
      !XShapeQueryExtension(dpy, &shapeEvent, &shapeError)) {
    return Error::Failed("the X server lacks the Composite, Damage or Shape extension");
  }
  // dpy_ is set only after all three extensions are found. A failed Create therefore leaves win_
  // zero, and later calls return early.
  dpy_ = dpy;
  XTrap trap(gdisplay);
  Window parent = GDK_WINDOW_XID(top);
  // The window starts at 1x1 in the corner; apply gives it its real size before it is first
  // mapped.
  win_ = XCreateSimpleWindow(dpy, parent, 0, 0, 1, 1, 0, BlackPixel(dpy, DefaultScreen(dpy)),
                             BlackPixel(dpy, DefaultScreen(dpy)));
  if (!win_)
    return Error::Failed("create video window");
  // Drawn by us, not by the server: it neither shows over the page nor clips it.
  XCompositeRedirectWindow(dpy, win_, CompositeRedirectManual);
  // An empty input shape: the pointer falls through to the page above.
  XShapeCombineRectangles(dpy, win_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  // NonEmpty reports once and then waits until the damage is subtracted, which the filter does on
  // each notify.
  damage_ = XDamageCreate(dpy, win_, XDamageReportNonEmpty);
  // StructureNotifyMask brings the Map, Unmap and Configure events that the filter turns into
  // pixmap refreshes.
  XSelectInput(dpy, win_, StructureNotifyMask);
  XFlush(dpy);
  // wid_ is atomic because WID may be read from other threads, e.g. when the player is made.
  wid_ = static_cast<std::uint32_t>(win_);

  // A null window installs the filter for every GDK window, so X events reach filter before GDK
  // handles them. Close removes it with the same arguments.
  gdk_window_add_filter(nullptr, &X11VideoSurface::filter, this);
  filterInstalled_ = true;
  drawHandler_ = g_signal_connect(
      area_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) -> gboolean {
        return static_cast<X11VideoSurface*>(self)->draw(cr);
      }),
      this);
  return {};
}

void X11VideoSurface::Place(const Rect& rect) {
  // The rect is copied by value into the task, so the caller's Rect need not outlive the call. The
  // task keeps this, so the surface must outlive any queued task.
  ui_.Post([this, r = PageRect{rect.Left, rect.Top, rect.Width, rect.Height, rect.DPR}] {
    mode_ = Mode::Placed;
    r_ = r;
    apply();
  });
}

void X11VideoSurface::Fill() {
  ui_.Post([this] {
    mode_ = Mode::Fill;
    apply();
  });
}

void X11VideoSurface::Show() {
  ui_.Post([this] {
    visible_ = true;
    apply();
  });
}

void X11VideoSurface::Hide() {
  ui_.Post([this] {
    visible_ = false;
    // Hide also clears the mode, so a later Show alone draws nothing until Place or Fill comes
    // again.
    mode_ = Mode::Nothing;
    unmap();
  });
}

int X11VideoSurface::scale() const {
  int s = gtk_widget_get_scale_factor(toplevel_);
  // A zero or negative factor counts as 1, so the divisions by the scale never divide by zero.
  return s > 0 ? s : 1;
}

void X11VideoSurface::OnResize() {
  if (visible_ && mode_ == Mode::Fill)
    apply();
}

void X11VideoSurface::OnScale() {
  // A placed rect takes the new window scale as its DPR, replacing the one the page sent.
  if (mode_ == Mode::Placed)
    r_.dpr = scale();
  apply();
}

void X11VideoSurface::apply() {
  // Nothing is done while hidden, with no mode, or before Create has made the window.
  if (!visible_ || mode_ == Mode::Nothing || !win_)
    return;
  int s = scale();
  int ox = 0, oy = 0;
  gtk_widget_translate_coordinates(area_, toplevel_, 0, 0, &ox, &oy);
  WinRect g;
  if (mode_ == Mode::Fill) {
    GtkAllocation a;
    gtk_widget_get_allocation(area_, &a);
    // Fill covers the whole area: an 800x450 allocation at scale 2 becomes 1600x900 device pixels.
    g = {0, 0, a.width * s, a.height * s};
  } else {
    double dpr = r_.dpr > 0 ? r_.dpr : s;
    g = VideoDeviceRect(r_.left, r_.top, r_.width, r_.height, dpr);
  }
  // The offsets are in logical pixels from the area to the toplevel, so they are scaled before
  // being added to device coordinates.
  g.x += ox * s;
  g.y += oy * s;
  // A rect with no area unmaps the window instead of handing X a zero size, which X rejects.
  if (g.width < 1 || g.height < 1) {
    unmap();
    return;
  }
  XTrap trap(gdk_display_get_default());
  Display* dpy = xdisplay(dpy_);
  // queueDraw reads geom_, so this call must come before geom_ takes the new value.
  queueDraw(); // where the picture was
  // Moving only on a change spares a ConfigureNotify, and with it a pixmap refresh, for each
  // repeated identical placement.
  if (!(g == geom_))
    XMoveResizeWindow(dpy, win_, g.x, g.y, g.width, g.height);
  geom_ = g;
  if (!mapped_) {
    XMapWindow(dpy, win_);
    mapped_ = true;
  }
  XFlush(dpy);
  queueDraw(); // where it is now
}

void X11VideoSurface::unmap() {
  if (!win_ || !mapped_)
    return;
  XTrap trap(gdk_display_get_default());
  XUnmapWindow(xdisplay(dpy_), win_);
  XFlush(xdisplay(dpy_));
  mapped_ = false;
  // An unmapped window has no pixmap to name, so the copy is dropped and the area repainted
  // without it.
  freePixmap();
  queueDraw();
}

void X11VideoSurface::freePixmap() {
  if (surface_) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }
  if (pixmap_) {
    XTrap trap(gdk_display_get_default());
    XFreePixmap(xdisplay(dpy_), pixmap_);
    pixmap_ = 0;
  }
}

void X11VideoSurface::refreshPixmap() {
  // The old pixmap is dropped first on every call, since a resized window needs a new one.
  freePixmap();
  if (!mapped_)
    return;
  Display* dpy = xdisplay(dpy_);
  GdkDisplay* gdisplay = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdisplay);
  XWindowAttributes attrs;
  Status ok = XGetWindowAttributes(dpy, win_, &attrs);
  // A pixmap is named only for a viewable window.
  Pixmap pixmap = ok && attrs.map_state == IsViewable ? XCompositeNameWindowPixmap(dpy, win_) : 0;
  // XSync makes any X error from the calls above arrive before the trap is popped, so failed sees
  // it.
  XSync(dpy, False);
  bool failed = gdk_x11_display_error_trap_pop(gdisplay) != 0;
  if (!ok || !pixmap || failed)
    return;
  pixmap_ = pixmap;
  surface_ = cairo_xlib_surface_create(dpy, pixmap, attrs.visual, attrs.width, attrs.height);
  int s = scale();
  // The pixmap is in device pixels; the device scale makes one cairo unit one logical pixel in
  // draw.
  cairo_surface_set_device_scale(surface_, s, s);
  queueDraw();
}

void X11VideoSurface::queueDraw() {
  if (geom_.width <= 0 || geom_.height <= 0)
    return;
  int s = scale();
  int ox = 0, oy = 0;
  gtk_widget_translate_coordinates(area_, toplevel_, 0, 0, &ox, &oy);
  // The region grows by one logical pixel on every side to cover rounding from the integer
  // division; e.g. a geom_ 101 px wide at scale 2 gives a width of 50 + 2.
  gtk_widget_queue_draw_area(area_, geom_.x / s - ox - 1, geom_.y / s - oy - 1, geom_.width / s + 2,
                             geom_.height / s + 2);
}

gboolean X11VideoSurface::draw(cairo_t* cr) {
  if (!surface_ || !mapped_)
    return FALSE;
  int s = scale();
  int ox = 0, oy = 0;
  gtk_widget_translate_coordinates(area_, toplevel_, 0, 0, &ox, &oy);
  double x = double(geom_.x) / s - ox, y = double(geom_.y) / s - oy;
  cairo_save(cr);
  // SOURCE replaces the area's pixels with the video's instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, surface_, x, y);
  cairo_rectangle(cr, x, y, double(geom_.width) / s, double(geom_.height) / s);
  cairo_fill(cr);
  cairo_restore(cr);
  // FALSE lets the rest of the draw chain run after the picture.
  return FALSE;
}

GdkFilterReturn X11VideoSurface::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11VideoSurface*>(data);
  auto* ev = static_cast<XEvent*>(xevent);
  if (!self->win_)
    return GDK_FILTER_CONTINUE;
  // Damage events carry the extension's event base rather than a fixed type, hence the sum.
  if (ev->type == self->damageEvent_ + XDamageNotify) {
    auto* d = reinterpret_cast<XDamageNotifyEvent*>(ev);
    if (d->damage != self->damage_)
      return GDK_FILTER_CONTINUE;
    XTrap trap(gdk_display_get_default());
    XDamageSubtract(xdisplay(self->dpy_), self->damage_, None, None);
    // The surface is missing when an earlier refresh found the window not yet viewable; damage
    // tries again.
    if (!self->surface_)
      self->refreshPixmap();
    self->queueDraw();
    // Handled events are removed so that GDK does not process events for an X window it does not
    // know.
    return GDK_FILTER_REMOVE;
  }
  if (ev->xany.window != self->win_)
    return GDK_FILTER_CONTINUE;
  switch (ev->type) {
  case MapNotify:
  // Map and Configure both leave the pixmap stale: either none existed yet, or the size changed.
  case ConfigureNotify: self->refreshPixmap(); return GDK_FILTER_REMOVE;
  case UnmapNotify: self->freePixmap(); return GDK_FILTER_REMOVE;
  default: return GDK_FILTER_CONTINUE;
  }
}

void X11VideoSurface::Close() {
  if (filterInstalled_) {
    // The filter and the draw handler go first, so no callback reaches the window during teardown.
    gdk_window_remove_filter(nullptr, &X11VideoSurface::filter, this);
    filterInstalled_ = false;
  }
  if (drawHandler_) {
    g_signal_handler_disconnect(area_, drawHandler_);
    drawHandler_ = 0;
  }
  freePixmap();
  if (win_) {
    XTrap trap(gdk_display_get_default());
    Display* dpy = xdisplay(dpy_);
    if (damage_)
      XDamageDestroy(dpy, damage_);
    XDestroyWindow(dpy, win_);
    XFlush(dpy);
    win_ = 0;
    damage_ = 0;
  }
}

} // namespace zarvin
