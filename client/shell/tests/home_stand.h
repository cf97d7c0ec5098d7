#pragma once

// The home tab's services for tests: the real tunnel controller and
// configuration store (the development control plane serving
// "/client/config"), a helper in memory and the account side on a scripted
// control plane, with the home view model attached.
#include "client/shell/screens/home_screen_model.h"
#include "client/shell/screens/screen_services.h"

#include "client/account/account_record.h"
#include "client/account/testing/development_control_plane.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/connection/config_store.h"
#include "client/connection/rule_set_store.h"
#include "client/connection/testing/scripted_tunnel_helper.h"
#include "client/connection/tunnel_controller.h"
#include "client/shell/app_state.h"
#include "client/storage/preferences_store.h"
#include "client/testing/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orbiq::shell::testing {

using namespace std::chrono_literals;
using connection::TunnelState;
using nlohmann::json;
using testing_support::runTask;
using testing_support::waitUntil;
using Clock = std::chrono::system_clock;

inline json servedNode(const std::string& id, const std::string& flag) {
  return {{"id", id},          {"name", "节点 " + id}, {"region", "JP"},  {"flag", flag},
          {"server", "198.51.100.7"}, {"port", 8388}, {"method", "2022-blake3-aes-256-gcm"},
          {"password", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="}};
}

class HomeStand : public ::testing::Test {
 protected:
  HomeStand() {
    serve({{"state", "active"}});
    state_.setCollaborators({&tunnel_, &configs_, nullptr, nullptr});
    model_.setUrlOpener([this](const QUrl& url) {
      opened_.push_back(url.toString());
      return true;
    });
    model_.setServices(&services_);
    QObject::connect(&model_, &HomeScreenModel::notice, [this](const QString& text, bool isError) {
      notices_.push_back(text);
      errors_.push_back(isError);
    });
  }

  ~HomeStand() override { waitUntil([this] { return !configs_.refreshing() && tunnel_.pending() == 0; }, 10s); }

  // Every "/client/config" from now on answers with this entitlement and nodes.
  void serve(const json& entitlement, const std::string& version = "v1",
             json nodes = json::array({servedNode("n1", "jp"), servedNode("n2", "")})) {
    const json document{{"version", version},
                        {"nodes", std::move(nodes)},
                        {"dns", {{"remote", "1.1.1.1"}, {"direct", "223.5.5.5"}}},
                        {"entitlement", entitlement}};
    server_.answerAlways("/api/v1/client/config", 200, document);
  }

  void publicConfig(const json& document) {
    controlPlane_.publicConfigDocument = account::parsePublicConfig(document);
    runTask(state_.record().loadPublicConfig());
  }

  void accountDocument(const json& document) {
    controlPlane_.accountDocument = account::parseAccountDocument(document);
    runTask(state_.record().refreshAccount());
  }

  void press() {
    model_.toggle();
    waitUntil([this] { return tunnel_.pending() == 0 && !configs_.refreshing(); }, 10s);
  }

  void setting(const char* key, const std::string& value) { ASSERT_TRUE(preferences_->setText(key, value)); }

  QStringList buttonLabels() const {
    QStringList labels;
    for (const QVariant& button : model_.failureButtons()) labels.append(button.toMap().value("label").toString());
    return labels;
  }

  QTemporaryDir home_;
  account::testing::DevelopmentControlPlane server_{"api.home.test"};
  std::unique_ptr<storage::PreferencesStore> preferences_ = storage::PreferencesStore::load(home_.filePath("prefs.ini"));
  connection::RuleSetStore ruleSets_{std::filesystem::path(home_.path().toStdString()) / "rules",
                                     [](std::string, std::size_t) -> QCoro::Task<std::string> { co_return ""; }};
  account::testing::CallLog calls_;
  account::testing::ScriptedControlPlane controlPlane_{calls_};
  connection::testing::ScriptedTunnelHelper helper_;
  // The tunnel's connected timers as it made them: health, account, statistics, expiry, reminder.
  std::vector<account::testing::ManualTimer*> timers_;
  connection::ConfigStore configs_{server_.api(),
                                   connection::ConfigCacheFile(std::filesystem::path(home_.path().toStdString()) / "cfg.bin",
                                                               connection::CacheKey{}),
                                   server_.hosts(), [] {}, std::make_unique<account::testing::ManualTimer>()};
  AppState state_{controlPlane_, *preferences_, server_.hosts(), std::make_unique<account::testing::ManualTimer>()};
  connection::TunnelController tunnel_{
      {controlPlane_, configs_, server_.hosts(), *preferences_, ruleSets_, helper_},
      [this](const account::AccountDocument& document) { state_.record().adoptAccount(document); },
      [this] {
        auto timer = std::make_unique<account::testing::ManualTimer>();
        timers_.push_back(timer.get());
        return timer;
      }};
  ScreenServices services_{ScreenServices::Parts{&state_, &tunnel_, &configs_, preferences_.get(), nullptr, nullptr}};
  HomeScreenModel model_;
  std::vector<QString> opened_;
  std::vector<QString> notices_;
  std::vector<bool> errors_;  // beside each notice: of the error kind
};

}  // namespace orbiq::shell::testing
