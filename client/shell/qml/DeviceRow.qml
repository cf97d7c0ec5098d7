import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// One device: its icon, title and subtitle, and on the right "本机" for this
// client or the way to remove another sign-in.
RowLayout {
    id: row

    property string iconName
    property string title
    property string subtitle
    property bool current: false
    property bool removable: false
    property bool removeEnabled: true
    signal removeRequested()

    Layout.fillWidth: true
    // Rows with and without the button line up alike.
    Layout.preferredHeight: 48
    spacing: 12

    Icon {
        name: row.iconName
        size: 22
        color: row.Material.foreground
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label {
            Layout.fillWidth: true
            text: row.title
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Label {
            Layout.fillWidth: true
            text: row.subtitle
            font.pixelSize: 12
            color: Theme.secondaryText
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Rectangle {
        visible: row.current
        Layout.preferredWidth: own.implicitWidth + 14
        Layout.preferredHeight: 22
        radius: 11
        color: Theme.selectedFill
        Label {
            id: own
            anchors.centerIn: parent
            text: "本机"
            font.pixelSize: 12
            color: Theme.link
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: "本机"
    }
    AppButton {
        visible: row.removable && !row.current
        enabled: row.removeEnabled
        flat: true
        text: "移除"
        Material.foreground: Theme.danger
        Accessible.role: Accessible.Button
        Accessible.name: "移除 " + row.title
        onClicked: row.removeRequested()
    }
}
