#include "tools/control_plane/challenge_book.h"

#include "tools/control_plane/random_text.h"

namespace orbiq::control_plane {

namespace {

constexpr std::size_t challengeBytes = 18;  // 24 characters of base64url

}  // namespace

IssuedChallenge ChallengeBook::issue(int difficulty, std::chrono::sys_seconds now) {
  std::erase_if(open_, [now](const auto& entry) { return entry.second.expiresAt <= now; });
  IssuedChallenge challenge{randomUrlSafeToken(challengeBytes), difficulty, now + lifetime};
  open_[challenge.text] = challenge;
  return challenge;
}

std::optional<int> ChallengeBook::spend(const std::string& text, std::chrono::sys_seconds now) {
  const auto found = open_.find(text);
  if (found == open_.end()) return std::nullopt;
  const IssuedChallenge challenge = found->second;
  open_.erase(found);
  if (challenge.expiresAt <= now) return std::nullopt;
  return challenge.difficulty;
}

void ChallengeBook::clear() { open_.clear(); }

}  // namespace orbiq::control_plane
