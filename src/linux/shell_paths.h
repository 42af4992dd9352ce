#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zarvin {

using Getenv = std::function<std::string(std::string_view name)>;

// The environment as the process sees it.
std::string SystemGetenv(std::string_view name);

// data/ beside the executable when "portable" exists there; else zarvin under
// $XDG_DATA_HOME, or ~/.local/share. Creates nothing.
std::string DataDir(const std::string& exeDir, const Getenv& env = SystemGetenv);

// Where the single-instance lock and the mpv sockets live: zarvin under
// $XDG_RUNTIME_DIR, else the data folder.
std::string RuntimeDir(const std::string& dataDir, const Getenv& env = SystemGetenv);

// Debug mode: ZARVIN_DEBUG exactly "1".
bool DebugMode(const Getenv& env = SystemGetenv);

// True when the web engine's version (major.minor) is new enough; 0 for the major
// (an unreadable version) is let through.
bool WebEngineVersionOK(unsigned major, unsigned minor);

// "log" command text: at most 4000 bytes of the message, then "…" when it was cut.
std::string CutLogMessage(std::string message);

// Only web and mail links are opened for the page.
bool ExternalURLAllowed(std::string_view url);

// app.info's portable flag: the data folder lies under the executable's folder.
bool PathStartsWith(std::string_view path, std::string_view prefix);

// Folder of the running executable; empty when it cannot be found.
std::string ExeDir();

} // namespace zarvin
