import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels

// A question with a cancel and a confirm button; clicking outside cancels
// unless the dialog is told it must be answered.
AppDialog {
    id: dialog

    property string message
    property string confirmText: "确定"
    property string cancelText: "取消"
    property bool mustAnswer: false
    // The confirm button in the error colour, for answers that cannot be undone.
    property bool destructive: false
    // The confirm button filled in the accent, for a question whose answer is the point of the screen.
    property bool filledConfirm: false

    width: Math.min(380, parent ? parent.width - 48 : 380)
    closePolicy: mustAnswer ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Label {
        width: parent.width
        text: dialog.message
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    footer: DialogButtonBox {
        AppButton {
            visible: dialog.cancelText.length > 0
            text: dialog.cancelText
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.role: Accessible.Button
            Accessible.name: text
        }
        AppButton {
            id: confirmButton
            text: dialog.confirmText
            flat: !dialog.filledConfirm
            highlighted: dialog.filledConfirm
            Material.accent: dialog.filledConfirm ? Theme.accent : dialog.Material.accent
            Material.foreground: dialog.destructive ? Theme.danger : dialog.Material.foreground
            // White on the filled accent, as the filled buttons of the pages read.
            contentItem: Label {
                text: confirmButton.text
                font: confirmButton.font
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: dialog.filledConfirm ? "white" : confirmButton.Material.foreground
                Accessible.ignored: true
            }
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.role: Accessible.Button
            Accessible.name: text
        }
    }
}
