#include "common/base64.h"

#include <array>
#include <cstdint>

namespace orbiq {
namespace {

constexpr std::string_view standardSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlSafeSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view symbolsOf(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::standard ? standardSymbols : urlSafeSymbols;
}

using DecodeTable = std::array<std::int8_t, 256>;

constexpr DecodeTable makeDecodeTable(std::string_view symbols) {
  DecodeTable table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    table[static_cast<unsigned char>(symbols[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr DecodeTable standardTable = makeDecodeTable(standardSymbols);
constexpr DecodeTable urlSafeTable = makeDecodeTable(urlSafeSymbols);

}  // namespace

std::string base64Encode(std::string_view bytes, Base64Alphabet alphabet) {
  const std::string_view symbols = symbolsOf(alphabet);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byteAt = [&](std::size_t index) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (byteAt(i) << 16) | (byteAt(i + 1) << 8) | byteAt(i + 2);
    out += symbols[(group >> 18) & 63];
    out += symbols[(group >> 12) & 63];
    out += symbols[(group >> 6) & 63];
    out += symbols[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = byteAt(i) << 16;
    if (rest == 2) group |= byteAt(i + 1) << 8;
    out += symbols[(group >> 18) & 63];
    out += symbols[(group >> 12) & 63];
    out += rest == 2 ? symbols[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text, Base64Alphabet alphabet) {
  if (text.size() % 4 != 0) return std::nullopt;
  const DecodeTable& table = alphabet == Base64Alphabet::standard ? standardTable : urlSafeTable;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool lastGroup = i + 4 == text.size();
    const std::size_t symbolsInGroup = lastGroup ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::int8_t value = 0;
      if (k < symbolsInGroup) {
        value = table[static_cast<unsigned char>(text[i + k])];
        if (value < 0) return std::nullopt;
      }
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    out += static_cast<char>((group >> 16) & 0xFF);
    if (symbolsInGroup > 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (symbolsInGroup > 3) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

}  // namespace orbiq
