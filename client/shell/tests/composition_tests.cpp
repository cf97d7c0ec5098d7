// The development build's composition, end to end: the brand hosts resolve to
// 127.0.0.2 and on, the development control plane's CA is trusted, and the
// installation gets its device id once.
#include "client/shell/composition.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

#include "client/account/api_client.h"
#include "client/account/brand_constants.h"
#include "client/connection/helper_pipe_client.h"
#include "client/storage/preferences_store.h"
#include "client/storage/secure_store.h"
#include "common/base64.h"
#include "common/platform/file_replace.h"
#include "client/account/sign_in_state.h"
#include "client/shell/app_state.h"
#include "client/shell/screens/about_page_model.h"
#include "client/shell/screens/screen_services.h"
#include "client/testing/run_task.h"
#include "tools/control_plane/control_plane_server.h"

namespace orbiq::shell {
namespace {

namespace fs = std::filesystem;

TEST(DevelopmentComposition, ReachesTheDevelopmentControlPlane) {
  QTemporaryDir home;
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
  }
  const fs::path state = fs::path(home.path().toStdString()) / "XDG_STATE_HOME" / "orbiq" / "control-plane";
  control_plane::ServerOptions options{state, {}, {}};
  for (int index = 0; index < 3; ++index) {
    options.addresses.push_back({"127.0.0." + std::to_string(index + 2), 443});
    options.dnsNames.emplace_back(account::builtInBrandDomains[static_cast<std::size_t>(index)]);
  }
  control_plane::ControlPlaneServer server(options);

  std::string deviceId;
  {
    Composition composition;
    const nlohmann::json echo = testing_support::runTask(composition.api().get("/dev/echo", false));
    EXPECT_EQ(echo["host"], std::string(account::builtInBrandDomains[0]));
    deviceId = composition.preferences().text("device_id").value_or("");
    EXPECT_EQ(deviceId.size(), 32u);
    EXPECT_EQ(deviceId.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A clean machine has no session: the first real screen is sign-in, and the
    // public configuration arrives beside it.
    testing_support::runTask(composition.bootstrap());
    EXPECT_EQ(composition.appState().signIn().stage(), account::AuthStage::loggedOut);
    EXPECT_TRUE(testing_support::waitUntil([&] { return composition.appState().publicConfigLoaded(); },
                                           std::chrono::seconds(10)));
    // The orderly end: the status watch stops and nothing reaches the network any more.
    composition.helper().startStatusWatch();
    composition.shutdown();
    EXPECT_FALSE(composition.helper().statusWatchRunning());
    EXPECT_THROW(testing_support::runTask(composition.api().get("/dev/echo", false)), account::ApiException);
  }
  Composition again;
  EXPECT_EQ(again.preferences().text("device_id"), deviceId);  // made once, kept
}

TEST(DevelopmentComposition, SiteLinksFollowTheBrandHostThatAnswered) {
  QTemporaryDir home;
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
  }
  // Nothing answers for the built-in primary (127.0.0.2): only the first backup does.
  const fs::path state = fs::path(home.path().toStdString()) / "XDG_STATE_HOME" / "orbiq" / "control-plane";
  control_plane::ServerOptions options{state, {{"127.0.0.3", 443}}, {std::string(account::builtInBrandDomains[1])}};
  control_plane::ControlPlaneServer server(options);

  Composition composition;
  ScreenServices services(ScreenServices::Parts{.appState = &composition.appState()});
  AboutPageModel about;
  about.setServices(&services);
  EXPECT_EQ(about.termsLink().toStdString(), "https://" + std::string(account::builtInBrandDomains[0]) + "/terms");
  int changes = 0;
  QObject::connect(&about, &AboutPageModel::changed, [&changes] { ++changes; });
  const nlohmann::json echo = testing_support::runTask(composition.api().get("/dev/echo", false));
  EXPECT_EQ(echo["host"], std::string(account::builtInBrandDomains[1]));
  EXPECT_GE(changes, 1) << "the page heard of the new first host";
  EXPECT_EQ(about.termsLink().toStdString(), "https://" + std::string(account::builtInBrandDomains[1]) + "/terms");
  EXPECT_EQ(about.privacyLink().toStdString(), "https://" + std::string(account::builtInBrandDomains[1]) + "/privacy");
  composition.shutdown();
}

TEST(DevelopmentComposition, TheCacheKeyIsMadeOnceAndReplacedWhenItIsNotThirtyTwoBytes) {
  QTemporaryDir home;
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
  }
  // This machine has no keychain service: say so up front instead of waiting for the probe.
  const fs::path support = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString();
  fs::create_directories(support);
  ASSERT_TRUE(replaceFileAtomically(support / "secrets.json.backend", "owner-only file", 0600));

  const auto storedKey = [](Composition& composition) {
    return testing_support::runTask(composition.secrets().read("ck")).value_or("");
  };
  std::string first;
  {
    Composition composition;
    testing_support::runTask(composition.restoreStoredState());
    first = storedKey(composition);
    ASSERT_EQ(base64Decode(first).value_or("").size(), 32u);
  }
  {
    Composition composition;
    testing_support::runTask(composition.restoreStoredState());
    EXPECT_EQ(storedKey(composition), first) << "made once, kept";
    testing_support::runTask(composition.secrets().write("ck", base64Encode("sixteen bytes...")));
  }
  Composition composition;
  testing_support::runTask(composition.restoreStoredState());
  const std::string replaced = storedKey(composition);
  EXPECT_EQ(base64Decode(replaced).value_or("").size(), 32u) << "a key of another length is replaced";
  EXPECT_NE(replaced, first);
}

}  // namespace
}  // namespace orbiq::shell
