import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// What the window shows while the client starts: a centred progress indicator.
Item {
    Column {
        anchors.centerIn: parent
        spacing: 12

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
        }
        Label {
            objectName: "startupLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "正在加载…"
            font.pixelSize: 14
        }
    }
}
