#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orbiq::account {

// Every e-mail address sent or stored: trimmed of Unicode white space, ASCII
// letters in lower case.
std::string normaliseEmail(std::string_view email);

// A verification code has exactly six characters.
bool isVerificationCodeComplete(std::string_view code);
inline constexpr std::string_view incompleteCodeMessage = "请输入 6 位验证码";

// The name this device signs in with: the host's answer trimmed, or "Windows PC"
// when there is none.
std::string clientName(const std::optional<std::string>& hostAnswer);

// An anti-abuse challenge from "/auth/challenge".
struct Challenge {
  std::string text;
  long long difficulty = 0;  // the integer part of the number sent
};

// Throws DocumentError when "challenge" is not text or "difficulty" not a number.
Challenge parseChallenge(const nlohmann::json& data);

// {"challenge", "nonce"}, sent under "pow".
nlohmann::json proofMember(const Challenge& challenge, const std::string& nonce);

}  // namespace orbiq::account
