#include "client/updates/release_manifest.h"

#include "client/connection/rule_set_folder.h"
#include "client/updates/ed25519_signature.h"
#include "client/updates/lenient_base64.h"
#include "common/text.h"
#include "common/time_format.h"
#include "common/uri_parts.h"

namespace orbiq::updates {

namespace {

using nlohmann::json;

[[noreturn]] void reject(ManifestRejection rejection, std::optional<std::string> detail = std::nullopt) {
  throw ManifestException(rejection, std::move(detail));
}

std::string decoded(std::string_view text, const char* what) {
  std::optional<std::string> bytes = decodeLenientBase64(text);
  if (!bytes) reject(ManifestRejection::malformed, std::string(what) + " is not Base64");
  return std::move(*bytes);
}

json manifestObject(const std::string& payload) {
  if (!isValidUtf8(payload)) reject(ManifestRejection::malformed, "payload is not UTF-8");
  json manifest;
  try {
    manifest = json::parse(payload);
  } catch (const json::exception& error) {
    reject(ManifestRejection::malformed, error.what());
  }
  if (!manifest.is_object()) reject(ManifestRejection::malformed, "not an object");
  return manifest;
}

const json* member(const json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> textMember(const json& object, const char* name) {
  const json* value = member(object, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The installer size: an integer above 0 (a float, even 5.0, is not one).
std::optional<std::uint64_t> sizeMember(const json& object) {
  const json* value = member(object, "size");
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto size = value->get<std::uint64_t>();
    return size > 0 ? std::optional(size) : std::nullopt;
  }
  if (value->is_number_integer() && value->get<std::int64_t>() > 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

// A wrong member's text for the detail: the text itself, else its JSON; none when it is missing.
std::optional<std::string> shown(const json* value) {
  if (value == nullptr) return std::nullopt;
  return value->is_string() ? value->get<std::string>() : value->dump(-1, ' ', false, json::error_handler_t::replace);
}

struct RequiredFields {
  AppVersion version;
  WideTimePoint expiresAt;  // past 2262 too: the system clock ends there
  std::string sha256;
  std::uint64_t size;
  std::string url;
  std::string expiresAtText;
};

RequiredFields requiredFields(const json& manifest) {
  const std::optional<std::string> versionText = textMember(manifest, "version");
  const std::optional<AppVersion> version = versionText ? AppVersion::parseLenient(*versionText) : std::nullopt;
  const std::optional<std::string> expiresAtText = textMember(manifest, "expires_at");
  const auto expiresAt = expiresAtText ? parseIso8601Wide(*expiresAtText) : std::nullopt;
  const std::optional<std::string> sha256 = textMember(manifest, "sha256");
  const std::string digest = sha256 ? toLowerAscii(*sha256) : std::string();
  const std::optional<std::uint64_t> size = sizeMember(manifest);
  const std::optional<std::string> url = textMember(manifest, "url");
  if (!version || !expiresAt || !connection::RuleSetFolder::isSha256Text(digest) || !size || !url) {
    reject(ManifestRejection::malformed, "fields");
  }
  return RequiredFields{*version, *expiresAt, digest, *size, *url, *expiresAtText};
}

bool isForced(const std::optional<AppVersion>& minimumSupported, const ManifestContext& context) {
  if (minimumSupported) return context.currentVersion < *minimumSupported;
  return context.minimumVersion && context.currentVersion < *context.minimumVersion;
}

}  // namespace

std::optional<ReleaseEnvelope> ReleaseEnvelope::fromJson(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  std::optional<std::string> payload = textMember(answer, "payload");
  std::optional<std::string> signature = textMember(answer, "signature");
  std::optional<std::string> keyId = textMember(answer, "key_id");
  if (!payload || !signature || !keyId) return std::nullopt;
  return ReleaseEnvelope{std::move(*payload), std::move(*signature), std::move(*keyId)};
}

bool isAcceptableDownloadUrl(std::string_view url, const std::set<std::string>& hosts) {
  const std::optional<UriParts> parts = parseUri(url);
  return parts && toLowerAscii(parts->scheme) == "https" && parts->hasAuthority && !parts->userInfo &&
         !parts->hostInBrackets && (!parts->port || *parts->port == "443") &&
         hosts.contains(toLowerAscii(parts->host));
}

VerifiedRelease verifyManifest(const ReleaseEnvelope& envelope, const ReleaseKey& key, const ManifestContext& context) {
  if (envelope.keyId != key.keyId) reject(ManifestRejection::wrongKey, envelope.keyId);
  const std::string payload = decoded(envelope.payload, "payload");
  const std::string signature = decoded(envelope.signature, "signature");
  const std::string publicKey = decoded(key.publicKeyBase64, "key");
  if (signature.size() != 64 || publicKey.size() != 32) reject(ManifestRejection::malformed, "key/signature length");
  if (!verifyEd25519(publicKey, signature, payload)) reject(ManifestRejection::badSignature);

  const json manifest = manifestObject(payload);
  const std::optional<std::string> site = textMember(manifest, "site");
  if (!site || !context.hosts.contains(toLowerAscii(*site))) {
    reject(ManifestRejection::wrongSite, shown(member(manifest, "site")));
  }
  const std::optional<std::string> platform = textMember(manifest, "platform");
  if (platform != context.platform) reject(ManifestRejection::wrongPlatform, shown(member(manifest, "platform")));
  const RequiredFields fields = requiredFields(manifest);
  // Compared in the expiry's unit: the clock's own would overflow far out.
  const WideTimePoint now = std::chrono::floor<WideTimePoint::duration>(context.now);
  if (!(now < fields.expiresAt)) reject(ManifestRejection::expired, fields.expiresAtText);
  if (context.highestAccepted && fields.version < *context.highestAccepted) {
    reject(ManifestRejection::rollback, fields.version.text() + " < " + context.highestAccepted->text());
  }
  if (!(context.currentVersion < fields.version)) reject(ManifestRejection::notNewer, fields.version.text());
  if (!isAcceptableDownloadUrl(fields.url, context.hosts)) reject(ManifestRejection::badUrl, fields.url);

  const std::optional<std::string> minimumText = textMember(manifest, "min_supported");
  const std::optional<AppVersion> minimumSupported =
      minimumText ? AppVersion::parseLenient(*minimumText) : std::nullopt;
  return VerifiedRelease{fields.version,
                         fields.url,
                         fields.sha256,
                         fields.size,
                         textMember(manifest, "notes").value_or(""),
                         isForced(minimumSupported, context)};
}

}  // namespace orbiq::updates
