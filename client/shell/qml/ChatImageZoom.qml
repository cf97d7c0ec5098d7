import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// A chat image at full size over the window: the wheel or a pinch zooms,
// dragging pans, the buttons zoom and close for the keyboard and readers.
AppDialog {
    id: zoom

    property QtObject services: null
    property string url
    property real factor: 1

    width: parent ? parent.width - 48 : 600
    height: parent ? parent.height - 48 : 400
    padding: 0
    topPadding: 0

    function show(address) {
        url = address
        open()
    }
    // At most full size, and whole in the view to begin with.
    function fit() {
        if (picture.pictureSize.width > 0 && picture.pictureSize.height > 0)
            factor = Math.min(1, view.width / picture.pictureSize.width, view.height / picture.pictureSize.height)
    }
    onOpened: fit()
    onClosed: url = ""

    function zoomBy(step) {
        factor = Math.max(0.1, Math.min(8, factor * step))
    }

    header: RowLayout {
        spacing: 4
        Item { Layout.fillWidth: true }
        AppToolButton {
            objectName: "zoomOut"
            Accessible.role: Accessible.Button
            Accessible.name: "缩小"
            ToolTip.visible: hovered
            ToolTip.text: "缩小"
            text: "−"
            font.pixelSize: 20
            onClicked: zoom.zoomBy(1 / 1.25)
        }
        AppToolButton {
            objectName: "zoomIn"
            Accessible.role: Accessible.Button
            Accessible.name: "放大"
            ToolTip.visible: hovered
            ToolTip.text: "放大"
            text: "+"
            font.pixelSize: 20
            onClicked: zoom.zoomBy(1.25)
        }
        AppToolButton {
            objectName: "zoomClose"
            Accessible.role: Accessible.Button
            Accessible.name: "关闭"
            ToolTip.visible: hovered
            ToolTip.text: "关闭"
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                Icon {
                    anchors.centerIn: parent
                    name: "close"
                    size: 20
                    color: zoom.Material.foreground
                }
            }
            onClicked: zoom.close()
        }
    }

    Flickable {
        id: view
        objectName: "zoomView"
        anchors.fill: parent
        clip: true
        contentWidth: Math.max(width, picture.width)
        contentHeight: Math.max(height, picture.height)
        boundsBehavior: Flickable.StopAtBounds
        onHeightChanged: zoom.fit()

        ChatImageView {
            id: picture
            objectName: "zoomedImage"
            x: Math.max(0, (view.width - width) / 2)
            y: Math.max(0, (view.height - height) / 2)
            width: pictureSize.width * zoom.factor
            height: pictureSize.height * zoom.factor
            radius: 0
            onStatusChanged: zoom.fit()
            services: zoom.services
            url: zoom.url
            Accessible.role: Accessible.Graphic
            Accessible.name: "图片"
        }
        PinchHandler {
            property real startFactor: 1
            target: null
            onActiveChanged: if (active) startFactor = zoom.factor
            onActiveScaleChanged: if (active) zoom.factor = Math.max(0.1, Math.min(8, startFactor * activeScale))
        }
        WheelHandler {
            acceptedModifiers: Qt.ControlModifier
            onWheel: (event) => zoom.zoomBy(event.angleDelta.y > 0 ? 1.25 : 1 / 1.25)
        }
    }
}
