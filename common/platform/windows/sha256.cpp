/*
 * Computes SHA-256 through Windows CNG. One provider is opened on first use and shared by the
 * process, while each hasher owns a hash object that update feeds and finishHex reads out.
 * sha256Hex runs that whole sequence over a single piece of data.
 */
#include "common/sha256.h"

#include "common/hex.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <climits>
#include <stdexcept>

namespace orbiq {
namespace {

// Opened once for the process: the provider may make hashes on any thread.
BCRYPT_ALG_HANDLE sha256Provider() {
  // A failed opening is kept as null and not tried again, so every later constructor throws.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return BCRYPT_ALG_HANDLE{};
    return opened;
  }();
  return provider;
}

}  // namespace

// SHA-256 through CNG.
struct Sha256::Context {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Also runs when the Sha256 constructor throws, as context_ is already built by then; hash may
  // still be null.
  ~Context() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  const BCRYPT_ALG_HANDLE provider = sha256Provider();
  if (provider == nullptr ||
      !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &context_->hash, nullptr, 0, nullptr, 0, 0))) {
    throw std::runtime_error("sha256 init");
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

void Sha256::update(const void* data, std::size_t size) {
  // CNG declares its input pointer non-const but only reads through it.
  auto* next = static_cast<unsigned char*>(const_cast<void*>(data));
  // CNG takes at most ULONG bytes per call.
  while (size > 0) {
    const ULONG chunk = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    ::BCryptHashData(context_->hash, next, chunk, 0);
    next += chunk;
    size -= chunk;
  }
}

std::string Sha256::finishHex() {
  std::array<unsigned char, 32> digest{};
  ::BCryptFinishHash(context_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  return lowerHex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finishHex();
}

}  // namespace orbiq
