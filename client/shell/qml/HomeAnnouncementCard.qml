import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// The newest announcement not closed in this run: tap to read it whole, or close it.
Pane {
    id: card

    property string title
    property string body
    signal opened()
    signal dismissed()

    padding: 12
    background: Rectangle {
        radius: 8
        color: Theme.panel
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: card.opened()
        }
    }
    Accessible.role: Accessible.Button
    Accessible.name: card.title
    Accessible.onPressAction: card.opened()

    RowLayout {
        anchors.fill: parent
        spacing: 10
        Icon {
            Layout.alignment: Qt.AlignTop
            name: "campaign"
            size: 22
            color: Theme.link
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: card.title
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: card.body
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
            }
        }
        AppToolButton {
            objectName: "closeAnnouncement"
            Layout.alignment: Qt.AlignTop
            Accessible.role: Accessible.Button
            Accessible.name: "关闭公告"
            ToolTip.visible: hovered
            ToolTip.text: "关闭公告"
            contentItem: Icon {
                name: "close"
                size: 18
                color: card.Material.foreground
            }
            onClicked: card.dismissed()
        }
    }
}
