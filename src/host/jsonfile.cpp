/*
 * Reads and writes whole JSON files, turning each failure into an Error that names the step and
 * the path. Saving goes through a sibling .tmp file that is fully written and closed before it is
 * renamed over the target.
 */
#include "host/jsonfile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zarvin {
namespace {

// Reads errno, so it must be called straight after the call that failed.
Error systemError(std::string_view what, const std::filesystem::path& path) {
  return Error::Failed(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

} // namespace

Error LoadJSON(const std::filesystem::path& path, Json& target) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return systemError("open", path);
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad())
    return systemError("read", path);
  // Parsing without exceptions marks bad text as discarded, so `target` is assigned only after a
  // clean decode.
  Json decoded = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (decoded.is_discarded())
    return Error::Failed("decode " + path.string() + ": not valid JSON");
  target = std::move(decoded);
  return {};
}

Error SaveJSON(const std::filesystem::path& path, const Json& value) {
  std::string text;
  try {
    text = value.dump(2);
  } catch (const Json::exception& e) {
    return Error::Failed(std::string("encode: ") + e.what());
  }
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
      return Error::Failed("create " + path.parent_path().string() + ": " + ec.message());
  }
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    // The inner scope closes the stream before the rename, so the renamed file holds every written
    // byte.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out)
      return systemError("create", tmp);
    out << text;
    out.flush();
    if (!out)
      return systemError("write", tmp);
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec)
    return Error::Failed("rename " + tmp.string() + ": " + ec.message());
  return {};
}

} // namespace zarvin
