#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

namespace orbiq::control_plane {

struct IssuedChallenge {
  std::string text;
  int difficulty = 0;
  std::chrono::sys_seconds expiresAt;
};

// The proof-of-work challenges handed out and not yet used. Not thread-safe.
class ChallengeBook {
 public:
  static constexpr std::chrono::minutes lifetime{5};

  IssuedChallenge issue(int difficulty, std::chrono::sys_seconds now);

  // Takes the challenge out of the book, so it serves one request only; the
  // difficulty it was issued with, or none when it is unknown or expired.
  std::optional<int> spend(const std::string& text, std::chrono::sys_seconds now);

  void clear();

 private:
  std::unordered_map<std::string, IssuedChallenge> open_;
};

}  // namespace orbiq::control_plane
