import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// Rule or global routing as two segments, and what the chosen one does.
Pane {
    id: card

    property QtObject viewModel

    padding: 12
    background: Rectangle {
        radius: 8
        color: Theme.panel
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: [
                    { mode: HomeScreenModel.Rule, label: "规则模式", icon: "route" },
                    { mode: HomeScreenModel.Global, label: "全局模式", icon: "globe" }
                ]
                // A choice of two, so a screen reader hears which one holds;
                // drawn as a segment, the model checks it.
                AppRadioButton {
                    id: segment
                    required property var modelData
                    readonly property bool chosen: card.viewModel.mode === modelData.mode
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    enabled: card.viewModel.modeSelectable
                    checkable: false
                    checked: chosen
                    padding: 0
                    indicator: null
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.checked: chosen
                    onClicked: card.viewModel.selectMode(modelData.mode)
                    background: Rectangle {
                        radius: 4
                        color: segment.chosen ? (segment.enabled ? card.Material.primary : Theme.disabledFill)
                                              : segment.down ? Theme.panelPressed
                                              : segment.hovered ? Theme.panelHovered : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: 6
                        Item { Layout.fillWidth: true }
                        Icon {
                            name: segment.modelData.icon
                            size: 18
                            color: !segment.enabled ? Theme.disabledText
                                                    : segment.chosen ? "white" : card.Material.foreground
                        }
                        Label {
                            text: segment.modelData.label
                            color: !segment.enabled ? Theme.disabledText
                                                    : segment.chosen ? "white" : card.Material.foreground
                        }
                        Item { Layout.fillWidth: true }
                    }
                }
            }
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: card.viewModel.modeDescription
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }
}
