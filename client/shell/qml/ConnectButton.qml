import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The large round connect button: a power icon and the state's label in a
// 200 px circle, with a pulse around it while the tunnel is busy or up. The
// item leaves room for the pulse so it never spreads over its neighbours.
Item {
    id: root

    property string label
    property color colour: Material.primary
    property bool animated: false
    property string accessibleName
    signal clicked()

    implicitWidth: 240
    implicitHeight: 240
    Accessible.role: Accessible.Button
    Accessible.name: root.accessibleName
    Accessible.onPressAction: if (root.enabled) root.clicked()
    activeFocusOnTab: true
    Keys.onSpacePressed: if (root.enabled) root.clicked()
    Keys.onReturnPressed: if (root.enabled) root.clicked()

    Rectangle {
        id: pulse
        anchors.centerIn: parent
        width: 200
        height: 200
        radius: 100
        color: "transparent"
        border.width: 6
        border.color: root.colour
        visible: root.animated

        SequentialAnimation on scale {
            running: root.animated
            loops: Animation.Infinite
            NumberAnimation { from: 1.0; to: 1.18; duration: 1400; easing.type: Easing.OutCubic }
            PropertyAction { value: 1.0 }
        }
        SequentialAnimation on opacity {
            running: root.animated
            loops: Animation.Infinite
            NumberAnimation { from: 0.55; to: 0; duration: 1400; easing.type: Easing.OutCubic }
        }
    }

    FocusRing {
        shape: circle
    }
    Rectangle {
        id: circle
        anchors.centerIn: parent
        width: 200
        height: 200
        radius: 100
        color: root.colour
        opacity: root.enabled ? (mouse.pressed ? 0.85 : 1.0) : 0.6

        Column {
            anchors.centerIn: parent
            spacing: 10
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "power"
                size: 64
                color: "white"
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.label
                color: "white"
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            enabled: root.enabled
            cursorShape: Qt.PointingHandCursor
            onClicked: root.clicked()
        }
    }
}
