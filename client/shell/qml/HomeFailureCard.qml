import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// Why the tunnel failed and the next steps the view model offers for it.
Pane {
    id: card

    property QtObject viewModel

    padding: 14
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
            Icon {
                Layout.alignment: Qt.AlignTop
                name: "error"
                size: 20
                color: Theme.danger
            }
            Label {
                Layout.fillWidth: true
                text: card.viewModel ? card.viewModel.failureMessage : ""
                wrapMode: Text.Wrap
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: card.viewModel ? card.viewModel.failureButtons : []
                AppButton {
                    required property var modelData
                    text: modelData.label
                    highlighted: index === 0
                    required property int index
                    enabled: !(modelData.step === HomeScreenModel.ClaimFree && card.viewModel.claimAction.busy)
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: card.viewModel.runStep(modelData.step)
                }
            }
        }
    }
}
