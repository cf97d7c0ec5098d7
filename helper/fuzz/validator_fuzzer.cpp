// Feeds arbitrary start requests to the configuration whitelist. The input is
// the mode on the first line, the node endpoints comma-separated on the second,
// the brand hosts comma-separated on the third and the document after that.
// Whatever passes must, once its rule-set paths are rewritten and it is
// marshalled for the engine, pass again and marshal to the same bytes.
#include "helper/validator/config_validator.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string_view takeLine(std::string_view& input) {
  const auto end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

std::vector<std::string> splitAtCommas(std::string_view text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  while (true) {
    const auto comma = text.find(',');
    parts.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  nexgate::StartArgs args;
  args.mode = takeLine(input);
  args.nodes = splitAtCommas(takeLine(input));
  args.brandHosts = splitAtCommas(takeLine(input));
  args.config = input;

  auto first = nexgate::validateConfig(args.config, args);
  if (!first.config) {
    if (!first.rejection || first.rejection->code != "config_rejected" || first.rejection->detail.empty()) std::abort();
    return 0;
  }
  nexgate::ValidatedConfig& config = *first.config;
  if (config.rewriteRuleSetPaths({{"geosite-cn", "C:\\run\\geosite-cn.srs"}, {"geoip-cn", "C:\\run\\geoip-cn.srs"}})) {
    std::abort();  // only these two tags can have been declared
  }
  const std::string marshalled = config.marshal();
  const auto second = nexgate::validateConfig(marshalled, args);
  if (!second.config || second.config->marshal() != marshalled ||
      second.config->interfaceName != config.interfaceName) {
    std::abort();
  }
  return 0;
}
