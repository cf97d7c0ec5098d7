#include "client/shell/screens/view_model_types.h"

#include "client/shell/screens/about_page_model.h"
#include "client/shell/screens/account_cards_model.h"
#include "client/shell/screens/account_page_model.h"
#include "client/shell/screens/agent_application_model.h"
#include "client/shell/screens/chat_image_view.h"
#include "client/shell/screens/chat_page_model.h"
#include "client/shell/screens/devices_page_model.h"
#include "client/shell/screens/flag_badge.h"
#include "client/shell/screens/home_gate_model.h"
#include "client/shell/screens/home_screen_model.h"
#include "client/shell/screens/icon_art.h"
#include "client/shell/screens/licence_text_model.h"
#include "client/shell/screens/main_shell_model.h"
#include "client/shell/screens/node_picker_model.h"
#include "client/shell/screens/password_dialog_model.h"
#include "client/shell/screens/plans_page_model.h"
#include "client/shell/screens/registration_screen_model.h"
#include "client/shell/screens/screen_action.h"
#include "client/shell/screens/screen_services.h"
#include "client/shell/screens/settings_page_model.h"
#include "client/shell/screens/sign_in_screen_model.h"
#include "client/shell/screens/text_line_height.h"
#include "client/shell/screens/theme.h"
#include "client/shell/screens/toast_model.h"
#include "client/shell/screens/update_blocking_page_model.h"
#include "client/shell/screens/update_dialog_model.h"
#include "client/shell/screens/verification_screen_model.h"
#include "client/shell/window_controller.h"

#include <QQmlEngine>

namespace orbiq::shell {

void registerViewModelTypes() {
  constexpr const char* uri = "Orbiq.ViewModels";
  qmlRegisterType<HomeGateModel>(uri, 1, 0, "HomeGateModel");
  qmlRegisterType<SignInScreenModel>(uri, 1, 0, "SignInScreenModel");
  qmlRegisterType<RegistrationScreenModel>(uri, 1, 0, "RegistrationScreenModel");
  qmlRegisterType<VerificationScreenModel>(uri, 1, 0, "VerificationScreenModel");
  qmlRegisterType<MainShellModel>(uri, 1, 0, "MainShellModel");
  qmlRegisterType<NodePickerModel>(uri, 1, 0, "NodePickerModel");
  qmlRegisterType<FlagBadge>(uri, 1, 0, "FlagBadge");
  qmlRegisterType<AccountPageModel>(uri, 1, 0, "AccountPageModel");
  qmlRegisterType<AccountCardsModel>(uri, 1, 0, "AccountCardsModel");
  qmlRegisterType<DevicesPageModel>(uri, 1, 0, "DevicesPageModel");
  qmlRegisterType<SettingsPageModel>(uri, 1, 0, "SettingsPageModel");
  qmlRegisterType<PasswordDialogModel>(uri, 1, 0, "PasswordDialogModel");
  qmlRegisterType<HomeScreenModel>(uri, 1, 0, "HomeScreenModel");
  qmlRegisterType<PlansPageModel>(uri, 1, 0, "PlansPageModel");
  qmlRegisterType<ToastModel>(uri, 1, 0, "ToastModel");
  qmlRegisterType<UpdateDialogModel>(uri, 1, 0, "UpdateDialogModel");
  qmlRegisterType<UpdateBlockingPageModel>(uri, 1, 0, "UpdateBlockingPageModel");
  qmlRegisterType<AgentApplicationModel>(uri, 1, 0, "AgentApplicationModel");
  qmlRegisterType<AboutPageModel>(uri, 1, 0, "AboutPageModel");
  qmlRegisterType<LicenceTextModel>(uri, 1, 0, "LicenceTextModel");
  qmlRegisterType<OpenSourceComponentsModel>(uri, 1, 0, "OpenSourceComponentsModel");
  qmlRegisterType<ChatPageModel>(uri, 1, 0, "ChatPageModel");
  qmlRegisterType<ChatImageView>(uri, 1, 0, "ChatImageView");
  qmlRegisterType<TextLineHeight>(uri, 1, 0, "TextLineHeight");
  // One per engine: the window sets its theme, every screen reads it.
  qmlRegisterSingletonType<Theme>(uri, 1, 0, "Theme", [](QQmlEngine*, QJSEngine*) -> QObject* { return new Theme; });
  qmlRegisterSingletonType<IconArt>(uri, 1, 0, "IconArt", &IconArt::create);
  qmlRegisterUncreatableType<ScreenAction>(uri, 1, 0, "ScreenAction", QStringLiteral("made by a view model"));
  qmlRegisterUncreatableType<ScreenServices>(uri, 1, 0, "ScreenServices", QStringLiteral("made at start-up"));
  qmlRegisterUncreatableType<WindowController>(uri, 1, 0, "WindowController", QStringLiteral("made at start-up"));
}

}  // namespace orbiq::shell
