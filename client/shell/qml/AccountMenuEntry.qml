import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// One entry of the account menu: icon (with an unread badge), label, an
// optional text on the right, and the arrow to the screen it opens.
AppRow {
    id: entry

    property string iconName
    property string label
    property string badgeText: ""
    property string trailingText: ""

    Layout.fillWidth: true
    implicitHeight: 48
    leftPadding: 4
    rightPadding: 4
    Accessible.role: Accessible.Button
    Accessible.name: badgeText.length > 0 ? label + "，" + badgeText + " 条未读" : label

    contentItem: RowLayout {
        spacing: 12
        Badge {
            iconName: entry.iconName
            text: entry.badgeText
            color: entry.Material.foreground
        }
        Label {
            Layout.fillWidth: true
            text: entry.label
            elide: Text.ElideRight
        }
        Label {
            visible: entry.trailingText.length > 0
            text: entry.trailingText
            color: Theme.secondaryText
        }
        Icon {
            name: "chevron_right"
            size: 16
            color: Theme.secondaryText
        }
    }
}
