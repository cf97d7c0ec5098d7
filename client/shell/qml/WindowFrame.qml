import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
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

    // Inside the border. Nothing inside fills the corners (the close
    // button's hover fill rounds its own), so the surface's rounded shape
    // shows without a mask. With a GPU the content is still drawn through
    // one layer, where text keeps the antialiasing it has always had; Qt's
    // software renderer draws text alike either way, and a layer there costs
    // a window-sized image in memory.
    Item {
        id: clipped
        anchors.fill: parent
        anchors.margins: 1
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.smooth: true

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
