#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>

#include "host/error.h"

namespace zarvin {

// JSON with keys kept in the order they were written: the wire formats and the
// state files depend on it.
using Json = nlohmann::ordered_json;

// Reads and decodes a whole file. On a decode error `target` is left untouched.
Error LoadJSON(const std::filesystem::path& path, Json& target);

// Writes `value` with two-space indentation and no trailing line feed, through
// path.tmp and a rename, so readers see the old file or the new one, never half.
Error SaveJSON(const std::filesystem::path& path, const Json& value);

} // namespace zarvin
