// Where the main window opens, how it is saved, and full screen.
#include <gdk/gdkx.h>

#include <filesystem>

#include "linux/app.h"

namespace zarvin {
namespace {

std::filesystem::path windowFile(const App& app) {
  return std::filesystem::path(app.dataDir) / "window.json";
}

GdkMonitor* primaryMonitor(GdkDisplay* display) {
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  return m ? m : gdk_display_get_monitor(display, 0);
}

// Whether the window manager can put a window into full screen; without one (a bare X
// server, a kiosk) the shell sizes the window over the monitor itself.
bool managerDoesFullscreen(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (!GDK_IS_X11_SCREEN(screen))
    return true;
  return gdk_x11_screen_supports_net_wm_hint(
      screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

std::vector<WinRect> monitors(GdkDisplay* display) {
  std::vector<WinRect> all;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
    all.push_back({g.x, g.y, g.width, g.height});
  }
  return all;
}

} // namespace

WinRect App::initialRect() {
  GdkDisplay* display = gdk_display_get_default();
  if (auto saved = UsableSavedRect(LoadSavedWindow(windowFile(*this)), monitors(display)))
    return *saved;
  GdkRectangle work{0, 0, 1360, 860};
  if (GdkMonitor* m = primaryMonitor(display))
    gdk_monitor_get_workarea(m, &work);
  return DefaultWindowRect({work.x, work.y, work.width, work.height});
}

void App::restoreWindow() {
  // An implausible file (too small, off every monitor) restores no state either: the
  // window opens normal at its default place.
  auto saved = LoadSavedWindow(windowFile(*this));
  if (!UsableSavedRect(saved, monitors(gtk_widget_get_display(window))))
    saved.reset();
  if (saved && saved->Maximized)
    gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show(window);
  if (saved && saved->Fullscreen)
    setFullscreen(true);
}

void App::saveWindow() {
  SavedWindow s;
  s.Left = normal.x;
  s.Top = normal.y;
  s.Right = normal.x + normal.width;
  s.Bottom = normal.y + normal.height;
  GdkWindow* gw = gtk_widget_get_window(window);
  bool iconified = gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED);
  s.Maximized = maximized && !iconified;
  s.Fullscreen = fullscreen;
  if (Error err = SaveSavedWindow(windowFile(*this), s))
    log->Printf("save window: {}", err.message());
}

void App::setFullscreen(bool on) {
  if (on == fullscreen)
    return;
  GtkWindow* w = GTK_WINDOW(window);
  if (on) {
    gtk_window_deiconify(w);
    fullscreen = true; // set first: the resize that follows is not a normal rectangle
    if (managerDoesFullscreen(window)) {
      gtk_window_fullscreen(w);
    } else {
      emulateFull = true;
      int x, y, width, height;
      gtk_window_get_position(w, &x, &y);
      gtk_window_get_size(w, &width, &height);
      beforeFull = {x, y, width, height};
      GdkRectangle g{0, 0, 0, 0};
      GdkDisplay* display = gtk_widget_get_display(window);
      GdkMonitor* m =
          gtk_widget_get_window(window)
              ? gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window))
              : primaryMonitor(display);
      if (m)
        gdk_monitor_get_geometry(m, &g);
      gtk_window_set_decorated(w, FALSE);
      gtk_window_move(w, g.x, g.y);
      gtk_window_resize(w, g.width, g.height);
      gtk_window_present(w);
    }
  } else {
    if (emulateFull) {
      emulateFull = false;
      gtk_window_set_decorated(w, TRUE);
      gtk_window_move(w, beforeFull.x, beforeFull.y);
      gtk_window_resize(w, beforeFull.width, beforeFull.height);
    } else {
      gtk_window_unfullscreen(w);
    }
    fullscreen = false;
  }
  log->Printf("window: full screen {}", on);
  if (bridge)
    bridge->Emit("window.fullscreen", Json{{"on", on}});
}

} // namespace zarvin
