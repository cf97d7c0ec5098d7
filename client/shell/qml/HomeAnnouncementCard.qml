import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels
import QtQuick.Layouts

// The newest announcement not closed in this run: tap (or Space, Enter, a
// screen reader's press) to read it whole, or close it. The close button lies
// over the card rather than inside it, so Tab and Shift+Tab pass both once.
Item {
    id: root

    property string title
    property string body
    signal opened()
    signal dismissed()

    implicitWidth: card.implicitWidth
    implicitHeight: card.implicitHeight

    Pane {
        id: card
        anchors.fill: parent
        padding: 12
        rightPadding: 12 + close.width
        background: Rectangle {
            radius: 8
            color: Theme.panel
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.opened()
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: root.title
        Accessible.onPressAction: root.opened()
        focusPolicy: Qt.StrongFocus
        Keys.onSpacePressed: root.opened()
        Keys.onReturnPressed: root.opened()
        Keys.onEnterPressed: root.opened()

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
                    text: root.title
                    // The server's text as written: markup read as rich text
                    // would make links this Qt keeps for screen readers past the card.
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: root.body
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                }
            }
        }
    }
    FocusRing {
        control: card
    }
    AppToolButton {
        id: close
        objectName: "closeAnnouncement"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 2
        anchors.rightMargin: 2
        Accessible.role: Accessible.Button
        Accessible.name: "关闭公告"
        ToolTip.visible: hovered
        ToolTip.text: "关闭公告"
        contentItem: Icon {
            name: "close"
            size: 18
            color: root.Material.foreground
        }
        onClicked: root.dismissed()
    }
}
