#include "client/account/brand_host_list.h"

#include <algorithm>

#include "common/text.h"
#include "common/text_pattern.h"

namespace orbiq::account {

bool isValidBrandHost(std::string_view host) {
  static const TextPattern pattern(
      "(?=.{1,253}$)([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\\.)+[a-z][a-z0-9-]{0,62}");
  return pattern.matchesWhole(host);
}

BrandHostList::BrandHostList(std::span<const std::string_view> builtInDomains) {
  if (builtInDomains.empty()) throw std::invalid_argument("a brand host list needs a built-in primary");
  builtInPrimary_ = std::string(builtInDomains.front());
  for (const std::string_view domain : builtInDomains.subspan(1)) {
    if (isValidBrandHost(domain)) builtInBackups_.emplace_back(domain);
  }
}

std::vector<std::string> BrandHostList::candidates() const {
  std::vector<std::string> list;
  const auto add = [&list](const std::string& host) {
    if (std::find(list.begin(), list.end(), host) == list.end()) list.push_back(host);
  };
  if (sticky_) add(*sticky_);
  if (configuredPrimary_) add(*configuredPrimary_);
  add(builtInPrimary_);
  for (const std::string& host : configuredBackups_) add(host);
  for (const std::string& host : builtInBackups_) add(host);
  return list;
}

std::set<std::string> BrandHostList::candidateSet() const {
  const std::vector<std::string> list = candidates();
  return {list.begin(), list.end()};
}

std::string BrandHostList::firstCandidate() const { return candidates().front(); }

bool BrandHostList::isCandidate(std::string_view host) const {
  const std::vector<std::string> list = candidates();
  return std::find(list.begin(), list.end(), host) != list.end();
}

bool BrandHostList::update(std::optional<std::string> primary, const std::vector<std::string>& backups) {
  std::optional<std::string> newPrimary;
  if (primary) {
    std::string lowered = toLowerAscii(*primary);
    if (isValidBrandHost(lowered)) newPrimary = std::move(lowered);
  }
  std::vector<std::string> newBackups;
  for (const std::string& backup : backups) {
    if (newBackups.size() == maximumConfiguredBackups) break;
    std::string lowered = toLowerAscii(backup);
    if (isValidBrandHost(lowered)) newBackups.push_back(std::move(lowered));
  }
  const bool changed = newPrimary != configuredPrimary_ || newBackups != configuredBackups_;
  configuredPrimary_ = std::move(newPrimary);
  configuredBackups_ = std::move(newBackups);
  return changed;
}

void BrandHostList::makeSticky(std::string_view host) {
  if (isCandidate(host)) sticky_ = std::string(host);
}

nlohmann::json BrandHostList::savedState() const {
  nlohmann::json saved = nlohmann::json::object();
  saved["p"] = configuredPrimary_ ? nlohmann::json(*configuredPrimary_) : nlohmann::json(nullptr);
  saved["b"] = configuredBackups_;
  saved["s"] = sticky_ ? nlohmann::json(*sticky_) : nlohmann::json(nullptr);
  return saved;
}

void BrandHostList::restore(const nlohmann::json& saved) {
  if (!saved.is_object()) return;
  std::optional<std::string> primary;
  if (const auto member = saved.find("p"); member != saved.end() && member->is_string()) {
    primary = member->get<std::string>();
  }
  std::vector<std::string> backups;
  if (const auto member = saved.find("b"); member != saved.end() && member->is_array()) {
    for (const auto& item : *member) {
      if (item.is_string()) backups.push_back(item.get<std::string>());
    }
  }
  update(std::move(primary), backups);
  if (const auto member = saved.find("s"); member != saved.end() && member->is_string()) {
    makeSticky(member->get<std::string>());
  }
}

}  // namespace orbiq::account
