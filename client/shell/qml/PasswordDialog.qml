import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// "修改密码": the current and the new password, both hidden. The check and the
// change happen after "确定" closed the dialog; their outcome is a notice.
AppDialog {
    id: dialog

    property QtObject appState: null
    readonly property bool busy: viewModel.changeAction.busy
    signal notice(string message, bool isError)

    title: "修改密码"
    width: Math.min(380, parent ? parent.width - 48 : 380)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    PasswordDialogModel {
        id: viewModel
        appState: dialog.appState
        onNotice: (message, isError) => dialog.notice(message, isError)
    }

    // Both fields start empty each time, and no password stays in them afterwards.
    function clearFields() {
        current.text = ""
        next.text = ""
        current.revealed = false
        next.revealed = false
    }
    onAboutToShow: clearFields()
    onAccepted: {
        viewModel.submit(current.text, next.text)
        clearFields()
    }
    onRejected: clearFields()

    ColumnLayout {
        width: parent.width
        spacing: 8
        FormField {
            id: current
            Layout.fillWidth: true
            label: "当前密码"
            password: true
            onSubmitted: next.field.forceActiveFocus()
        }
        FormField {
            id: next
            Layout.fillWidth: true
            label: "新密码（至少 8 位）"
            password: true
            onSubmitted: dialog.accept()
        }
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
            text: "确定"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.role: Accessible.Button
            Accessible.name: text
        }
    }
}
