#include "client/shell/about_rules.h"

#include "common/text.h"
#include "common/uri_parts.h"

namespace orbiq::shell {

std::string supportAddress(const std::optional<account::PublicConfig>& config) {
  if (config && config->site.supportEmail) return *config->site.supportEmail;
  return std::string(builtInSupportAddress);
}

std::string aboutVersionText(std::string_view version) { return "版本 " + std::string(version); }

bool isBrowserAddress(std::string_view address) {
  const std::optional<UriParts> parts = parseUri(address);
  if (!parts || !parts->hasAuthority || parts->host.empty()) return false;
  const std::string scheme = toLowerAscii(parts->scheme);
  return scheme == "http" || scheme == "https";
}

std::vector<OpenSourceComponent> parseOpenSourceComponents(std::string_view document) {
  const nlohmann::json parsed = nlohmann::json::parse(document);
  const nlohmann::json& licences = parsed.at("licences");
  std::vector<OpenSourceComponent> components;
  for (const nlohmann::json& entry : parsed.at("components")) {
    OpenSourceComponent component{entry.at("name").get<std::string>(), entry.at("version").get<std::string>(),
                                  entry.at("libraries").get<std::vector<std::string>>(),
                                  entry.at("copyright").get<std::string>()};
    for (const nlohmann::json& name : entry.at("licences")) {
      const std::string key = name.get<std::string>();
      component.licenceText += "\n\n" + std::string(40, '-') + "\n" + key + "\n\n" + licences.at(key).get<std::string>();
    }
    components.push_back(std::move(component));
  }
  return components;
}

}  // namespace orbiq::shell
