#include "client/shell/bootstrap.h"

#include "client/account/account_record.h"
#include "client/account/account_refresh_schedule.h"
#include "client/account/api_exception.h"
#include "client/account/authentication_flow.h"
#include "client/account/brand_host_list.h"
#include "client/account/control_plane_api.h"
#include "client/account/sign_in_state.h"
#include "client/runtime/detached.h"
#include "client/shell/app_state.h"
#include "client/storage/preferences_store.h"

#include <optional>

namespace orbiq::shell {

QCoro::Task<void> runBootstrap(BootstrapServices services) {
  if (const std::optional<nlohmann::json> saved = services.preferences.json("hosts"); saved && saved->is_object()) {
    services.hosts.restore(*saved);
  }
  co_await services.loadCachedConfiguration();
  runtime::startDetached(services.state.record().loadPublicConfig());

  account::SignInState& signIn = services.state.signIn();
  if (!co_await services.api.hasSession()) {
    signIn.setStage(account::AuthStage::loggedOut);
    co_return;
  }
  std::optional<account::ApiException> failure;
  try {
    co_await services.state.record().refreshAccount();
    services.state.authentication().enterSignedInState();
    co_return;
  } catch (const account::ApiException& error) {
    failure = error;
  }
  // A refresh the server refused has already ended the stored session, whatever
  // its code ("invalid_argument", a 403): that is a sign-out, never offline.
  bool sessionEnded = false;
  if (!failure->isNetworkError()) sessionEnded = !(co_await services.api.hasSession());
  if (failure->isAuthError() || sessionEnded) {
    signIn.setStage(account::AuthStage::loggedOut);
  } else if (failure->code() == "email_unverified") {
    signIn.setStage(account::AuthStage::needsVerify);
  } else {
    services.state.record().setOffline(true);
    signIn.setStage(account::AuthStage::ready);
    // The shell opens on cached data; the periodic refresh brings the account
    // back (and clears the offline flag) once the control plane answers again,
    // and with it start the configuration's refresh and the update check.
    services.state.refreshSchedule().start();
  }
}

}  // namespace orbiq::shell
