import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// Registration: texts from the public configuration, four fields, the terms.
AuthFrame {
    id: screen

    required property QtObject appState
    signal signInWanted()

    RegistrationScreenModel {
        id: viewModel
        appState: screen.appState
    }

    displayName: viewModel.displayName
    title: viewModel.title
    hasBack: true
    onBack: screen.signInWanted()

    Label {
        Layout.fillWidth: true
        visible: viewModel.bonusBanner.length > 0
        text: viewModel.bonusBanner
        wrapMode: Text.Wrap
        padding: 10
        color: Theme.link
        background: Rectangle {
            radius: 8
            color: Theme.selectedFill
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    FormField {
        id: email
        Layout.fillWidth: true
        label: "邮箱"
        iconName: "mail"
        hint: viewModel.emailHint
        error: viewModel.emailError
        field.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
    }
    FormField {
        id: password
        Layout.fillWidth: true
        label: "密码（至少 8 位）"
        iconName: "lock"
        password: true
        error: viewModel.passwordError
    }
    FormField {
        id: confirmation
        Layout.fillWidth: true
        label: "确认密码"
        iconName: "lock"
        password: true
        error: viewModel.confirmationError
    }
    FormField {
        id: invite
        Layout.fillWidth: true
        label: "邀请码（选填）"
        iconName: "gift"
        error: viewModel.inviteCodeError
        field.inputMethodHints: Qt.ImhUppercaseOnly
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 0
        AppCheckBox {
            id: terms
            Accessible.role: Accessible.CheckBox
            Accessible.name: "我已阅读并同意服务条款和隐私政策"
        }
        // Each link its own element, opened alone.
        Flow {
            Layout.fillWidth: true
            Label {
                text: "我已阅读并同意"
            }
            AppLink {
                text: "《服务条款》"
                url: viewModel.termsLink
            }
            Label {
                text: "和"
            }
            AppLink {
                text: "《隐私政策》"
                url: viewModel.privacyLink
            }
        }
    }
    BusyButton {
        Layout.fillWidth: true
        text: viewModel.submitLabel
        busyText: "安全验证中…"
        action: viewModel.registerAction
        onClicked: viewModel.submit(email.text, password.text, confirmation.text, invite.text, terms.checked)
    }
}
