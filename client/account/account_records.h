#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbiq::account {

using TimePoint = std::chrono::system_clock::time_point;

// The documents the control plane describes the user and the service with,
// read leniently (see document_values.h). Parsers throw DocumentError only for
// members that must be text or absent.

struct UserRecord {
  std::string shortNumber;
  std::string email;
  bool emailVerified = false;
  bool needsTerms = false;
  std::optional<std::string> termsVersion;
};

// None when the value is not an object.
std::optional<UserRecord> parseUserRecord(const nlohmann::json& value);

struct Capabilities {
  bool purchaseUi = false;
  bool topUpLink = false;
  bool operator==(const Capabilities&) const = default;
};

Capabilities parseCapabilities(const nlohmann::json& value);
nlohmann::json toJson(const Capabilities& capabilities);

struct FreeTime {
  bool enabled = false;
  std::int64_t minutes = 0;
  std::optional<std::string> windowStart;
  std::optional<std::string> windowEnd;
  bool canClaim = false;
  std::optional<TimePoint> nextClaimAt;
  std::optional<std::string> reason;
};

FreeTime parseFreeTime(const nlohmann::json& value);

enum class EntitlementState { none, active, expired, exhausted, disabled };

struct Entitlement {
  EntitlementState state = EntitlementState::none;
  std::optional<std::string> planName;  // present when the document names a plan
  bool isTrial = false;
  std::optional<TimePoint> expiresAt;
  std::int64_t trafficTotal = 0;  // bytes; 0 or less: no limit
  std::int64_t trafficUsed = 0;
  std::optional<TimePoint> nextResetAt;
  std::int64_t ipLimit = 0;
};

// The empty entitlement when the value is not an object.
Entitlement parseEntitlement(const nlohmann::json& value);

struct Wallet {
  std::int64_t cash = 0;  // fen
  std::int64_t bonus = 0;
  std::optional<TimePoint> bonusExpiresAt;
  std::int64_t spendable() const;
};

Wallet parseWallet(const nlohmann::json& value);

struct RecentDevice {
  std::string system;
  std::optional<TimePoint> lastSeenAt;
};

struct Invitation {
  std::string code;
  std::string link;
};

struct Notice {
  std::string kind;
  std::string text;
};

struct Announcement {
  std::string id;
  std::string title;
  std::string body;
};

struct Site {
  std::string name;
  std::optional<std::string> supportEmail;
  std::optional<std::string> customerServiceName;
  std::optional<std::string> customerServiceGreeting;
};

struct PublicConfig {
  Site site;
  std::int64_t giftNewUserHours = 0;
  std::int64_t signupBonusFen = 0;
  std::int64_t signupBonusDays = 60;
  FreeTime free;
  std::optional<std::string> termsVersion;
  bool requireEmailVerify = true;
  bool emailEnabled = false;
  bool paymentAvailable = false;
  Capabilities capabilities;
  std::optional<std::string> minVersion;
  std::vector<Announcement> announcements;
  bool agentRequestEnabled = false;
};

// Throws DocumentError for a wrongly typed text-or-absent member.
PublicConfig parsePublicConfig(const nlohmann::json& data);

struct AccountDocument {
  std::optional<UserRecord> user;
  Entitlement entitlement;
  Wallet wallet;
  FreeTime free;
  std::vector<RecentDevice> devices;
  std::optional<Invitation> invitation;
  Capabilities capabilities;
  std::vector<Notice> notices;
};

// Throws DocumentError for a wrongly typed text-or-absent member.
AccountDocument parseAccountDocument(const nlohmann::json& data);

// What a free-time claim answers: parsed, not kept.
struct FreeTimeClaim {
  Entitlement entitlement;
  FreeTime free;
};

FreeTimeClaim parseFreeTimeClaim(const nlohmann::json& data);

}  // namespace orbiq::account
