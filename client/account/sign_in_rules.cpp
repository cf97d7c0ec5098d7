#include "client/account/sign_in_rules.h"

#include "client/account/document_values.h"
#include "common/text.h"

#include <cmath>

namespace orbiq::account {

std::string normaliseEmail(std::string_view email) { return toLowerAscii(trimSpace(email)); }

bool isVerificationCodeComplete(std::string_view code) { return utf8CharacterCount(code) == 6; }

std::string clientName(const std::optional<std::string>& hostAnswer) {
  if (hostAnswer) {
    const std::string_view trimmed = trimSpace(*hostAnswer);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "Windows PC";
}

Challenge parseChallenge(const nlohmann::json& data) {
  if (!data.is_object() || !data.contains("challenge") || !data.at("challenge").is_string()) {
    throw DocumentError("\"challenge\" must be text");
  }
  const nlohmann::json& difficulty = data.contains("difficulty") ? data.at("difficulty") : nlohmann::json();
  if (!difficulty.is_number()) throw DocumentError("\"difficulty\" must be a number");
  Challenge challenge{data.at("challenge").get<std::string>(), 0};
  if (difficulty.is_number_unsigned()) {
    // Anything this large is out of range; keep it out of range without wrapping.
    challenge.difficulty = static_cast<long long>(std::min<std::uint64_t>(difficulty.get<std::uint64_t>(), 1u << 20));
  } else if (difficulty.is_number_integer()) {
    challenge.difficulty = difficulty.get<long long>();
  } else {
    const double value = std::trunc(difficulty.get<double>());
    challenge.difficulty = std::isfinite(value) && std::fabs(value) < 1e6 ? static_cast<long long>(value)
                                                                          : (value < 0 ? -1 : 1 << 20);
  }
  return challenge;
}

nlohmann::json proofMember(const Challenge& challenge, const std::string& nonce) {
  return {{"challenge", challenge.text}, {"nonce", nonce}};
}

}  // namespace orbiq::account
