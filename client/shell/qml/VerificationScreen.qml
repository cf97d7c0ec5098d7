import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// E-mail verification: the six-digit code and the resend countdown.
AuthFrame {
    id: screen

    required property QtObject appState
    signal notice(string message, bool isError)

    VerificationScreenModel {
        id: viewModel
        appState: screen.appState
        onNotice: (message, isError) => screen.notice(message, isError)
    }

    displayName: viewModel.displayName
    title: "验证邮箱"
    hasBack: true
    onBack: viewModel.back()

    Label {
        Layout.fillWidth: true
        text: viewModel.sentText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    TextField {
        id: code
        Layout.fillWidth: true
        placeholderText: "6 位验证码"
        placeholderTextColor: Theme.secondaryText
        horizontalAlignment: TextInput.AlignHCenter
        font.pixelSize: 26
        font.letterSpacing: 8
        inputMethodHints: Qt.ImhDigitsOnly
        // No maximumLength: it would cut a pasted "验证码 123456" before the
        // digits are picked out; the filter keeps at most six.
        Accessible.role: Accessible.EditableText
        Accessible.name: "6 位验证码"
        onTextEdited: {
            const kept = viewModel.filterCode(text)
            if (kept !== text)
                text = kept
        }
        onAccepted: viewModel.verify(text)
    }
    BusyButton {
        Layout.fillWidth: true
        text: "验证"
        action: viewModel.verifyAction
        onClicked: viewModel.verify(code.text)
    }
    BusyButton {
        Layout.fillWidth: true
        secondary: true
        text: viewModel.resendLabel
        enabledWhenIdle: viewModel.resendAvailable
        action: viewModel.resendAction
        onClicked: viewModel.resend()
    }
}
