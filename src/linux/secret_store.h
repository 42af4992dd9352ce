#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/bridge.h"
#include "host/error.h"

namespace zarvin {

// Protects short secrets (the provider password, the viewer's TMDB key) for the
// current user. Texts are sealed with AES-256-GCM under a per-user key kept in the
// desktop's Secret Service when one is running, otherwise in a 0600 key file in the
// data folder. A sealed text names the key it needs, so values stay readable when
// the Secret Service comes and goes between runs.
class SecretStore {
public:
  using Key = std::array<unsigned char, 32>;
  static constexpr std::string_view kPrefix = "zs1:";

  // useKeyring: try the Secret Service (only when a session bus is there).
  SecretStore(std::filesystem::path keyFile, bool useKeyring);

  Result<std::string> Protect(std::string_view text);
  Result<std::string> Unprotect(std::string_view value);

  // True when the process has a session bus to reach a Secret Service on.
  static bool SessionBusAvailable();

private:
  Result<Key> fileKey();
  Result<Key> keyringKey();

  std::mutex mu_;
  const std::filesystem::path keyFile_;
  const bool useKeyring_;
  std::optional<Key> fileKey_;
  std::optional<Key> keyringKey_;
};

// secret.protect {text} -> {value}; secret.unprotect {value} -> {text}.
void RegisterSecretCommands(Bridge& bridge, SecretStore& store);

} // namespace zarvin
