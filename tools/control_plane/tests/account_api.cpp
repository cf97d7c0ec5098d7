#include "tools/control_plane/tests/account_api.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <bit>

namespace orbiq::control_plane::testing {

namespace {

const std::string apiBase = "/api/v1";

httplib::Headers clientHeaders(const std::string& accessToken, const std::string& idempotencyKey) {
  httplib::Headers headers = {{"X-Client-Platform", "windows"},
                              {"X-Client-Version", "2.0.0"},
                              {"X-Device-Id", "0123456789abcdef0123456789abcdef"}};
  if (!accessToken.empty()) headers.emplace("Authorization", "Bearer " + accessToken);
  if (!idempotencyKey.empty()) headers.emplace("Idempotency-Key", idempotencyKey);
  return headers;
}

}  // namespace

int proofBits(const std::string& challenge, const std::string& nonce) {
  const std::string input = challenge + ":" + nonce;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
  int bits = 0;
  for (unsigned index = 0; index < length; ++index) {
    if (digest[index] != 0) return bits + std::countl_zero(digest[index]);
    bits += 8;
  }
  return bits;
}

std::string solveProofOfWork(const std::string& challenge, int difficulty) {
  for (unsigned long long nonce = 0;; ++nonce) {
    if (proofBits(challenge, std::to_string(nonce)) >= difficulty) return std::to_string(nonce);
  }
}

httplib::Result AccountApi::get(const std::string& path, const std::string& accessToken) const {
  return server_.client()->Get(apiBase + path, clientHeaders(accessToken, ""));
}

httplib::Result AccountApi::post(const std::string& path, const nlohmann::json& body, const std::string& accessToken,
                                 const std::string& idempotencyKey) const {
  return server_.client()->Post(apiBase + path, clientHeaders(accessToken, idempotencyKey), body.dump(),
                                "application/json; charset=utf-8");
}

httplib::Result AccountApi::remove(const std::string& path, const std::string& accessToken) const {
  return server_.client()->Delete(apiBase + path, clientHeaders(accessToken, ""));
}

nlohmann::json AccountApi::proof() const {
  nlohmann::json challenge = dataOf(get("/auth/challenge"));
  const std::string text = challenge["challenge"].get<std::string>();
  return {{"challenge", text}, {"nonce", solveProofOfWork(text, challenge["difficulty"].get<int>())}};
}

nlohmann::json AccountApi::withProof(nlohmann::json body) const {
  body["pow"] = proof();
  return body;
}

nlohmann::json AccountApi::signUp(const std::string& email, const std::string& password) const {
  nlohmann::json registered = dataOf(post("/auth/register", {{"email", email},
                                                             {"password", password},
                                                             {"accept_terms", true},
                                                             {"terms_version", "2026-01"},
                                                             {"pow", proof()}}));
  if (registered["email_verified"] == true) return logIn(email, password);
  return dataOf(
      post("/auth/verify-email", {{"email", email}, {"code", lastMailedCode(email)}, {"client_name", "Test PC"}}));
}

nlohmann::json AccountApi::logIn(const std::string& email, const std::string& password,
                                 const std::string& clientName) const {
  return dataOf(
      post("/auth/login", {{"email", email}, {"password", password}, {"pow", proof()}, {"client_name", clientName}}));
}

std::string AccountApi::lastMailedCode(const std::string& email) const {
  nlohmann::json messages = jsonBody(server_.client()->Get("/__dev/mail"))["data"]["messages"];
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if ((*message)["email"] == email) return (*message)["code"].get<std::string>();
  }
  ADD_FAILURE() << "no mail to " << email;
  return {};
}

nlohmann::json dataOf(const httplib::Result& result) {
  if (!result) {
    ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
    return nullptr;
  }
  if (result->status != 200) {
    ADD_FAILURE() << "status " << result->status << ": " << result->body;
    return nullptr;
  }
  return jsonBody(result)["data"];
}

void expectError(const httplib::Result& result, int status, const std::string& code) {
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, status) << result->body;
  nlohmann::json body = jsonBody(result);
  EXPECT_EQ(body["error"]["code"], code) << result->body;
  EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
}

std::string accessTokenOf(const nlohmann::json& grant) { return grant.at("access_token").get<std::string>(); }

std::string refreshTokenOf(const nlohmann::json& grant) { return grant.at("refresh_token").get<std::string>(); }

}  // namespace orbiq::control_plane::testing
