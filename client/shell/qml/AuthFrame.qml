import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// The frame of the sign-in screens: centred, at most 380 wide with a margin of
// 24, scrolling when the window is small; the back arrow when there is a way
// back, the logo, the display name, the title, then the screen's own content.
ScrollView {
    id: root

    property string displayName: "Orbiq"
    property string title
    property bool hasBack: false
    default property alias content: body.data
    signal back()

    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.Accessible.name: "滚动页面"
    ScrollBar.horizontal.Accessible.name: "横向滚动"

    Item {
        width: root.availableWidth
        implicitHeight: column.implicitHeight + 48

        AppToolButton {
            visible: root.hasBack
            x: 12
            y: 8
            width: 40
            height: 40
            Accessible.role: Accessible.Button
            Accessible.name: "返回"
            onClicked: root.back()
            Icon {
                anchors.centerIn: parent
                name: "back"
                color: root.Material.foreground
            }
        }

        ColumnLayout {
            id: column
            width: Math.min(380, parent.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            spacing: 10

            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 72
                Layout.preferredHeight: 72
                source: "qrc:/assets/brand/logo.png"
                sourceSize: Qt.size(144, 144)
                Accessible.role: Accessible.Graphic
                Accessible.name: "Orbiq 标志"
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: root.displayName
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "screenTitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.title
                font.pixelSize: 16
                color: Theme.secondaryText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            ColumnLayout {
                id: body
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 12
            }
        }
    }
}
