import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// The nodes tab: automatic selection or one node, grouped as the
// configuration groups them, with each node's latency; pull down to refresh.
Item {
    id: page

    property QtObject services: null
    property Item shell: null
    // How far the list must be pulled down to ask for a refresh.
    readonly property real pullThreshold: 64

    NodePickerModel {
        id: viewModel
        services: page.services
    }

    // The node row that is the list's one Tab stop once the arrows moved; -1
    // (or a row the list no longer has) leaves it to the model.
    property int rovingPosition: -1
    readonly property int stopPosition: rovingPosition < viewModel.nodeCount ? rovingPosition : -1
    function focusRow(position) {
        const row = findRow(page, position)
        if (row)
            row.forceActiveFocus(Qt.TabFocusReason)
    }
    function findRow(item, position) {
        for (let index = 0; index < item.children.length; ++index) {
            const child = item.children[index]
            if (child.objectName === "nodeEntry" && child.modelData.position === position)
                return child
            const found = findRow(child, position)
            if (found)
                return found
        }
        return null
    }

    component Card: Rectangle {
        default property alias content: cardColumn.data
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 8
        radius: 12
        color: page.Material.dialogColor
        border.width: 1
        border.color: Theme.divider
        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: 4
            spacing: 0
        }
    }

    BusyIndicator {
        objectName: "refreshIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        z: 1
        width: 32
        height: 32
        running: visible
        visible: viewModel.refreshing || flick.contentY < -page.pullThreshold / 2
        Accessible.role: Accessible.Indicator
        Accessible.name: "正在刷新"
    }

    Flickable {
        id: flick
        objectName: "nodesList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            Accessible.role: Accessible.ScrollBar
            Accessible.name: "滚动节点列表"
        }
        onDraggingChanged: {
            if (!dragging && contentY <= -page.pullThreshold)
                viewModel.refresh()
        }

        ColumnLayout {
            id: content
            width: Math.min(640, flick.width - 48)
            x: (flick.width - width) / 2
            y: 24
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    objectName: "pageTitle"
                    Layout.fillWidth: true
                    text: "选择节点"
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                AppToolButton {
                    id: testButton
                    objectName: "latencyTestButton"
                    enabled: viewModel.testEnabled
                    Accessible.role: Accessible.Button
                    Accessible.name: "测速"
                    ToolTip.visible: hovered
                    ToolTip.text: "测速"
                    onClicked: viewModel.testLatency()
                    contentItem: Item {
                        implicitWidth: 22
                        implicitHeight: 22
                        Icon {
                            anchors.centerIn: parent
                            visible: !viewModel.testing
                            name: "speed"
                            size: 22
                            color: testButton.enabled ? page.Material.foreground : Theme.secondaryText
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: viewModel.testing
                            running: visible
                            width: 22
                            height: 22
                            padding: 0
                            Accessible.role: Accessible.Indicator
                            Accessible.name: "正在测速"
                        }
                    }
                }
            }

            Card {
                AppRadioButton {
                    id: automaticEntry
                    objectName: "automaticEntry"
                    Layout.fillWidth: true
                    // Drawn by the content below; a text also keeps the
                    // style's indicator at the start instead of centred.
                    text: "⚡  自动选择"
                    checkable: false
                    checked: viewModel.automaticSelected
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: "自动选择"
                    Accessible.checked: checked
                    onClicked: viewModel.selectAutomatic()
                    contentItem: ColumnLayout {
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            leftPadding: automaticEntry.indicator.width + automaticEntry.spacing
                            text: "⚡  自动选择"
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            leftPadding: automaticEntry.indicator.width + automaticEntry.spacing
                            text: "自动使用延迟最低的节点，节点故障时自动切换"
                            font.pixelSize: 12
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            Label {
                objectName: "emptyText"
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                visible: !viewModel.hasNodes
                text: "暂无可用节点，下拉刷新"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.secondaryText
            }

            Repeater {
                model: viewModel.groups
                ColumnLayout {
                    id: group
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 6
                    Label {
                        objectName: "groupHeader"
                        Layout.fillWidth: true
                        Layout.leftMargin: 4
                        Layout.topMargin: 4
                        visible: group.modelData.header.length > 0
                        text: group.modelData.header
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Card {
                        Repeater {
                            model: group.modelData.entries
                            AppRadioButton {
                                id: entry
                                required property var modelData
                                required property int index
                                objectName: "nodeEntry"
                                Layout.fillWidth: true
                                text: modelData.name
                                checkable: false
                                checked: modelData.selected
                                Accessible.role: Accessible.RadioButton
                                Accessible.name: modelData.name
                                Accessible.description: modelData.latency
                                Accessible.checked: checked
                                onClicked: {
                                    page.rovingPosition = -1  // the chosen row becomes the stop
                                    viewModel.select(modelData.id)
                                }
                                // One Tab stop for the list: the row the arrows last
                                // moved to, else the one the model names.
                                readonly property string arrowGroup: "nodes"
                                activeFocusOnTab: page.stopPosition < 0 ? modelData.tabStop
                                                                        : modelData.position === page.stopPosition
                                onActiveFocusChanged: if (activeFocus) page.rovingPosition = modelData.position
                                Keys.onUpPressed: page.focusRow(modelData.position - 1)
                                Keys.onDownPressed: page.focusRow(modelData.position + 1)
                                contentItem: RowLayout {
                                    spacing: 10
                                    FlagBadge {
                                        objectName: "nodeFlag"
                                        Layout.leftMargin: entry.indicator.width + entry.spacing
                                        code: entry.modelData.flag
                                        size: 20
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: entry.modelData.name
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                    Label {
                                        Layout.rightMargin: 8
                                        text: entry.modelData.latency
                                        font.pixelSize: 13
                                        color: entry.modelData.latencyTone.length > 0
                                               ? Theme[entry.modelData.latencyTone] : Theme.secondaryText
                                    }
                                }
                                Rectangle {
                                    visible: entry.index > 0
                                    anchors.top: parent.top
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.leftMargin: 16
                                    anchors.rightMargin: 16
                                    height: 1
                                    color: Theme.divider
                                }
                            }
                        }
                    }
                }
            }

            Label {
                objectName: "footnote"
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: viewModel.hasNodes
                text: "延迟为本机直连节点入口的 TCP 握手时间，不经过加速通道。"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
    }
}
