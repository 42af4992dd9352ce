#include "host/mpvargs.h"

#include "host/version.h"

namespace zarvin {

std::vector<std::string> MPVArgs(std::uint32_t wid, std::string_view logFile,
                                 std::string_view userAgent, std::string_view hwdec,
                                 const std::vector<std::string>& extra) {
  std::vector<std::string> args = {
      "--no-config",
      "--idle=yes",
      "--force-window=no",
      "--terminal=no",
      "--msg-level=all=info",
      "--osc=no",
      "--osd-level=0",
      "--osd-bar=no",
      "--osd-on-seek=no",
      "--input-default-bindings=no",
      "--input-vo-keyboard=no",
      "--input-cursor=no",
      "--cursor-autohide=no",
      "--load-scripts=no",
      "--load-auto-profiles=no",
      "--load-stats-overlay=no",
      "--ytdl=no",
      "--keep-open=no",
      "--audio-display=no",
      "--sub-auto=no",
      "--keepaspect=yes",
      "--hwdec=" + std::string(hwdec.empty() ? "auto-safe" : hwdec),
      "--volume-max=150",
      "--hr-seek=yes",
      "--user-agent=" + std::string(userAgent.empty() ? kDefaultUserAgent : userAgent),
      "--network-timeout=30",
      "--stream-lavf-o=reconnect=1,reconnect_streamed=1,reconnect_delay_max=8",
      "--cache=yes",
      "--demuxer-max-bytes=192MiB",
      "--demuxer-max-back-bytes=64MiB",
  };
  if (!logFile.empty())
    args.push_back("--log-file=" + std::string(logFile));
  if (wid != 0)
    args.push_back("--wid=" + std::to_string(wid));
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

} // namespace zarvin
