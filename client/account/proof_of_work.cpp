#include "client/account/proof_of_work.h"

#include <openssl/evp.h>

#include <charconv>
#include <memory>

namespace orbiq::account {

namespace {

// One fetched SHA-256 and one context for the whole search: fetching or
// allocating per digest costs more than the digest of a short input.
class Sha256 {
 public:
  Sha256() : algorithm_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), context_(EVP_MD_CTX_new()) {
    if (!algorithm_ || !context_) throw ProofOfWorkError("SHA-256 is unavailable");
  }

  void digest(const unsigned char* input, std::size_t length, unsigned char (&output)[32]) {
    unsigned int written = 0;
    if (EVP_DigestInit_ex2(context_.get(), algorithm_.get(), nullptr) != 1 ||
        EVP_DigestUpdate(context_.get(), input, length) != 1 ||
        EVP_DigestFinal_ex(context_.get(), output, &written) != 1 || written != 32) {
      throw ProofOfWorkError("SHA-256 failed");
    }
  }

 private:
  struct FreeAlgorithm {
    void operator()(EVP_MD* algorithm) const { EVP_MD_free(algorithm); }
  };
  struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD, FreeAlgorithm> algorithm_;
  std::unique_ptr<EVP_MD_CTX, FreeContext> context_;
};

}  // namespace

int leadingZeroBits(const unsigned char (&digest)[32]) {
  int bits = 0;
  for (const unsigned char byte : digest) {
    if (byte == 0) {
      bits += 8;
      continue;
    }
    for (unsigned char mask = 0x80; (byte & mask) == 0; mask >>= 1) ++bits;
    break;
  }
  return bits;
}

std::string findProofOfWork(std::string_view challenge, long long difficulty, const std::atomic<bool>* stop) {
  if (difficulty < 0 || difficulty > 32) {
    throw ProofOfWorkError("invalid argument (difficulty): " + std::to_string(difficulty) + " is not in 0..32");
  }
  // The prefix stays in place; only the decimal digits after it change.
  std::string input(challenge);
  input += ':';
  const std::size_t prefixLength = input.size();
  input.resize(prefixLength + 20);
  auto* bytes = reinterpret_cast<unsigned char*>(input.data());

  Sha256 sha256;
  unsigned char digest[32];
  for (std::uint64_t n = 0; n < proofOfWorkBound; ++n) {
    if (stop != nullptr && (n & 0xFFFF) == 0 && stop->load(std::memory_order_relaxed)) {
      throw ProofOfWorkError("proof of work cancelled");
    }
    const auto written = std::to_chars(input.data() + prefixLength, input.data() + input.size(), n).ptr;
    const auto length = static_cast<std::size_t>(written - input.data());
    sha256.digest(bytes, length, digest);
    if (leadingZeroBits(digest) >= difficulty) return std::string(input.data() + prefixLength, written);
  }
  throw ProofOfWorkError("proof of work not found");
}

}  // namespace orbiq::account
