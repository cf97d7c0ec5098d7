#include "client/account/sign_in_rules.h"

#include "client/account/document_values.h"
#include "common/text.h"

#include <cstdint>
#include <limits>

namespace orbiq::account {

// Lower-casing stays ASCII, as the server's own normalisation: Unicode case
// mappings differ between versions and locales, and an address must reach the
// server in one form from every client.
std::string normaliseEmail(std::string_view email) { return toLowerAscii(trimWhiteSpace(email)); }

bool isVerificationCodeComplete(std::string_view code) { return utf8CharacterCount(code) == 6; }

std::string clientName(const std::optional<std::string>& hostAnswer) {
  if (hostAnswer) {
    const std::string_view trimmed = trimWhiteSpace(*hostAnswer);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "Windows PC";
}

Challenge parseChallenge(const nlohmann::json& data) {
  if (!data.is_object() || !data.contains("challenge") || !data.at("challenge").is_string()) {
    throw DocumentError("\"challenge\" must be text");
  }
  if (!data.contains("difficulty") || !data.at("difficulty").is_number()) {
    throw DocumentError("\"difficulty\" must be a number");
  }
  // The integer part; a value past 64 bits reads as far out of range, never as a valid difficulty.
  return Challenge{data.at("challenge").get<std::string>(),
                   document::integer(data, "difficulty", std::numeric_limits<std::int64_t>::max())};
}

nlohmann::json proofMember(const Challenge& challenge, const std::string& nonce) {
  return {{"challenge", challenge.text}, {"nonce", nonce}};
}

}  // namespace orbiq::account
