#include "tools/control_plane/password_hash.h"

#include "common/base64.h"
#include "common/random.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orbiq::control_plane {

namespace {

// OpenSSL's interactive-login strength: about 16 MiB and a few tens of milliseconds.
constexpr std::uint64_t costFactor = 16384;
constexpr std::uint64_t blockSize = 8;
constexpr std::uint64_t parallelism = 1;
constexpr std::uint64_t memoryLimit = 64ULL * 1024 * 1024;
constexpr std::size_t saltBytes = 16;
constexpr std::size_t keyBytes = 32;

struct ScryptParameters {
  std::uint64_t n = costFactor;
  std::uint64_t r = blockSize;
  std::uint64_t p = parallelism;
};

std::optional<std::string> derive(std::string_view password, std::string_view salt, const ScryptParameters& parameters,
                                  std::size_t length) {
  std::string key(length, '\0');
  if (EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
                     parameters.n, parameters.r, parameters.p, memoryLimit,
                     reinterpret_cast<unsigned char*>(key.data()), key.size()) != 1) {
    return std::nullopt;
  }
  return key;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string hashPassword(std::string_view password) {
  const std::string salt = secureRandomBytes(saltBytes);
  const ScryptParameters parameters;
  const std::optional<std::string> key = derive(password, salt, parameters, keyBytes);
  if (!key) throw std::runtime_error("scrypt failed");
  return "scrypt$" + std::to_string(parameters.n) + "$" + std::to_string(parameters.r) + "$" +
         std::to_string(parameters.p) + "$" + base64Encode(salt) + "$" + base64Encode(*key);
}

bool passwordMatches(std::string_view password, std::string_view storedHash) {
  const std::vector<std::string_view> parts = split(storedHash, '$');
  if (parts.size() != 6 || parts[0] != "scrypt") return false;
  const std::optional<std::uint64_t> n = number(parts[1]);
  const std::optional<std::uint64_t> r = number(parts[2]);
  const std::optional<std::uint64_t> p = number(parts[3]);
  const std::optional<std::string> salt = base64Decode(parts[4]);
  const std::optional<std::string> expected = base64Decode(parts[5]);
  if (!n || !r || !p || !salt || !expected || expected->empty()) return false;
  const std::optional<std::string> key = derive(password, *salt, {*n, *r, *p}, expected->size());
  return key && CRYPTO_memcmp(key->data(), expected->data(), expected->size()) == 0;
}

}  // namespace orbiq::control_plane
