#include "tools/control_plane/request_body.h"

#include "tools/control_plane/api_error.h"
#include "tools/control_plane/proof_of_work.h"

#include "common/text.h"

namespace orbiq::control_plane {

namespace {

constexpr std::size_t longestEmail = 254;

}  // namespace

nlohmann::json objectBody(const AccountCall& call) {
  if (call.request.body.empty()) return nlohmann::json::object();
  nlohmann::json body = nlohmann::json::parse(call.request.body, nullptr, false);
  if (!body.is_object()) throw invalidArgument("请求格式不正确");
  return body;
}

std::string requiredText(const nlohmann::json& body, const char* member) {
  std::optional<std::string> text = optionalText(body, member);
  if (!text) throw invalidArgument("请求格式不正确", member);
  return std::move(*text);
}

std::optional<std::string> optionalText(const nlohmann::json& body, const char* member) {
  const auto found = body.find(member);
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw invalidArgument("请求格式不正确", member);
  return found->get<std::string>();
}

std::string normalisedEmail(const std::string& email) { return toLowerAscii(trimSpace(email)); }

bool isPlausibleEmail(const std::string& normalised) {
  const std::size_t at = normalised.find('@');
  if (normalised.size() > longestEmail || at == 0 || at == std::string::npos) return false;
  const std::string_view domain = std::string_view(normalised).substr(at + 1);
  const std::size_t dot = domain.find('.');
  if (dot == 0 || dot == std::string_view::npos || domain.back() == '.' || domain.find('@') != std::string_view::npos) {
    return false;
  }
  for (const char character : normalised) {
    if (static_cast<unsigned char>(character) <= ' ' || character == '\x7f') return false;
  }
  return true;
}

std::size_t characterCount(const std::string& text) {
  std::size_t count = 0;
  // Every byte that does not continue a UTF-8 sequence starts a character.
  for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

void spendProofOfWork(AccountCall& call, const nlohmann::json& body) {
  const ApiError invalid(400, "pow_invalid", "人机验证失败，请重试");
  const auto proof = body.find("pow");
  if (proof == body.end() || !proof->is_object()) throw invalid;
  const auto challenge = proof->find("challenge");
  const auto nonce = proof->find("nonce");
  if (challenge == proof->end() || !challenge->is_string() || nonce == proof->end() || !nonce->is_string()) {
    throw invalid;
  }
  const std::optional<int> difficulty = call.accounts.challenges.spend(challenge->get<std::string>(), call.now);
  if (!difficulty || !proofMeetsDifficulty(challenge->get<std::string>(), nonce->get<std::string>(), *difficulty)) {
    throw invalid;
  }
}

}  // namespace orbiq::control_plane
