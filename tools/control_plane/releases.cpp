#include "tools/control_plane/releases.h"

#include "tools/control_plane/json_members.h"
#include "tools/control_plane/state_folder.h"

#include "common/base64.h"
#include "common/sha256.h"

#include <array>
#include <string_view>

namespace orbiq::control_plane {

namespace {

// Large enough for throughput figures, small enough to hold in memory twice.
constexpr long long largestInstaller = 512LL << 20;

constexpr std::array<std::pair<ManifestKind, std::string_view>, 6> manifestKinds{{
    {ManifestKind::valid, "valid"},
    {ManifestKind::expired, "expired"},
    {ManifestKind::wrongPlatform, "wrong_platform"},
    {ManifestKind::rollback, "rollback"},
    {ManifestKind::badUrl, "bad_url"},
    {ManifestKind::none, "none"},
}};

constexpr std::array<std::pair<RangeAnswer, std::string_view>, 3> rangeAnswers{{
    {RangeAnswer::honour, "honour"},
    {RangeAnswer::ignore, "ignore"},
    {RangeAnswer::fromZero, "from_zero"},
}};

constexpr std::array<std::pair<InstallerEncoding, std::string_view>, 3> installerEncodings{{
    {InstallerEncoding::identity, "identity"},
    {InstallerEncoding::gzipWhenAccepted, "gzip_when_accepted"},
    {InstallerEncoding::gzipAlways, "gzip_always"},
}};

template <typename Value, std::size_t count>
Value namedValue(const std::array<std::pair<Value, std::string_view>, count>& names, const nlohmann::json& update,
                 const char* member) {
  const std::string text = textMember(update, member);
  for (const auto& [value, name] : names) {
    if (name == text) return value;
  }
  refuse(std::string(member) + " is not one of the known values");
}

template <typename Value, std::size_t count>
std::string_view nameOf(const std::array<std::pair<Value, std::string_view>, count>& names, Value value) {
  for (const auto& [candidate, name] : names) {
    if (candidate == value) return name;
  }
  return "";
}

// Text, or null for none.
std::optional<std::string> optionalText(const nlohmann::json& update, const char* member) {
  if (update.at(member).is_null()) return std::nullopt;
  return textMember(update, member);
}

// Bytes that do not compress, the same every time.
std::string fillerInstaller(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<char>(state & 0xFF);
  }
  return bytes;
}

}  // namespace

std::shared_ptr<const std::string> defaultInstaller() {
#ifdef ORBIQ_STAND_IN_INSTALLER
  if (std::optional<std::string> program = readFileIfPresent(ORBIQ_STAND_IN_INSTALLER)) {
    return std::make_shared<const std::string>(std::move(*program));
  }
#endif
  return std::make_shared<const std::string>("the stand-in installer was not built\n");
}

Releases::Releases(const std::filesystem::path& stateFolder)
    : key(ReleaseSigningKey::loadOrCreate(stateFolder)), installer(defaultInstaller()) {}

void Releases::reset() {
  std::lock_guard lock(mutex);
  installer = defaultInstaller();
  settings = ReleaseSettings{};
}

nlohmann::json releaseSettingsJson(const Releases& releases) {
  const ReleaseSettings& settings = releases.settings;
  nlohmann::json json{{"manifest", nameOf(manifestKinds, settings.manifest)},
                      {"version", settings.version},
                      {"min_supported", nullptr},
                      {"notes", settings.notes},
                      {"published_sha256", nullptr},
                      {"published_size", nullptr},
                      {"range", nameOf(rangeAnswers, settings.range)},
                      {"encoding", nameOf(installerEncodings, settings.encoding)},
                      {"cut_transfers", settings.cutTransfers},
                      {"size", releases.installer->size()},
                      {"sha256", sha256Hex(*releases.installer)},
                      {"key_id", releases.key.keyId()},
                      {"public_key", releases.key.publicKeyBase64()}};
  if (settings.minSupported) json["min_supported"] = *settings.minSupported;
  if (settings.publishedSha256) json["published_sha256"] = *settings.publishedSha256;
  if (settings.publishedSize) json["published_size"] = *settings.publishedSize;
  return json;
}

nlohmann::json changeReleaseSettings(Releases& releases, const nlohmann::json& update) {
  static constexpr std::string_view known[] = {
      "manifest",       "version", "min_supported", "notes",          "published_sha256", "published_size",
      "range",          "encoding", "cut_transfers", "installer_base64", "installer_size"};
  refuseUnknownMembers(update, "the body", known);
  if (update.contains("installer_base64") && update.contains("installer_size")) {
    refuse("installer_base64 and installer_size exclude each other");
  }
  // Everything is read before anything changes: all or none.
  ReleaseSettings settings = releases.settings;
  std::shared_ptr<const std::string> installer = releases.installer;
  if (update.contains("manifest")) settings.manifest = namedValue(manifestKinds, update, "manifest");
  if (update.contains("version")) settings.version = textMember(update, "version");
  if (update.contains("min_supported")) settings.minSupported = optionalText(update, "min_supported");
  if (update.contains("notes")) settings.notes = textMember(update, "notes");
  if (update.contains("published_sha256")) settings.publishedSha256 = optionalText(update, "published_sha256");
  if (update.contains("published_size")) {
    settings.publishedSize = update.at("published_size").is_null()
                                 ? std::nullopt
                                 : std::optional<std::uint64_t>(static_cast<std::uint64_t>(
                                       integerMember(update, "published_size", 1, largestInstaller)));
  }
  if (update.contains("range")) settings.range = namedValue(rangeAnswers, update, "range");
  if (update.contains("encoding")) settings.encoding = namedValue(installerEncodings, update, "encoding");
  if (update.contains("cut_transfers")) {
    settings.cutTransfers = static_cast<int>(integerMember(update, "cut_transfers", 0, 1000));
  }
  if (update.contains("installer_base64")) {
    std::optional<std::string> bytes = base64Decode(textMember(update, "installer_base64"));
    if (!bytes || bytes->empty()) refuse("installer_base64 must be non-empty Base64");
    installer = std::make_shared<const std::string>(std::move(*bytes));
  }
  if (update.contains("installer_size")) {
    const auto size = static_cast<std::size_t>(integerMember(update, "installer_size", 1, largestInstaller));
    installer = std::make_shared<const std::string>(fillerInstaller(size));
  }
  releases.settings = std::move(settings);
  releases.installer = std::move(installer);
  return releaseSettingsJson(releases);
}

}  // namespace orbiq::control_plane
