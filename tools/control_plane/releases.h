#pragma once

#include "tools/control_plane/release_signing_key.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orbiq::control_plane {

// What the release manifest says, as /__dev/release switches it.
enum class ManifestKind {
  valid,
  expired,        // expired an hour ago
  wrongPlatform,  // "android"
  rollback,       // version 2.0.1: newer than the client, older than the usual release
  badUrl,         // the installer on a host outside the brand hosts
  none,           // 404: no release published
};

// How the installer answers a "Range" request.
enum class RangeAnswer {
  honour,    // 206 from the asked offset
  ignore,    // 200 with the whole file
  fromZero,  // 206, but from offset 0
};

// Whether the installer is served gzip-encoded, as a server with a
// precompressed copy does: ranges then count bytes of the encoded file.
enum class InstallerEncoding {
  identity,
  gzipWhenAccepted,  // when "Accept-Encoding" names gzip
  gzipAlways,        // whatever the client asks
};

struct ReleaseSettings {
  // Nothing published until a test or a person asks: a client's first update check finds no release.
  ManifestKind manifest = ManifestKind::none;
  std::string version = "2.1.0";
  std::optional<std::string> minSupported;
  std::string notes = "修复了一些问题。";
  // Announced instead of the installer's own digest and size.
  std::optional<std::string> publishedSha256;
  std::optional<std::uint64_t> publishedSize;
  RangeAnswer range = RangeAnswer::honour;
  InstallerEncoding encoding = InstallerEncoding::identity;
  // This many installer transfers end half-way, then they complete again.
  int cutTransfers = 0;
};

// The release the control plane publishes: a manifest signed with the
// development release key, and the installer it points at (by default the
// stand-in installer program). Thread-safe through the mutex.
struct Releases {
  explicit Releases(const std::filesystem::path& stateFolder);

  // Back to the stand-in installer and the default settings; the key stays.
  void reset();

  std::mutex mutex;
  ReleaseSigningKey key;
  std::shared_ptr<const std::string> installer;
  ReleaseSettings settings;
};

// The stand-in installer's bytes (a placeholder text when it was not built).
std::shared_ptr<const std::string> defaultInstaller();

// /__dev/release: any of {"manifest", "version", "min_supported", "notes",
// "published_sha256", "published_size", "range", "encoding", "cut_transfers",
// "installer_base64", "installer_size"} (all or none; std::invalid_argument
// otherwise). Answers the settings with the installer's "size" and "sha256"
// and the key's "key_id" and "public_key".
nlohmann::json changeReleaseSettings(Releases& releases, const nlohmann::json& update);
nlohmann::json releaseSettingsJson(const Releases& releases);

}  // namespace orbiq::control_plane
