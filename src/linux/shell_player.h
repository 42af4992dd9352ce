#pragma once

#include "host/error.h"

namespace zarvin {

struct App;

// The shell's wiring of the proxy and the playback engine, in start-up order.
Error StartProxy(App& app);
void CloseProxy(App& app);
Error CreatePlayer(App& app);
void GivePlayerLog(App& app);
void RegisterPlayerCommands(App& app);
void PrewarmPlayer(App& app);
// Asks mpv to quit and waits as the player does (killed after 1.5 s).
void QuitPlayer(App& app);

} // namespace zarvin
