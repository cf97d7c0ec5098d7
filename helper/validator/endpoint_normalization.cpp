#include "helper/validator/address_rules.h"
#include "helper/validator/config_validator.h"

#include "common/text.h"

#include <array>
#include <cstring>

namespace nexgate {

namespace validation {

namespace {

// The dotted quad every document carries, read without the copy and the two
// library calls of the general parse. Only the form inet_pton accepts itself
// (four decimal parts of 0..255, no leading zero) is taken here; anything else
// goes to the general parse, so both answer alike.
std::optional<orbiq::IpAddress> plainDottedQuad(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  std::size_t part = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && i - start < 3 && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    bytes[part++] = static_cast<std::uint8_t>(value);
    if (part == 4) break;
    if (i >= text.size() || text[i] != '.') return std::nullopt;
    ++i;
  }
  if (i != text.size()) return std::nullopt;
  return orbiq::IpAddress::fromV4(bytes);
}

}  // namespace

std::optional<orbiq::IpAddress> parseIpLiteral(std::string_view text) {
  if (auto quad = plainDottedQuad(text)) return quad;
  return orbiq::IpAddress::parse(text);
}

namespace {

// Plain decimal up to `limit`; longer digit runs cannot fit and are refused
// before they could overflow.
std::optional<unsigned> decimalUpTo(std::string_view digits, unsigned limit) {
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > limit) return std::nullopt;
  return static_cast<unsigned>(value);
}

}  // namespace

std::optional<IpPrefix> parsePrefix(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto address = parseIpLiteral(text.substr(0, slash));
  if (!address) return std::nullopt;
  const std::string_view length = text.substr(slash + 1);
  if (length.size() > 1 && length.front() == '0') return std::nullopt;
  const auto bits = decimalUpTo(length, address->isV4() ? 32u : 128u);
  if (!bits) return std::nullopt;
  return IpPrefix{*address, *bits};
}

bool isPrivateAddress(const orbiq::IpAddress& address) {
  const orbiq::IpAddress plain = address.unmapped();
  const auto& b = plain.bytes();
  if (plain.isV4()) {
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168);
  }
  return (b[0] & 0xFE) == 0xFC;
}

AddressKey addressKey(const orbiq::IpAddress& address, unsigned port) {
  // An IPv4 address is its own unmapped form; only IPv6 can be a mapped one.
  const orbiq::IpAddress plain = address.isV4() ? address : address.unmapped();
  AddressKey key;
  std::memcpy(&key.head, plain.bytes().data(), sizeof key.head);
  std::memcpy(&key.rest, plain.bytes().data() + sizeof key.head, sizeof key.rest);
  key.familyAndPort = (std::uint64_t{plain.isV4() ? 1U : 0U} << 32U) | port;
  return key;
}

namespace {

// No key has this family-and-port word: the family is 0 or 1 and the port at most 65535.
constexpr AddressKey emptySlot{0, 0, ~std::uint64_t{0}};

}  // namespace

AddressKeySet::AddressKeySet(const std::vector<AddressKey>& keys) {
  std::size_t size = 16;
  while (size < 2 * keys.size()) size *= 2;
  slots_.assign(size, emptySlot);
  for (const AddressKey& key : keys) slots_[slotOf(key)] = key;
}

std::size_t AddressKeySet::slotOf(const AddressKey& key) const {
  const std::size_t mask = slots_.size() - 1;
  // Multiplicative mixing: node addresses differ mostly in their last bytes.
  std::uint64_t mixed = key.head * 0x9E3779B97F4A7C15ULL;
  mixed ^= key.rest * 0xC2B2AE3D27D4EB4FULL;
  mixed ^= key.familyAndPort * 0x165667B19E3779F9ULL;
  std::size_t slot = static_cast<std::size_t>(mixed >> 32) & mask;
  while (slots_[slot] != emptySlot && slots_[slot] != key) slot = (slot + 1) & mask;
  return slot;
}

bool AddressKeySet::contains(const AddressKey& key) const {
  return !slots_.empty() && slots_[slotOf(key)] == key;
}

std::optional<NodeEndpoint> parseNodeEndpoint(std::string_view text) {
  const std::string_view trimmed = orbiq::trimSpace(text);
  std::string_view host;
  std::string_view port;
  bool bracketed = false;
  if (!trimmed.empty() && trimmed.front() == '[') {
    const auto close = trimmed.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = trimmed.substr(1, close - 1);
    const std::string_view rest = trimmed.substr(close + 1);
    if (rest.empty() || rest.front() != ':') return std::nullopt;
    port = rest.substr(1);
    bracketed = true;
  } else {
    const auto colon = trimmed.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = trimmed.substr(0, colon);
    port = trimmed.substr(colon + 1);
  }

  // A zone belongs to an IPv6 address in brackets and is kept as written.
  std::string_view zone;
  if (const auto percent = host.find('%'); percent != std::string_view::npos) {
    zone = host.substr(percent + 1);
    host = host.substr(0, percent);
    if (zone.empty()) return std::nullopt;
  }
  auto address = parseIpLiteral(host);
  if (!address) return std::nullopt;
  // Brackets exactly around IPv6, so "1.2.3.4:80" and "[2001:db8::1]:80" are the only spellings.
  if (bracketed == address->isV4()) return std::nullopt;
  if (!zone.empty() && address->isV4()) return std::nullopt;

  const auto portNumber = [&]() -> std::optional<unsigned> {
    // Leading zeros are tolerated; the normalised endpoint writes the plain number.
    std::string_view digits = port;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return decimalUpTo(digits, 65535);
  }();
  if (!portNumber || *portNumber == 0) return std::nullopt;
  return NodeEndpoint{*address, zone, *portNumber};
}

}  // namespace validation

std::optional<NormalizedEndpoint> normalizeEndpoint(std::string_view text) {
  const auto parsed = validation::parseNodeEndpoint(text);
  if (!parsed) return std::nullopt;
  NormalizedEndpoint normalized;
  if (parsed->address.isV4Mapped()) {
    // The IPv4 address inside carries no zone.
    normalized.address = parsed->address.unmapped().text();
  } else {
    normalized.address = parsed->address.text();
    if (!parsed->zone.empty()) {
      normalized.address += '%';
      normalized.address += parsed->zone;
    }
  }
  normalized.endpoint = orbiq::joinHostPort(normalized.address, std::to_string(parsed->port));
  return normalized;
}

}  // namespace nexgate
