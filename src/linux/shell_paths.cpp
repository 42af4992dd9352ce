/*
 * Works out where the shell keeps its data and runtime files, from the executable's folder and the
 * environment, and holds small checks the shell applies to engine versions, log text, links and
 * paths. Each folder function takes a Getenv, so any environment lookup can be supplied;
 * SystemGetenv reads the real one.
 */
#include "linux/shell_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zarvin {

namespace fs = std::filesystem;

std::string SystemGetenv(std::string_view name) {
  // std::getenv needs a terminated string, so the view is copied. An unset variable comes back
  // empty, the same as one set to nothing.
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

std::string DataDir(const std::string& exeDir, const Getenv& env) {
  std::error_code ec;
  // The marker is only tested for existence, so a file or a folder named portable both count. An
  // error from the check counts as absent.
  if (!exeDir.empty() && fs::exists(fs::path(exeDir) / "portable", ec)) {
    return (fs::path(exeDir) / "data").string();
  }
  // Relative values are invalid by the XDG rules and are ignored.
  std::string xdg = env("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/')
    return (fs::path(xdg) / "zarvin").string();
  std::string home = env("HOME");
  if (home.empty())
    home = fs::temp_directory_path(ec).string();
  return (fs::path(home) / ".local" / "share" / "zarvin").string();
}

std::string RuntimeDir(const std::string& dataDir, const Getenv& env) {
  std::string xdg = env("XDG_RUNTIME_DIR");
  if (!xdg.empty() && xdg.front() == '/')
    return (fs::path(xdg) / "zarvin").string();
  return dataDir;
}

bool DebugMode(const Getenv& env) {
  return env("ZARVIN_DEBUG") == "1";
}

bool WebEngineVersionOK(unsigned major, unsigned minor) {
  if (major == 0)
    return true;
  // Example: 2.38 is refused, while 2.40 and 3.0 pass.
  return major > 2 || (major == 2 && minor >= 40);
}

std::string CutLogMessage(std::string message) {
  constexpr size_t kMax = 4000;
  if (message.size() <= kMax)
    return message;
  // The cut is by bytes, not characters: a 4100-byte message keeps its first 4000 bytes and gains
  // the three-byte ellipsis, 4003 bytes in all.
  message.resize(kMax);
  return message + "\u2026";
}

bool ExternalURLAllowed(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://") || url.starts_with("mailto:");
}

bool PathStartsWith(std::string_view path, std::string_view prefix) {
  // An empty prefix never matches, even though every string starts with it.
  return !prefix.empty() && path.starts_with(prefix);
}

std::string ExeDir() {
  std::error_code ec;
  // /proc/self/exe links to the running binary; any error reading it yields the empty string.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec)
    return "";
  return exe.parent_path().string();
}

} // namespace zarvin
