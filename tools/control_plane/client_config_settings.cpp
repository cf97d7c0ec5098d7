#include "tools/control_plane/client_config_settings.h"

#include "tools/control_plane/json_members.h"

namespace orbiq::control_plane {

namespace {

constexpr std::string_view updateMembers[] = {"refresh_sec", "dns", "hosts"};
constexpr std::string_view dnsMembers[] = {"remote", "direct"};
constexpr std::string_view hostsMembers[] = {"primary", "backups"};
constexpr long long longestRefresh = 366LL * 24 * 3600;

std::vector<std::string> textList(const nlohmann::json& object, const char* name) {
  const nlohmann::json& list = object.at(name);
  if (!list.is_array()) refuse(std::string(name) + " must be a list");
  std::vector<std::string> texts;
  for (const nlohmann::json& entry : list) {
    if (!entry.is_string()) refuse(std::string(name) + " must hold only strings");
    texts.push_back(entry.get<std::string>());
  }
  return texts;
}

void applyDns(ClientConfigSettings& settings, const nlohmann::json& dns) {
  refuseUnknownMembers(dns, "dns", dnsMembers);
  if (dns.contains("remote")) settings.dnsRemote = textMember(dns, "remote");
  if (dns.contains("direct")) settings.dnsDirect = textMember(dns, "direct");
}

void applyHosts(ClientConfigSettings& settings, const nlohmann::json& hosts) {
  refuseUnknownMembers(hosts, "hosts", hostsMembers);
  if (hosts.contains("primary")) {
    settings.primaryHost.reset();
    if (!hosts.at("primary").is_null()) settings.primaryHost = textMember(hosts, "primary");
  }
  if (hosts.contains("backups")) settings.backupHosts = textList(hosts, "backups");
}

}  // namespace

void applyClientConfigUpdate(ClientConfigSettings& settings, const nlohmann::json& update) {
  refuseUnknownMembers(update, "the body", updateMembers);
  ClientConfigSettings next = settings;
  if (update.contains("refresh_sec")) next.refreshSeconds = integerMember(update, "refresh_sec", 0, longestRefresh);
  if (update.contains("dns")) applyDns(next, update.at("dns"));
  if (update.contains("hosts")) applyHosts(next, update.at("hosts"));
  settings = std::move(next);
}

nlohmann::json toJson(const ClientConfigSettings& settings) {
  nlohmann::json hosts = {{"backups", settings.backupHosts}};
  if (settings.primaryHost) hosts["primary"] = *settings.primaryHost;
  return {{"refresh_sec", settings.refreshSeconds},
          {"dns", {{"remote", settings.dnsRemote}, {"direct", settings.dnsDirect}}},
          {"hosts", std::move(hosts)}};
}

}  // namespace orbiq::control_plane
