#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace orbiq::control_plane {

enum class AccessCheck { valid, unknown, expired };

struct IssuedTokens {
  std::string accessToken;
  std::string refreshToken;
  std::chrono::system_clock::time_point accessExpiresAt;
};

// The tokens the server accepts. Each session has an access-token lifetime
// that also applies to the access tokens its refreshes issue; a negative
// lifetime makes every one of them expired from the start. Thread-safe.
class SessionBook {
 public:
  static constexpr std::chrono::seconds defaultAccessLifetime{3600};

  // A refresh token accepted once, and optionally an access token valid for the lifetime from now.
  void addSession(const std::string& refreshToken, const std::optional<std::string>& accessToken,
                  std::chrono::seconds accessLifetime);

  // Spends the refresh token: a new pair when it was known and unused, none otherwise.
  std::optional<IssuedTokens> refresh(const std::string& refreshToken);

  AccessCheck checkAccess(const std::string& accessToken) const;

  void clear();

 private:
  mutable std::mutex mutex_;
  // Unused refresh tokens with their session's access lifetime.
  std::unordered_map<std::string, std::chrono::seconds> refreshTokens_;
  std::unordered_map<std::string, std::chrono::system_clock::time_point> accessExpiries_;
};

}  // namespace orbiq::control_plane
