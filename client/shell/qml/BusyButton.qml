import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// A button whose action calls the control plane: while the action runs it shows
// a small progress indicator (with the busy label when there is one) and cannot
// be pressed; a failure shows the action's message below it.
ColumnLayout {
    id: root

    property string text
    property string busyText: ""
    property bool secondary: false
    property bool enabledWhenIdle: true
    // An orbiq::shell::ScreenAction: busy and errorText.
    property QtObject action: null
    readonly property bool busy: action !== null && action.busy
    signal clicked()

    spacing: 6

    AppButton {
        id: button
        Layout.fillWidth: true
        Layout.preferredHeight: 46
        enabled: !root.busy && root.enabledWhenIdle
        flat: root.secondary
        highlighted: !root.secondary
        text: root.busy && root.busyText.length > 0 ? root.busyText : (root.busy ? "" : root.text)
        Accessible.name: root.text
        onClicked: root.clicked()
        // The style greys a disabled label to a faint hint; this one often says
        // why the button cannot be pressed, so it stays readable.
        contentItem: Label {
            text: button.text
            font: button.font
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            color: !button.enabled ? Theme.disabledText : button.highlighted ? "white" : button.Material.foreground
            Accessible.ignored: true
        }

        BusyIndicator {
            visible: root.busy
            running: root.busy
            width: 22
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 14
            Accessible.role: Accessible.Indicator
            Accessible.name: root.busyText.length > 0 ? root.busyText : "正在处理"
        }
        Rectangle {
            visible: root.secondary
            anchors.fill: parent
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            radius: 6
            color: "transparent"
            border.width: 1
            border.color: root.Material.accent
        }
    }
    Label {
        Layout.fillWidth: true
        visible: text.length > 0
        text: root.action !== null ? root.action.errorText : ""
        // Often the server's words: shown as written, never as markup.
        textFormat: Text.PlainText
        color: Theme.danger
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
