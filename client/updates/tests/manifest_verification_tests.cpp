// The manifest checks in their order, every rejection with its detail and
// message, against manifests signed with a test key.
#include "client/updates/lenient_base64.h"
#include "client/updates/release_manifest.h"
#include "client/updates/testing/release_signer.h"

#include "common/base64.h"
#include "common/time_format.h"

#include <gtest/gtest.h>

#include <functional>

namespace orbiq::updates {
namespace {

using nlohmann::json;

const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

json validManifest() {
  return {{"site", "api.brand.test"},
          {"platform", "windows"},
          {"version", "2.1.0"},
          {"expires_at", "2026-02-01T00:00:00Z"},
          {"sha256", digest},
          {"size", 1234},
          {"url", "https://api.brand.test/releases/orbiq-setup.exe"},
          {"build", 210},
          {"notes", "修复了一些问题。"}};
}

// What one case changes of a valid manifest, its envelope, the key or the context.
struct Tampering {
  json manifest = validManifest();
  std::optional<std::string> payload;  // bytes signed instead of the manifest
  std::function<void(ReleaseEnvelope&)> envelope;
  std::function<void(ReleaseKey&)> key;
  std::function<void(ManifestContext&)> context;

  Tampering with(const char* member, json value) && {
    manifest[member] = std::move(value);
    return std::move(*this);
  }
  Tampering withSignature(std::string signature) && {
    envelope = [signature](ReleaseEnvelope& changed) { changed.signature = base64Encode(signature); };
    return std::move(*this);
  }
};

class ManifestVerificationTest : public ::testing::Test {
 protected:
  ManifestContext defaultContext() const {
    return ManifestContext{{"api.brand.test", "b1.brand.test"},
                           "windows",
                           AppVersion::parse("2.0.0"),
                           std::nullopt,
                           std::nullopt,
                           *parseIso8601("2026-01-15T00:00:00Z")};
  }

  VerifiedRelease verify(const Tampering& tampering) const {
    ReleaseEnvelope envelope = signer_.envelope(tampering.payload.value_or(tampering.manifest.dump()));
    if (tampering.envelope) tampering.envelope(envelope);
    ReleaseKey key = signer_.releaseKey();
    if (tampering.key) tampering.key(key);
    ManifestContext context = defaultContext();
    if (tampering.context) tampering.context(context);
    return verifyManifest(envelope, key, context);
  }

  // The refusal of the check; none, and a test failure, when it accepts.
  std::optional<ManifestException> refusal(const Tampering& tampering, const char* what) const {
    try {
      verify(tampering);
    } catch (const ManifestException& error) {
      return error;
    }
    ADD_FAILURE() << what << ": accepted";
    return std::nullopt;
  }

  testing::ReleaseSigner signer_;
  testing::ReleaseSigner stranger_;
};

Tampering changed(const char* member, json value) {
  Tampering tampering;
  tampering.manifest[member] = std::move(value);
  return tampering;
}

Tampering without(const char* member) {
  Tampering tampering;
  tampering.manifest.erase(member);
  return tampering;
}

Tampering withPayload(std::string payload) {
  Tampering tampering;
  tampering.payload = std::move(payload);
  return tampering;
}

Tampering envelopeWith(std::function<void(ReleaseEnvelope&)> change) {
  Tampering tampering;
  tampering.envelope = std::move(change);
  return tampering;
}

Tampering keyWith(std::function<void(ReleaseKey&)> change) {
  Tampering tampering;
  tampering.key = std::move(change);
  return tampering;
}

Tampering manifestOnly(json manifest) {
  Tampering tampering;
  tampering.manifest = std::move(manifest);
  return tampering;
}

Tampering withHighest(const char* highest, json changes = json::object()) {
  Tampering tampering;
  tampering.manifest.update(changes);
  tampering.context = [highest](ManifestContext& context) { context.highestAccepted = AppVersion::parse(highest); };
  return tampering;
}

TEST_F(ManifestVerificationTest, EveryRejectionWithItsDetail) {
  const struct {
    const char* what;
    Tampering tampering;
    ManifestRejection rejection;
    std::optional<std::string> detail;
  } cases[] = {
      {"other key id", envelopeWith([](ReleaseEnvelope& e) { e.keyId = "rk999"; }), ManifestRejection::wrongKey,
       "rk999"},
      {"payload not Base64", envelopeWith([](ReleaseEnvelope& e) { e.payload = "e30=!"; }),
       ManifestRejection::malformed, "payload is not Base64"},
      {"signature not Base64", envelopeWith([](ReleaseEnvelope& e) { e.signature = "a"; }),
       ManifestRejection::malformed, "signature is not Base64"},
      {"built-in key not Base64", keyWith([](ReleaseKey& k) { k.publicKeyBase64 = "not base64"; }),
       ManifestRejection::malformed, "key is not Base64"},
      {"key of 31 bytes", keyWith([](ReleaseKey& k) { k.publicKeyBase64 = base64Encode(std::string(31, 'k')); }),
       ManifestRejection::malformed, "key/signature length"},
      {"signature of 63 bytes",
       envelopeWith([](ReleaseEnvelope& e) { e.signature = base64Encode(std::string(63, 's')); }),
       ManifestRejection::malformed, "key/signature length"},
      {"signed by another key",
       envelopeWith([this](ReleaseEnvelope& e) { e.signature = base64Encode(stranger_.sign(*base64Decode(e.payload))); }),
       ManifestRejection::badSignature, std::nullopt},
      {"payload changed after signing",
       envelopeWith([](ReleaseEnvelope& e) { e.payload = base64Encode(R"({"site":"api.brand.test"})"); }),
       ManifestRejection::badSignature, std::nullopt},
      {"payload not UTF-8", withPayload("{\"notes\": \"\xC3\x28\"}"), ManifestRejection::malformed,
       "payload is not UTF-8"},
      {"payload an array", withPayload("[1, 2]"), ManifestRejection::malformed, "not an object"},
      {"payload a string", withPayload("\"manifest\""), ManifestRejection::malformed, "not an object"},
      {"payload nested 200,000 deep", withPayload(std::string(200000, '[') + std::string(200000, ']')),
       ManifestRejection::malformed, "not an object"},
      {"site missing", without("site"), ManifestRejection::wrongSite, std::nullopt},
      {"site elsewhere", changed("site", "evil.example"), ManifestRejection::wrongSite, "evil.example"},
      {"site a number", changed("site", 5), ManifestRejection::wrongSite, "5"},
      {"platform android", changed("platform", "android"), ManifestRejection::wrongPlatform, "android"},
      {"platform in capitals", changed("platform", "Windows"), ManifestRejection::wrongPlatform, "Windows"},
      {"platform missing", without("platform"), ManifestRejection::wrongPlatform, std::nullopt},
      {"version not a version", changed("version", "2.1-beta"), ManifestRejection::malformed, "fields"},
      {"version a number", changed("version", 2.1), ManifestRejection::malformed, "fields"},
      {"version missing", without("version"), ManifestRejection::malformed, "fields"},
      {"expiry without a time", changed("expires_at", "2026-02-01"), ManifestRejection::malformed, "fields"},
      {"expiry missing", without("expires_at"), ManifestRejection::malformed, "fields"},
      {"sha256 too short", changed("sha256", digest.substr(1)), ManifestRejection::malformed, "fields"},
      {"sha256 not hexadecimal", changed("sha256", "g" + digest.substr(1)), ManifestRejection::malformed, "fields"},
      {"size 0", changed("size", 0), ManifestRejection::malformed, "fields"},
      {"size negative", changed("size", -5), ManifestRejection::malformed, "fields"},
      {"size a fraction", changed("size", 1234.0), ManifestRejection::malformed, "fields"},
      {"size as text", changed("size", "1234"), ManifestRejection::malformed, "fields"},
      {"url a number", changed("url", 443), ManifestRejection::malformed, "fields"},
      {"url missing", without("url"), ManifestRejection::malformed, "fields"},
      {"expires now", changed("expires_at", "2026-01-15T00:00:00Z"), ManifestRejection::expired,
       "2026-01-15T00:00:00Z"},
      {"expired an hour ago in another zone", changed("expires_at", "2026-01-15T07:00:00+08:00"),
       ManifestRejection::expired, "2026-01-15T07:00:00+08:00"},
      {"older than the highest accepted", withHighest("2.2.0", {{"version", "2.1"}}), ManifestRejection::rollback,
       "2.1 < 2.2.0"},
      {"the current version", changed("version", "2.0.0"), ManifestRejection::notNewer, "2.0.0"},
      {"the current version, shorter", changed("version", "2.0"), ManifestRejection::notNewer, "2.0"},
      {"older than the current version", changed("version", "1.9.9"), ManifestRejection::notNewer, "1.9.9"},
      {"url over http", changed("url", "http://api.brand.test/setup.exe"), ManifestRejection::badUrl,
       "http://api.brand.test/setup.exe"},
      {"url on port 8443", changed("url", "https://api.brand.test:8443/setup.exe"), ManifestRejection::badUrl,
       "https://api.brand.test:8443/setup.exe"},
      {"url with user information", changed("url", "https://me@api.brand.test/setup.exe"), ManifestRejection::badUrl,
       "https://me@api.brand.test/setup.exe"},
      {"url on another host", changed("url", "https://downloads.example/setup.exe"), ManifestRejection::badUrl,
       "https://downloads.example/setup.exe"},
      {"url a path only", changed("url", "/releases/setup.exe"), ManifestRejection::badUrl, "/releases/setup.exe"},
      {"url on an address", changed("url", "https://[::1]/setup.exe"), ManifestRejection::badUrl,
       "https://[::1]/setup.exe"},
      {"url a brand host's subdomain", changed("url", "https://x.api.brand.test/setup.exe"), ManifestRejection::badUrl,
       "https://x.api.brand.test/setup.exe"},
  };
  for (const auto& item : cases) {
    const std::optional<ManifestException> error = refusal(item.tampering, item.what);
    EXPECT_EQ(error ? rejectionName(error->rejection()) : "", rejectionName(item.rejection)) << item.what;
    EXPECT_EQ(error ? error->detail() : "-", item.detail) << item.what;
  }
}

TEST_F(ManifestVerificationTest, TheFirstFailedCheckDecides) {
  const struct {
    const char* what;
    Tampering tampering;
    ManifestRejection rejection;
  } cases[] = {
      {"wrong key before a bad signature",
       envelopeWith([](ReleaseEnvelope& e) {
         e.keyId = "other";
         e.signature = base64Encode(std::string(64, 's'));
       }),
       ManifestRejection::wrongKey},
      {"bad signature before the content", withPayload("[]").withSignature(std::string(64, 's')),
       ManifestRejection::badSignature},
      {"site before platform", manifestOnly({{"site", "evil.example"}, {"platform", "android"}}),
       ManifestRejection::wrongSite},
      {"platform before the fields", manifestOnly({{"site", "api.brand.test"}, {"platform", "android"}}),
       ManifestRejection::wrongPlatform},
      {"fields before the expiry", withHighest("9.0", {{"expires_at", "2000-01-01T00:00:00Z"}, {"size", 0}}),
       ManifestRejection::malformed},
      {"expiry before rollback", withHighest("9.0", {{"expires_at", "2000-01-01T00:00:00Z"}}),
       ManifestRejection::expired},
      {"rollback before not newer", withHighest("2.2.0", {{"version", "1.0"}}), ManifestRejection::rollback},
      {"not newer before the url", changed("version", "2.0.0").with("url", "http://evil.example/"),
       ManifestRejection::notNewer},
  };
  for (const auto& item : cases) {
    const std::optional<ManifestException> error = refusal(item.tampering, item.what);
    EXPECT_EQ(error ? rejectionName(error->rejection()) : "", rejectionName(item.rejection)) << item.what;
  }
}

TEST_F(ManifestVerificationTest, AcceptsAValidManifestAndReadsItsFields) {
  Tampering tampering = changed("sha256", "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789ABCDEF");
  tampering.manifest["site"] = "B1.Brand.Test";
  tampering.manifest["url"] = "HTTPS://API.Brand.Test:443/releases/orbiq-setup.exe";
  const VerifiedRelease release = verify(tampering);
  EXPECT_EQ(release.version.text(), "2.1.0");
  EXPECT_EQ(release.sha256, digest);  // held in lower case
  EXPECT_EQ(release.size, 1234u);
  EXPECT_EQ(release.url, "HTTPS://API.Brand.Test:443/releases/orbiq-setup.exe");
  EXPECT_EQ(release.notes, "修复了一些问题。");
  EXPECT_FALSE(release.forced);

  EXPECT_EQ(verify(without("notes")).notes, "");
  EXPECT_EQ(verify(changed("notes", 5)).notes, "");
  EXPECT_NO_THROW(verify(withHighest("2.1.0")));  // the same version again is no rollback
  EXPECT_NO_THROW(verify(changed("size", 18446744073709551615ULL)));
}

// The system clock ends in 2262; an expiry past it is still a moment, only far away.
TEST_F(ManifestVerificationTest, ExpiriesPastTheClocksRangeAreFarFutureOrFarPast) {
  for (const char* expiry : {"9999-12-31T23:59:59Z", "2262-04-12T00:00:00Z", "5000-01-01T00:00:00.5+08:00"}) {
    EXPECT_NO_THROW(verify(changed("expires_at", expiry))) << expiry;
  }
  for (const char* expiry : {"0001-01-01T00:00:00Z", "1600-06-30T12:00:00-05:00"}) {
    const std::optional<ManifestException> error = refusal(changed("expires_at", expiry), expiry);
    EXPECT_EQ(error ? rejectionName(error->rejection()) : "", "expired") << expiry;
    EXPECT_EQ(error ? error->detail() : std::nullopt, std::optional<std::string>(expiry)) << expiry;
  }
}

TEST_F(ManifestVerificationTest, ForcedByTheManifestsMinimumElseByTheServices) {
  const struct {
    const char* what;
    json minSupported;  // null: absent
    std::optional<const char*> serviceMinimum;
    bool forced;
  } cases[] = {
      {"min_supported above the current version", "2.0.1", std::nullopt, true},
      {"min_supported equal to it", "2.0.0", std::nullopt, false},
      {"min_supported below it", "1.0", std::nullopt, false},
      {"min_supported decides over the service", "1.0", "999999.0.0", false},
      {"unreadable min_supported leaves it to the service", "soon", "999999.0.0", true},
      {"min_supported of another type", 3, "2.0.5", true},
      {"the service's minimum above", nullptr, "999999.0.0", true},
      {"the service's minimum equal", nullptr, "2.0", false},
      {"no minimum at all", nullptr, std::nullopt, false},
  };
  for (const auto& item : cases) {
    Tampering tampering;
    if (!item.minSupported.is_null()) tampering.manifest["min_supported"] = item.minSupported;
    const auto minimum = item.serviceMinimum;
    tampering.context = [minimum](ManifestContext& context) {
      if (minimum) context.minimumVersion = AppVersion::parse(*minimum);
    };
    EXPECT_EQ(verify(tampering).forced, item.forced) << item.what;
  }
}

TEST_F(ManifestVerificationTest, Base64WithoutPaddingOrInTheUrlSafeAlphabetDecodes) {
  // 0xFB 0xFF gives "+/8=" in the standard alphabet and "-_8" unpadded in the URL-safe one.
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"+/8=", "\xFB\xFF"},
      {"+/8", "\xFB\xFF"},
      {"-_8=", "\xFB\xFF"},
      {"-_8", "\xFB\xFF"},
      {" \t+/8=\n", "\xFB\xFF"},
      {"YQ==", "a"},
      {"YQ", "a"},
      {"YQ=", "a"},
      {"", ""},
      {"YWJj", "abc"},
      {"Y", std::nullopt},
      {"YQ===", std::nullopt},
      {"+_8=", std::nullopt},  // one of each alphabet
      {"YQ==YQ==", std::nullopt},
      {"Y Q==", std::nullopt},
      {"YQ*=", std::nullopt},
  };
  for (const auto& item : cases) EXPECT_EQ(decodeLenientBase64(item.text), item.bytes) << item.text;

  // A whole envelope in the URL-safe alphabet without padding passes the check.
  Tampering tampering;
  tampering.envelope = [](ReleaseEnvelope& envelope) {
    for (std::string* text : {&envelope.payload, &envelope.signature}) {
      *text = base64Encode(*base64Decode(*text), Base64Alphabet::urlSafe);
      while (!text->empty() && text->back() == '=') text->pop_back();
    }
  };
  EXPECT_EQ(verify(tampering).version.text(), "2.1.0");
}

TEST_F(ManifestVerificationTest, EnvelopesWithoutThreeTextsMeanNoRelease) {
  EXPECT_TRUE(ReleaseEnvelope::fromJson({{"payload", "p"}, {"signature", "s"}, {"key_id", "k"}}).has_value());
  for (const json& answer : {json(nullptr), json::array(), json{{"payload", "p"}, {"signature", "s"}},
                             json{{"payload", 1}, {"signature", "s"}, {"key_id", "k"}},
                             json{{"payload", "p"}, {"signature", nullptr}, {"key_id", "k"}}}) {
    EXPECT_FALSE(ReleaseEnvelope::fromJson(answer).has_value()) << answer.dump();
  }
}

TEST(ManifestRejectionTest, TextsAndMessages) {
  const struct {
    ManifestRejection rejection;
    const char* text;
    const char* message;
  } cases[] = {
      {ManifestRejection::wrongKey, "ManifestRejection.wrongKey", "更新信息校验失败，已拒绝"},
      {ManifestRejection::malformed, "ManifestRejection.malformed", "更新信息校验失败，已拒绝"},
      {ManifestRejection::badSignature, "ManifestRejection.badSignature", "更新信息校验失败，已拒绝"},
      {ManifestRejection::wrongSite, "ManifestRejection.wrongSite", "更新信息校验失败，已拒绝"},
      {ManifestRejection::wrongPlatform, "ManifestRejection.wrongPlatform", "更新信息与当前平台不符"},
      {ManifestRejection::expired, "ManifestRejection.expired", "更新信息已过期"},
      {ManifestRejection::rollback, "ManifestRejection.rollback", "拒绝回退到旧版本"},
      {ManifestRejection::notNewer, "ManifestRejection.notNewer", "已是最新版本"},
      {ManifestRejection::badUrl, "ManifestRejection.badUrl", "更新下载地址不可信"},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(rejectionText(item.rejection), item.text);
    EXPECT_EQ(ManifestException(item.rejection).message(), item.message);
  }
  EXPECT_STREQ(ManifestException(ManifestRejection::rollback, "2.1 < 2.2.0").what(),
               "ManifestException(ManifestRejection.rollback: 2.1 < 2.2.0)");
  EXPECT_STREQ(ManifestException(ManifestRejection::badSignature).what(),
               "ManifestException(ManifestRejection.badSignature)");
}

}  // namespace
}  // namespace orbiq::updates
