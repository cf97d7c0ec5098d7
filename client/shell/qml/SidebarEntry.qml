import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels

// One row of the sidebar: icon, label, and the selected look.
AppRow {
    id: entry

    property string iconName
    property string label
    property bool selected: false
    property string badgeText: ""
    signal activated()

    height: 44
    leftPadding: 20
    Accessible.role: Accessible.PageTab
    Accessible.name: label
    // A screen reader hears which tab is open.
    Accessible.selectable: true
    Accessible.selected: entry.selected
    onClicked: entry.activated()

    background: Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        radius: 8
        color: entry.selected ? Theme.selectedFill : "transparent"
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    contentItem: Row {
        spacing: 12
        Badge {
            anchors.verticalCenter: parent.verticalCenter
            iconName: entry.iconName
            text: entry.badgeText
            color: entry.selected ? Theme.link : entry.Material.foreground
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: entry.label
            color: entry.selected ? Theme.link : entry.Material.foreground
            font.weight: entry.selected ? 600 : 400
        }
    }
}
