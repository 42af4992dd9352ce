/*
 * Serves the page's embedded files from an AssetTree. ServeAsset normalises the requested path
 * with CleanAssetPath, looks it up, and answers 404 text or the bytes with a type from
 * ContentType. Both answers carry no-store and nosniff headers, and only index.html also gets a
 * Content-Security-Policy naming the proxy's host and port.
 */
#include "linux/assets.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zarvin {
namespace {

constexpr std::string_view kNotFound = "Not found";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Types for the few other files a page may carry; anything unknown is opaque bytes.
struct TypeEntry {
  std::string_view ext;
  std::string_view type;
};
constexpr std::array kTypes{
    TypeEntry{".html", "text/html; charset=utf-8"},
    TypeEntry{".js", "text/javascript; charset=utf-8"},
    TypeEntry{".mjs", "text/javascript; charset=utf-8"},
    TypeEntry{".css", "text/css; charset=utf-8"},
    TypeEntry{".json", "application/json"},
    TypeEntry{".png", "image/png"},
    TypeEntry{".svg", "image/svg+xml"},
    TypeEntry{".woff2", "font/woff2"},
    TypeEntry{".txt", "text/plain; charset=utf-8"},
    TypeEntry{".woff", "font/woff"},
    TypeEntry{".ico", "image/vnd.microsoft.icon"},
    TypeEntry{".jpg", "image/jpeg"},
    TypeEntry{".jpeg", "image/jpeg"},
    TypeEntry{".webp", "image/webp"},
    TypeEntry{".gif", "image/gif"},
    TypeEntry{".ttf", "font/ttf"},
    TypeEntry{".otf", "font/otf"},
    TypeEntry{".map", "application/json"},
    TypeEntry{".wasm", "application/wasm"},
};

} // namespace

std::string CleanAssetPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // The <= lets the segment after the last slash, or a path with no slash, be read. pos then
  // passes the end and stops the loop.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos)
      slash = path.size();
    std::string_view seg = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (seg.empty() || seg == ".")
      continue;
    // ".." pops one segment, and at the root it is dropped, so "/a/./b/../c.js" gives "a/c.js" and
    // "../../x" gives "x". The path can never climb above the tree.
    if (seg == "..") {
      if (!parts.empty())
        parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (std::string_view seg : parts) {
    if (!out.empty())
      out += '/';
    out += seg;
  }
  // An empty or all-slash path serves index.html.
  return out.empty() ? "index.html" : out;
}

std::string ContentType(std::string_view path) {
  // Only the last name's extension counts, compared in lower case. "app.JS" is text/javascript,
  // while "dir.v2/file" has no dot in "file" and is octet-stream.
  std::string_view name =
      path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return "application/octet-stream";
  std::string ext = lower(name.substr(dot));
  for (const auto& entry : kTypes) {
    if (entry.ext == ext)
      return std::string(entry.type);
  }
  return "application/octet-stream";
}

std::string ContentSecurityPolicy(std::string_view proxyHostPort) {
  return "default-src 'self'; "
         "script-src 'self' 'unsafe-inline'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src * data: blob:; "
         "media-src * data: blob:; "
         "font-src 'self' data:; "
         "connect-src 'self' http://" +
         std::string(proxyHostPort) +
         "; "
         "object-src 'none'; "
         "base-uri 'self'; "
         "frame-src https://www.youtube-nocookie.com https://www.youtube.com";
}

AssetResponse ServeAsset(const AssetTree& tree, std::string_view path,
                         std::string_view proxyHostPort) {
  std::string clean = CleanAssetPath(path);
  AssetResponse r;
  r.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
  // Lookup uses the cleaned path, so "/" and "" both find index.html.
  auto it = tree.find(clean);
  if (it == tree.end()) {
    r.status = 404;
    r.reason = "Not Found";
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body = {reinterpret_cast<const std::uint8_t*>(kNotFound.data()), kNotFound.size()};
    return r;
  }
  r.status = 200;
  r.reason = "OK";
  r.headers.emplace_back("Content-Type", ContentType(clean));
  // The policy is sent only with the page itself, which is the document that loads the rest.
  if (clean == "index.html") {
    r.headers.emplace_back("Content-Security-Policy", ContentSecurityPolicy(proxyHostPort));
  }
  r.body = it->second;
  return r;
}

} // namespace zarvin
