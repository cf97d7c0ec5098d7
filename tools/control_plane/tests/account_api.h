#pragma once

#include "tools/control_plane/tests/test_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

namespace orbiq::control_plane::testing {

inline const std::string testPassword = "correct horse";

// The leading zero bits of SHA-256 over challenge + ":" + nonce.
int proofBits(const std::string& challenge, const std::string& nonce);

// The first nonce that reaches the difficulty: the search a client runs.
std::string solveProofOfWork(const std::string& challenge, int difficulty);

// The account API of a test server, called with the client's headers.
class AccountApi {
 public:
  explicit AccountApi(const TestServer& server) : server_(server) {}

  httplib::Result get(const std::string& path, const std::string& accessToken = "") const;
  httplib::Result post(const std::string& path, const nlohmann::json& body, const std::string& accessToken = "",
                       const std::string& idempotencyKey = "") const;
  httplib::Result remove(const std::string& path, const std::string& accessToken) const;

  // A fresh challenge from the server, solved.
  nlohmann::json proof() const;
  // The body with such a proof under "pow".
  nlohmann::json withProof(nlohmann::json body) const;
  // Registers and, when the server asks for it, verifies with the mailed code; the token grant.
  nlohmann::json signUp(const std::string& email, const std::string& password = testPassword) const;
  nlohmann::json logIn(const std::string& email, const std::string& password = testPassword,
                       const std::string& clientName = "Test PC") const;
  // The code of the newest mail to the address.
  std::string lastMailedCode(const std::string& email) const;

 private:
  const TestServer& server_;
};

// The "data" of a 200 answer; fails the test (and gives null) for anything else.
nlohmann::json dataOf(const httplib::Result& result);

// The answer must be an error with this status and code.
void expectError(const httplib::Result& result, int status, const std::string& code);

std::string accessTokenOf(const nlohmann::json& grant);
std::string refreshTokenOf(const nlohmann::json& grant);

}  // namespace orbiq::control_plane::testing
