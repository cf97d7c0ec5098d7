import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
import Orbiq.ViewModels

// The frame every route sits in: a rounded surface with a thin border, the
// application's own 34-pixel title bar, and the content below it.
Item {
    id: frame

    required property Window window
    default property alias content: body.data
    // The title bar's buttons; what a close request means is the window controller's.
    signal closeRequested()

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: 10
        color: frame.Material.background
        border.color: Theme.windowBorder
        border.width: 1
    }

    // Everything inside the border is clipped to the rounded corners.
    Item {
        id: clipped
        anchors.fill: parent
        anchors.margins: 1
        layer.enabled: true
        layer.smooth: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: clipped.width
                height: clipped.height
                radius: 9
                antialiasing: true
            }
        }

        TitleBar {
            id: titleBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            window: frame.window
            onCloseRequested: frame.closeRequested()
        }

        Item {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: titleBar.bottom
            anchors.bottom: parent.bottom
        }
    }
}
