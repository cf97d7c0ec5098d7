// The settings page's services for tests without a window: the real tunnel
// controller over a helper in memory (its configuration from a fresh cache, so
// no server is needed for it), the updater against a development control
// plane, the application state over a scripted one.
#pragma once

#include "client/account/brand_host_list.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/connection/config_store.h"
#include "client/connection/helper_records.h"
#include "client/connection/rule_set_store.h"
#include "client/connection/testing/scripted_tunnel_helper.h"
#include "client/connection/tunnel_controller.h"
#include "client/diagnostics/event_log.h"
#include "client/shell/app_state.h"
#include "client/shell/screens/settings_page_model.h"
#include "client/storage/preferences_store.h"
#include "client/testing/run_task.h"
#include "client/updates/testing/update_stand.h"
#include "common/time_format.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orbiq::shell::testing {

using namespace std::chrono_literals;
using account::testing::ManualTimer;
using connection::TunnelState;
using nlohmann::json;
using testing_support::runTask;
using testing_support::waitUntil;

inline constexpr std::string_view brandHosts[] = {updates::testing::brandHost};

inline connection::CacheKey cacheKey() {
  connection::CacheKey key{};
  key.fill(7);
  return key;
}

inline json clientConfiguration() {
  const json node{{"id", "n1"},          {"name", "n1"},   {"region", "JP"},
                  {"server", "198.51.100.1"}, {"port", 8388}, {"method", "2022-blake3-aes-256-gcm"},
                  {"password", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="}};
  return {{"version", "v1"},
          {"nodes", json::array({node})},
          {"dns", {{"remote", "1.1.1.1"}, {"direct", "223.5.5.5"}}},
          {"entitlement", {{"state", "active"}}}};
}

struct Notices {
  explicit Notices(SettingsPageModel& model) {
    QObject::connect(&model, &SettingsPageModel::notice, [this](const QString& text, bool isError) {
      shown.push_back(text);
      errors.push_back(isError);
    });
    QObject::connect(&model, &SettingsPageModel::restoreReported,
                     [this](const QString& text) { reports.push_back(text); });
    QObject::connect(&model, &SettingsPageModel::releaseFound, [this] { ++releases; });
  }
  std::vector<QString> shown;
  std::vector<bool> errors;  // beside each shown notice: of the error kind
  std::vector<QString> reports;
  int releases = 0;
};

class SettingsPage : public ::testing::Test {
 protected:
  SettingsPage() {
    state_.setCollaborators({});
    // A configuration fetched a minute ago: connecting falls back to it when the
    // control plane refuses the unauthenticated refresh.
    const json cached{{"config", clientConfiguration()},
                      {"etag", nullptr},
                      {"fetched_at", iso8601UtcWithFraction(std::chrono::system_clock::now() - 1min)}};
    connection::ConfigCacheFile(cachePath(), cacheKey()).write(cached.dump());
    configs_.load();
    model_.setClipboardSink([this](const QString& text) { clipboard_ = text; });
    model_.setServices(&services_);
  }

  ~SettingsPage() override {
    waitUntil([this] { return tunnel_.pending() == 0 && !configs_.refreshing(); }, 10s);
    testing_support::spinEventLoop(20ms);
  }

  void setting(const char* key, const json& value) {
    ASSERT_TRUE(value.is_string() ? preferences_->setText(key, value.get<std::string>())
                                  : preferences_->setJson(key, value));
  }

  void connectInGlobalMode() {
    setting("mode", "global");
    runTask(tunnel_.connect());
    ASSERT_EQ(tunnel_.state(), TunnelState::connected);
  }

  void settle() {
    testing_support::spinEventLoop(30ms);
    waitUntil([this] { return tunnel_.pending() == 0 && !model_.restoreAction()->busy(); }, 10s);
  }

  std::filesystem::path cachePath() const { return std::filesystem::path(home_.path().toStdString()) / "cfg.bin"; }

  QTemporaryDir home_;
  updates::testing::UpdateStand stand_;
  account::BrandHostList hosts_{brandHosts};
  account::testing::CallLog calls_;
  account::testing::ScriptedControlPlane controlPlane_{calls_};
  std::unique_ptr<storage::PreferencesStore> preferences_ =
      storage::PreferencesStore::load(home_.filePath("settings.ini"));
  connection::ConfigStore configs_{stand_.api(),
                                   connection::ConfigCacheFile(cachePath(), cacheKey()),
                                   hosts_,
                                   [] {},
                                   std::make_unique<ManualTimer>()};
  connection::RuleSetStore ruleSets_{std::filesystem::path(home_.path().toStdString()) / "rules",
                                     [](std::string, std::size_t) -> QCoro::Task<std::string> {
                                       throw std::runtime_error("no downloads here");
                                       co_return std::string();
                                     }};
  connection::testing::ScriptedTunnelHelper helper_;
  connection::TunnelController tunnel_{
      connection::TunnelController::Services{controlPlane_, configs_, hosts_, *preferences_, ruleSets_, helper_},
      [](const account::AccountDocument&) {}, [] { return std::make_unique<ManualTimer>(); }};
  AppState state_{controlPlane_, *preferences_, hosts_, std::make_unique<ManualTimer>()};
  ScreenServices services_{
      ScreenServices::Parts{&state_, &tunnel_, &configs_, preferences_.get(), &stand_.service(), nullptr}};
  SettingsPageModel model_;
  QString clipboard_;
};

}  // namespace orbiq::shell::testing
