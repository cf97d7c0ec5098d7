// The first screen after start-up, decided from the stored session, against a
// scripted control plane.
#include "client/shell/bootstrap.h"

#include "client/account/account_record.h"
#include "client/account/account_refresh_schedule.h"
#include "client/account/brand_host_list.h"
#include "client/account/sign_in_state.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/shell/app_state.h"
#include "client/storage/preferences_store.h"
#include "client/testing/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace orbiq::shell {
namespace {

using account::AuthStage;
using account::testing::ManualTimer;

struct Case {
  const char* name;
  bool session;
  std::optional<std::string> accountFailure;
  bool emailVerified;
  AuthStage stage;
  bool offline;
};

TEST(Bootstrap, TheStoredSessionDecidesTheFirstScreen) {
  const std::vector<Case> cases{
      {"no session", false, std::nullopt, true, AuthStage::loggedOut, false},
      {"signed in", true, std::nullopt, true, AuthStage::ready, false},
      {"address not verified", true, std::nullopt, false, AuthStage::needsVerify, false},
      {"access token refused", true, "token_expired", true, AuthStage::loggedOut, false},
      {"no session on the server", true, "no_session", true, AuthStage::loggedOut, false},
      {"server says unverified", true, "email_unverified", true, AuthStage::needsVerify, false},
      {"control plane unreachable", true, "network", true, AuthStage::ready, true},
      {"server failure", true, "internal", true, AuthStage::ready, true},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    QTemporaryDir folder;
    account::testing::CallLog calls;
    account::testing::ScriptedControlPlane api{calls};
    api.session = testCase.session;
    api.accountDocument.user = account::UserRecord{"7", "a@b.cn", testCase.emailVerified, false, std::nullopt};
    if (testCase.accountFailure) {
      api.failures.emplace("account", account::ApiException(testCase.accountFailure == "network" ? 0 : 401,
                                                            *testCase.accountFailure, "x"));
    }
    static constexpr std::string_view domains[] = {"api.orbiq.example", "b.orbiq.example"};
    account::BrandHostList hosts{domains};
    auto preferences = storage::PreferencesStore::load(folder.filePath("settings.ini"));
    // A saved host list from an earlier run, and one value that is not an object.
    ASSERT_TRUE(preferences->setJson("hosts", account::BrandHostList(domains).savedState()));
    auto timer = std::make_unique<ManualTimer>();
    ManualTimer* refreshTimer = timer.get();
    AppState state(api, *preferences, hosts, std::move(timer));
    bool cacheLoaded = false;
    testing_support::runTask(runBootstrap(BootstrapServices{
        hosts, *preferences,
        [&cacheLoaded]() -> QCoro::Task<void> {
          cacheLoaded = true;
          co_return;
        },
        api, state}));
    testing_support::spinEventLoop(std::chrono::milliseconds(5));  // the public configuration, started detached

    EXPECT_TRUE(cacheLoaded);
    EXPECT_EQ(state.signIn().stage(), testCase.stage);
    EXPECT_EQ(state.record().offline(), testCase.offline);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "public config"), calls.end());
    // The account refresh runs whenever the shell opens, offline too, so the account comes back.
    EXPECT_EQ(refreshTimer->running(), testCase.stage == AuthStage::ready);
  }
}

}  // namespace
}  // namespace orbiq::shell
