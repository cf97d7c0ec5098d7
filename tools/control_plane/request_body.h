#pragma once

#include "tools/control_plane/account_call.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orbiq::control_plane {

// Readers for the JSON bodies of account endpoints; what is missing or of the
// wrong type throws ApiError 400 "invalid_argument".

// The body as an object; an empty body counts as {}.
nlohmann::json objectBody(const AccountCall& call);

std::string requiredText(const nlohmann::json& body, const char* member);
std::optional<std::string> optionalText(const nlohmann::json& body, const char* member);

// Trimmed and in lower case, as every address is stored and compared.
std::string normalisedEmail(const std::string& email);
bool isPlausibleEmail(const std::string& normalised);

inline constexpr std::size_t shortestPassword = 8;
// Counted in characters, not bytes.
std::size_t characterCount(const std::string& text);

// Checks and spends the proof of work under "pow"; ApiError 400 "pow_invalid"
// when it is missing, wrong, expired or its challenge was used before.
void spendProofOfWork(AccountCall& call, const nlohmann::json& body);

}  // namespace orbiq::control_plane
