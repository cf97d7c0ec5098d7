#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace orbiq::storage {

// The per-user store of plain settings: text values by key, structured values
// as JSON text. Loaded once; reads come from the loaded copy, writes go to the
// copy and to disk at once. A write answers whether it reached the disk; when it
// did not, the value still holds for this run.
class PreferencesStore {
 public:
  // The platform's per-user settings file, or the given one. Throws
  // std::runtime_error when the file exists but cannot be read.
  static std::unique_ptr<PreferencesStore> load(const QString& file = {});
  ~PreferencesStore();

  std::optional<std::string> text(const std::string& key) const;
  [[nodiscard]] bool setText(const std::string& key, const std::string& value);
  [[nodiscard]] bool remove(const std::string& key);

  // The value parsed as JSON; none when absent or not JSON.
  std::optional<nlohmann::json> json(const std::string& key) const;
  [[nodiscard]] bool setJson(const std::string& key, const nlohmann::json& value);

 private:
  bool saved();

  explicit PreferencesStore(std::unique_ptr<QSettings> settings);

  std::unique_ptr<QSettings> settings_;
  std::map<std::string, std::string> values_;
};

}  // namespace orbiq::storage
