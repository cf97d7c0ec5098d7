import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// The update dialog: the release on offer, its notes, the download's progress
// and the last failure, "稍后" for an optional release and the filled button.
// A forced release's dialog cannot be closed by the user; none closes while
// its own download or launch runs. Everything it shows is UpdateDialogModel's.
AppDialog {
    id: dialog

    property QtObject services: null

    // Opens for the updater's verified release.
    function offer() {
        if (viewModel.offer())
            open()
    }

    objectName: "updateDialog"
    title: viewModel.title
    width: Math.min(420 + leftPadding + rightPadding, parent ? parent.width - 48 : 468)
    closePolicy: viewModel.dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose

    UpdateDialogModel {
        id: viewModel
        objectName: "updateDialogModel"
        services: dialog.services
        onCloseRequested: dialog.close()
    }

    ColumnLayout {
        width: parent.width
        spacing: 10

        Label {
            objectName: "updateVersionLine"
            Layout.fillWidth: true
            text: viewModel.versionLine
            wrapMode: Text.Wrap
            font.pixelSize: 15
            font.weight: Font.DemiBold
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Label {
            Layout.fillWidth: true
            visible: text.length > 0
            text: viewModel.preparedNote
            wrapMode: Text.Wrap
            color: Theme.success
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Label {
            Layout.fillWidth: true
            visible: text.length > 0
            text: viewModel.forcedNote
            wrapMode: Text.Wrap
            color: Theme.warning
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ScrollView {
            id: notesView
            objectName: "updateNotes"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(notesText.implicitHeight, 200)
            visible: viewModel.notes.length > 0
            contentWidth: availableWidth
            clip: true
            // Long notes show that they scroll.
            ScrollBar.vertical.policy: notesText.implicitHeight > 200 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            ScrollBar.vertical.Accessible.name: "滚动更新说明"
            ScrollBar.horizontal.Accessible.name: "横向滚动"
            Label {
                id: notesText
                width: notesView.availableWidth
                text: viewModel.notes
                // The server's words, shown as written.
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: viewModel.progressShown
            spacing: 4
            ProgressBar {
                objectName: "updateProgress"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: viewModel.progressValue
                Accessible.role: Accessible.ProgressBar
                Accessible.name: viewModel.progressText
            }
            Label {
                objectName: "updateProgressText"
                Layout.fillWidth: true
                text: viewModel.progressText
                color: Theme.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Label {
            objectName: "updateError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: viewModel.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.danger
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 8
            Item { Layout.fillWidth: true }
            AppButton {
                id: laterButton
                visible: viewModel.laterShown
                enabled: viewModel.buttonsEnabled
                text: "稍后"
                flat: true
                Accessible.role: Accessible.Button
                onClicked: viewModel.later()
                contentItem: Label {
                    text: laterButton.text
                    font: laterButton.font
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: laterButton.enabled ? Theme.link : Theme.disabledText
                    Accessible.ignored: true
                }
            }
            AppButton {
                id: installButton
                objectName: "updateInstallButton"
                enabled: viewModel.buttonsEnabled
                text: viewModel.installLabel
                highlighted: true
                Material.accent: Theme.accent
                Accessible.role: Accessible.Button
                onClicked: viewModel.install()
                // The style greys a disabled label to a faint hint.
                contentItem: Label {
                    text: installButton.text
                    font: installButton.font
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: installButton.enabled ? "white" : Theme.disabledText
                    Accessible.ignored: true
                }
            }
        }
    }
}
