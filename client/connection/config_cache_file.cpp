/*
 * Seals text with AES-256-GCM and keeps the result in one file on disk. Writing seals the whole
 * text in memory and then replaces the file; reading checks the size, loads the bytes and opens
 * them. The two directions fail differently: reading answers none for every problem it detects,
 * because a cache can be fetched again, while writing throws. Both need the key to be set first.
 */
#include "client/connection/config_cache_file.h"

#include "common/platform/file_replace.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace orbiq::connection {

namespace {

constexpr std::size_t nonceLength = 12;
constexpr std::size_t tagLength = 16;
// A cache this large is not one the client wrote; refusing it bounds the read.
constexpr std::uintmax_t largestCacheFile = 64u << 20;

// Frees the context on every way out, including the throw in sealCache() and the early return in
// openCache().
struct FreeCipherContext {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, FreeCipherContext>;

unsigned char* bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }
const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::string sealCache(std::string_view plaintext, const CacheKey& key) {
  // GCM ciphertext is as long as its plaintext, so the final size is known up front. For 100 bytes
  // of text the result has 128: nonce at 0 to 11, ciphertext at 12 to 111, tag at 112 to 127.
  std::string sealed(nonceLength + plaintext.size() + tagLength, '\0');
  // The nonce must be new for each seal: repeating one under the same key breaks both the secrecy
  // and the integrity of GCM.
  if (RAND_bytes(bytes(sealed), nonceLength) != 1) throw std::runtime_error("no random nonce");
  CipherContext context(EVP_CIPHER_CTX_new());
  int written = 0;
  int finished = 0;
  // The chain stops at the first step that does not return 1. The tag exists only after the final
  // step, so it has to be fetched last.
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes(sealed)) != 1 ||
      EVP_EncryptUpdate(context.get(), bytes(sealed) + nonceLength, &written, bytes(plaintext),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), bytes(sealed) + nonceLength + written, &finished) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagLength,
                          bytes(sealed) + nonceLength + plaintext.size()) != 1) {
    throw std::runtime_error("cache encryption failed");
  }
  return sealed;
}

std::optional<std::string> openCache(std::string_view sealed, const CacheKey& key) {
  // The lower bound keeps the subtraction below from wrapping; exactly 28 bytes is valid and holds
  // empty text. The upper bound also keeps the length within int for OpenSSL.
  if (sealed.size() < nonceLength + tagLength || sealed.size() > largestCacheFile) return std::nullopt;
  const std::size_t cipherLength = sealed.size() - nonceLength - tagLength;
  std::string plaintext(cipherLength, '\0');
  // Copied because the OpenSSL control call takes a non-const pointer, while the view is
  // read-only.
  std::string tag(sealed.substr(nonceLength + cipherLength));
  CipherContext context(EVP_CIPHER_CTX_new());
  int written = 0;
  int finished = 0;
  // The tag has to be set before the final step, which is the one that verifies it. The update
  // step has already written unverified bytes to the buffer by then, so the plaintext may be
  // returned only after the final step succeeds.
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes(sealed)) != 1 ||
      EVP_DecryptUpdate(context.get(), bytes(plaintext), &written, bytes(sealed) + nonceLength,
                        static_cast<int>(cipherLength)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + written, &finished) != 1) {
    return std::nullopt;  // the tag does not match: damaged, or another key
  }
  return plaintext;
}

std::optional<std::string> ConfigCacheFile::read() const {
  if (!key_) return std::nullopt;
  std::error_code error;
  // With an error code a missing file is an ordinary outcome instead of an exception. The size is
  // tested before anything is read; openCache() tests the bytes actually read once more.
  const auto size = std::filesystem::file_size(path_, error);
  if (error || size > largestCacheFile) return std::nullopt;
  std::ifstream file(path_, std::ios::binary);
  if (!file) return std::nullopt;
  const std::string sealed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return openCache(sealed, *key_);
}

void ConfigCacheFile::write(std::string_view plaintext) const {
  if (!key_) throw std::runtime_error("the configuration cache has no key yet");
  // Sealing comes before any disk access, so a failure here leaves the old cache file untouched.
  const std::string sealed = sealCache(plaintext, *key_);
  std::filesystem::create_directories(path_.parent_path());
  if (!replaceFileAtomically(path_, sealed, 0600)) {
    throw std::system_error(errno, std::generic_category(), "write " + path_.string());
  }
}

// Needs no key. Errors are dropped, so removing a file that does not exist counts as done.
void ConfigCacheFile::remove() const {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace orbiq::connection
