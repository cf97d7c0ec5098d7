/*
 * Holds refresh and access tokens in memory, in two maps guarded by one mutex. A refresh swaps a
 * known refresh token for a new pair and passes the session's lifetime on to it, while checkAccess
 * only compares the stored expiry with the clock.
 */
#include "tools/control_plane/session_book.h"

#include "tools/control_plane/random_text.h"

namespace orbiq::control_plane {

namespace {

constexpr std::size_t tokenBytes = 32;  // 43 characters of base64url

}  // namespace

void SessionBook::addSession(const std::string& refreshToken, const std::optional<std::string>& accessToken,
                             std::chrono::seconds accessLifetime) {
  const auto now = std::chrono::system_clock::now();
  std::lock_guard lock(mutex_);
  // Adding a known refresh token again overwrites its lifetime.
  refreshTokens_[refreshToken] = accessLifetime;
  if (accessToken) accessExpiries_[*accessToken] = now + accessLifetime;
}

std::optional<IssuedTokens> SessionBook::refresh(const std::string& refreshToken) {
  std::lock_guard lock(mutex_);
  const auto spent = refreshTokens_.find(refreshToken);
  if (spent == refreshTokens_.end()) return std::nullopt;
  const std::chrono::seconds lifetime = spent->second;
  // Erased under the same lock as the lookup, so of two concurrent refreshes with one token only
  // the first succeeds.
  refreshTokens_.erase(spent);
  IssuedTokens issued{randomUrlSafeToken(tokenBytes), randomUrlSafeToken(tokenBytes),
                      std::chrono::system_clock::now() + lifetime};
  refreshTokens_[issued.refreshToken] = lifetime;
  accessExpiries_[issued.accessToken] = issued.accessExpiresAt;
  return issued;
}

AccessCheck SessionBook::checkAccess(const std::string& accessToken) const {
  const auto now = std::chrono::system_clock::now();
  std::lock_guard lock(mutex_);
  const auto found = accessExpiries_.find(accessToken);
  if (found == accessExpiries_.end()) return AccessCheck::unknown;
  // Expired entries stay in the map, which is how they are told apart from unknown tokens; a token
  // is already expired at its exact expiry time.
  return now < found->second ? AccessCheck::valid : AccessCheck::expired;
}

void SessionBook::clear() {
  std::lock_guard lock(mutex_);
  refreshTokens_.clear();
  accessExpiries_.clear();
}

}  // namespace orbiq::control_plane
