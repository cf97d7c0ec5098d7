#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbiq::account {

// A lower-case DNS name of at least two labels whose last label starts with a letter.
bool isValidBrandHost(std::string_view host);

// The ordered brand hosts every control-plane request tries: the sticky host
// (the one that last answered), the configured primary, the built-in primary,
// the configured backups, the built-in backups; duplicates keep their first
// place. Pure state; the owner saves savedState() when it changes.
class BrandHostList {
 public:
  static constexpr std::size_t maximumConfiguredBackups = 8;

  // The first domain is the built-in primary; invalid backups are dropped.
  explicit BrandHostList(std::span<const std::string_view> builtInDomains);

  std::vector<std::string> candidates() const;
  std::set<std::string> candidateSet() const;
  std::string firstCandidate() const;
  bool isCandidate(std::string_view host) const;

  // Lower-cases, keeps a valid primary, drops invalid backups, keeps at most
  // eight; true when the configured primary or backups changed.
  bool update(std::optional<std::string> primary, const std::vector<std::string>& backups);
  // Only a candidate can become sticky.
  void makeSticky(std::string_view host);

  const std::optional<std::string>& stickyHost() const { return sticky_; }
  const std::optional<std::string>& configuredPrimary() const { return configuredPrimary_; }
  const std::vector<std::string>& configuredBackups() const { return configuredBackups_; }

  // {"p": primary or null, "b": [backups], "s": sticky or null}
  nlohmann::json savedState() const;
  // Applies "p" and "b" as an update, then "s" when it is a candidate. A value
  // that is not an object is ignored; members of the wrong type count as absent.
  void restore(const nlohmann::json& saved);

 private:
  std::string builtInPrimary_;
  std::vector<std::string> builtInBackups_;
  std::optional<std::string> configuredPrimary_;
  std::vector<std::string> configuredBackups_;
  std::optional<std::string> sticky_;
};

}  // namespace orbiq::account
