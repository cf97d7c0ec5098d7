import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// Sign-in: e-mail, password, remember choice, the forgotten-password offer.
AuthFrame {
    id: screen

    required property QtObject appState
    signal registrationWanted()
    signal notice(string message, bool isError)

    SignInScreenModel {
        id: viewModel
        appState: screen.appState
        onSignedIn: password.text = ""
        onNotice: (message, isError) => screen.notice(message, isError)
    }

    displayName: viewModel.displayName
    title: "登录"

    FormField {
        id: email
        Layout.fillWidth: true
        label: "邮箱"
        iconName: "mail"
        text: viewModel.initialEmail
        error: viewModel.emailError
        field.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        onSubmitted: password.field.forceActiveFocus()
    }
    FormField {
        id: password
        Layout.fillWidth: true
        label: "密码"
        iconName: "lock"
        password: true
        error: viewModel.passwordError
        onSubmitted: viewModel.signIn(email.text, password.text)
    }
    RowLayout {
        Layout.fillWidth: true
        AppCheckBox {
            text: "记住邮箱"
            checked: viewModel.rememberEmail
            onToggled: viewModel.rememberEmail = checked
            Accessible.role: Accessible.CheckBox
            Accessible.name: text
        }
        Item { Layout.fillWidth: true }
        AppButton {
            visible: viewModel.forgotPasswordOffered
            flat: true
            text: "忘记密码"
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: forgotDialog.openWith(email.text)
        }
    }
    BusyButton {
        Layout.fillWidth: true
        text: "登录"
        busyText: "安全验证中…"
        action: viewModel.signInAction
        onClicked: viewModel.signIn(email.text, password.text)
    }
    AppButton {
        Layout.alignment: Qt.AlignHCenter
        flat: true
        text: "没有账号？立即注册"
        Accessible.role: Accessible.Button
        Accessible.name: text
        onClicked: screen.registrationWanted()
    }

    // Made when first asked for: building it with the screen would delay
    // the screen's first frame for a dialog most starts never open. Hidden, so
    // that the column lays out around it as before.
    Loader {
        id: forgotDialog
        visible: false
        active: false
        function openWith(address) {
            active = true
            item.openWith(address)
        }
        sourceComponent: AppDialog {
            function openWith(address) {
                resetEmail.text = address
                open()
            }
            width: Math.min(360, parent ? parent.width - 48 : 360)
            title: "找回密码"
            FormField {
                id: resetEmail
                width: parent.width
                label: "注册邮箱"
                iconName: "mail"
            }
            footer: DialogButtonBox {
                AppButton {
                    text: "取消"
                    flat: true
                    DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                }
                AppButton {
                    text: "发送重置邮件"
                    flat: true
                    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                }
            }
            onAccepted: viewModel.requestPasswordReset(resetEmail.text)
        }
    }
}
