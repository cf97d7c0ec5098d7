import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The product name in a drag area, then the dash and the cross. Both buttons
// raise the same close request.
Item {
    id: titleBar

    required property Window window
    signal closeRequested()

    height: 34

    Item {
        id: dragArea
        objectName: "titleBarDragArea"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: buttons.left

        Label {
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: "Orbiq"
            font.pixelSize: 13
        }

        DragHandler {
            target: null
            onActiveChanged: {
                if (active && titleBar.window.visibility !== Window.FullScreen)
                    titleBar.window.startSystemMove()
            }
        }

        TapHandler {
            onDoubleTapped: {
                if (titleBar.window.visibility === Window.Maximized)
                    titleBar.window.showNormal()
                else
                    titleBar.window.showMaximized()
            }
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.top: parent.top

        TitleBarButton {
            objectName: "minimiseButton"
            glyph: "dash"
            onClicked: titleBar.closeRequested()
        }
        TitleBarButton {
            objectName: "closeButton"
            glyph: "cross"
            cornerRadius: 9
            onClicked: titleBar.closeRequested()
        }
    }
}
