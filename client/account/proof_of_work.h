#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orbiq::account {

// Why a proof of work could not be made; its text is what the user is shown.
class ProofOfWorkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint64_t proofOfWorkBound = std::uint64_t(1) << 30;

// Leading zero bits of a SHA-256 digest.
int leadingZeroBits(const unsigned char (&digest)[32]);

// The smallest n below 2^30 whose SHA-256 over challenge ":" n (decimal) has
// at least `difficulty` leading zero bits, as decimal text. Throws
// ProofOfWorkError naming "difficulty" outside 0..32, "proof of work not
// found" when no n qualifies, and "proof of work cancelled" once `stop` is set.
// CPU-bound: run it off the UI thread.
std::string findProofOfWork(std::string_view challenge, long long difficulty,
                            const std::atomic<bool>* stop = nullptr);

}  // namespace orbiq::account
