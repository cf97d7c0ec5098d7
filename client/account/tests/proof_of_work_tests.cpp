/*
 * Checks the search for a nonce whose SHA-256 digest, taken over challenge, colon and nonce,
 * starts with at least the required number of zero bits. Fixed answers are backed by a separate
 * recomputation of the digests.
 */
#include "client/account/proof_of_work.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

namespace orbiq::account {
namespace {

int zeroBitsOf(const std::string& input) {
  unsigned char digest[32];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  return leadingZeroBits(digest);
}

TEST(ProofOfWork, KnownAnswers) {
  // Worked out independently of this code.
  struct Case {
    const char* challenge;
    long long difficulty;
    const char* nonce;
  } cases[] = {
      {"orbiq-test-challenge", 0, "0"},
      {"orbiq-test-challenge", 8, "183"},
      {"orbiq-test-challenge", 12, "183"},
      {"orbiq-test-challenge", 16, "49105"},
      {"挑战-7f3a", 8, "225"},
      {"挑战-7f3a", 12, "895"},
      {"", 0, "0"},
  };
  // Difficulty is a minimum: 183 answers both 8 and 12 because its digest already has at least 12
  // zero bits.
  for (const auto& [challenge, difficulty, nonce] : cases) {
    EXPECT_EQ(findProofOfWork(challenge, difficulty), nonce) << challenge << " " << difficulty;
  }
}

TEST(ProofOfWork, TheFirstQualifyingNonceIsSent) {
  const std::string challenge = "first-qualifying";
  const std::string nonce = findProofOfWork(challenge, 10);
  EXPECT_GE(zeroBitsOf(challenge + ":" + nonce), 10);
  // Hashing each smaller nonce again proves that the search skipped none that would have
  // qualified.
  for (long long n = 0; n < std::stoll(nonce); ++n) {
    ASSERT_LT(zeroBitsOf(challenge + ":" + std::to_string(n)), 10) << n;
  }
}

TEST(ProofOfWork, DifficultyOutsideItsRangeFailsBeforeHashing) {
  // 1LL << 40 has 32 zero low bits, so narrowing it to a 32-bit int before the range check would
  // turn it into a valid 0.
  for (const long long difficulty : {-1LL, 33LL, 1LL << 40}) {
    try {
      findProofOfWork("c", difficulty);
      ADD_FAILURE() << difficulty;
    } catch (const ProofOfWorkError& error) {
      EXPECT_NE(std::string(error.what()).find("difficulty"), std::string::npos) << error.what();
    }
  }
}

TEST(ProofOfWork, LeadingZeroBitsCountWholeBytesThenBits) {
  unsigned char digest[32] = {};
  EXPECT_EQ(leadingZeroBits(digest), 256);
  digest[0] = 0x80;
  EXPECT_EQ(leadingZeroBits(digest), 0);
  digest[0] = 0;
  // Bits count from the top of each byte: 8 + 4 = 12 here, and 16 + 7 = 23 for the 0x01 below.
  digest[1] = 0x0F;
  EXPECT_EQ(leadingZeroBits(digest), 12);
  digest[1] = 0;
  digest[2] = 0x01;
  EXPECT_EQ(leadingZeroBits(digest), 23);
}

TEST(ProofOfWork, AStoppedSearchEnds) {
  // The flag is set beforehand, as difficulty 32 would take about four billion hashes on average.
  std::atomic<bool> stop{true};
  EXPECT_THROW(findProofOfWork("c", 32, &stop), ProofOfWorkError);
}

}  // namespace
}  // namespace orbiq::account
