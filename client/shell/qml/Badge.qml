import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels

// An icon with a small count at its top corner, beside it rather than over
// it, so the icon stays whole up to "99+"; an empty text shows the bare icon.
Item {
    id: badge

    property string iconName
    property color color: "black"
    property string text: ""

    implicitWidth: count.visible ? count.x + count.width : 20
    implicitHeight: 20

    Icon {
        objectName: "badgeIcon"
        width: 20
        height: 20
        name: badge.iconName
        color: badge.color
    }
    Rectangle {
        id: count
        objectName: "badgeCount"
        visible: badge.text.length > 0
        x: 22
        y: -4
        height: 16
        width: Math.max(16, countText.implicitWidth + 8)
        radius: 8
        color: Theme.badge
        Label {
            id: countText
            anchors.centerIn: parent
            text: badge.text
            color: "white"
            font.pixelSize: 10
            font.weight: Font.DemiBold
        }
    }
}
