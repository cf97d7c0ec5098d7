#include "client/storage/preferences_store.h"

#include <QSettings>

#include <stdexcept>

namespace orbiq::storage {

PreferencesStore::PreferencesStore(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {
  for (const QString& key : settings_->allKeys()) {
    values_[key.toStdString()] = settings_->value(key).toString().toStdString();
  }
}

PreferencesStore::~PreferencesStore() = default;

std::unique_ptr<PreferencesStore> PreferencesStore::load(const QString& file) {
  auto settings = file.isEmpty()
                      ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                    QStringLiteral("Orbiq"), QStringLiteral("Orbiq"))
                      : std::make_unique<QSettings>(file, QSettings::IniFormat);
  if (settings->status() != QSettings::NoError) {
    throw std::runtime_error("cannot read the settings file " + settings->fileName().toStdString());
  }
  return std::unique_ptr<PreferencesStore>(new PreferencesStore(std::move(settings)));
}

std::optional<std::string> PreferencesStore::text(const std::string& key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

bool PreferencesStore::saved() {
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

bool PreferencesStore::setText(const std::string& key, const std::string& value) {
  values_[key] = value;
  settings_->setValue(QString::fromStdString(key), QString::fromStdString(value));
  return saved();
}

bool PreferencesStore::remove(const std::string& key) {
  values_.erase(key);
  settings_->remove(QString::fromStdString(key));
  return saved();
}

std::optional<nlohmann::json> PreferencesStore::json(const std::string& key) const {
  const auto value = text(key);
  if (!value) return std::nullopt;
  nlohmann::json parsed = nlohmann::json::parse(*value, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

bool PreferencesStore::setJson(const std::string& key, const nlohmann::json& value) {
  return setText(key, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace orbiq::storage
