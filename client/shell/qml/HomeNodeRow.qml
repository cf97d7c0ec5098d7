import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// The node in use, or automatic selection; tapping leads to the node list.
AppRow {
    id: row

    property QtObject viewModel
    signal activated()

    padding: 12
    Accessible.role: Accessible.Button
    Accessible.name: viewModel ? viewModel.nodeTitle + "，" + viewModel.nodeSubtitle : ""
    onClicked: row.activated()
    background: Rectangle {
        radius: 8
        color: row.down ? Theme.panelPressed : (row.hovered ? Theme.panelHovered : Theme.panel)
    }

    contentItem: RowLayout {
        spacing: 12
        Item {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 24
            FlagBadge {
                anchors.centerIn: parent
                visible: !row.viewModel.nodeAutomatic
                code: row.viewModel.nodeFlag
                size: 24
            }
            Label {
                anchors.centerIn: parent
                visible: row.viewModel.nodeAutomatic
                text: "⚡"
                font.pixelSize: 20
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.viewModel.nodeTitle
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: row.viewModel.nodeSubtitle
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
        }
        Icon {
            name: "chevron_right"
            size: 18
            color: Theme.secondaryText
        }
    }
}
