#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvin {

// The page's files, compiled into the executable: path relative to web/ ("js/app.js")
// to the file's bytes. Folders are not entries.
using AssetTree = std::map<std::string, std::span<const std::uint8_t>, std::less<>>;

// The tree generated from web/ at build time.
const AssetTree& EmbeddedAssets();

// The product icon (SVG), compiled in for the window icon.
std::string_view EmbeddedIconSVG();

// "/" + path, cleaned lexically (no empty or "." segments, ".." never climbs above the
// root), without the leading "/"; empty becomes "index.html".
std::string CleanAssetPath(std::string_view path);

// The content type for a file name, by the extension of its last segment (case-insensitive).
std::string ContentType(std::string_view path);

// The page's content security policy; proxyHostPort is "127.0.0.1:<port>".
std::string ContentSecurityPolicy(std::string_view proxyHostPort);

struct AssetResponse {
  int status = 200;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::span<const std::uint8_t> body;
};

// The answer to a request for `path` (already percent-decoded, no query) from the page.
AssetResponse ServeAsset(const AssetTree& tree, std::string_view path,
                         std::string_view proxyHostPort);

} // namespace zarvin
