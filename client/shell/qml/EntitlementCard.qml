import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// The home screen's entitlement card: the plan's expiry and traffic, the free
// time counting down, or what is missing with the free-time claim and the way
// to the plans.
AccountSection {
    id: card

    property QtObject services: null
    property Item shell: null

    title: viewModel.title

    AccountCardsModel {
        id: viewModel
        services: card.services
        onNotice: (message, isError) => {
            if (card.shell)
                card.shell.notice(message, isError)
        }
    }

    FactRows {
        Layout.fillWidth: true
        visible: viewModel.body === AccountCardsModel.Details
        facts: viewModel.facts
    }

    ColumnLayout {
        objectName: "freeTimeCountdown"
        Layout.fillWidth: true
        visible: viewModel.body === AccountCardsModel.Countdown
        spacing: 4
        Label {
            text: "免费时长剩余"
            color: Theme.secondaryText
        }
        // One cell per character, so the digits keep their places as they change.
        Row {
            id: digits
            readonly property color tint: viewModel.countdownWarning ? Theme.warning
                                                                     : card.Material.foreground
            Accessible.role: Accessible.StaticText
            Accessible.name: "免费时长剩余 " + viewModel.countdownText
            TextMetrics {
                id: digitWidth
                font.pixelSize: 30
                font.weight: Font.DemiBold
                text: "0"
            }
            Repeater {
                model: viewModel.countdownText.split("")
                Label {
                    required property string modelData
                    width: modelData === ":" ? digitWidth.width * 0.6 : digitWidth.width + 1
                    horizontalAlignment: Text.AlignHCenter
                    text: modelData
                    color: digits.tint
                    font: digitWidth.font
                }
            }
        }
        Label {
            text: viewModel.countdownExpiry
            color: Theme.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    ColumnLayout {
        objectName: "notUsable"
        Layout.fillWidth: true
        visible: viewModel.body === AccountCardsModel.NotUsable
        spacing: 10
        Label {
            Layout.fillWidth: true
            text: viewModel.message
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        FactRows {
            Layout.fillWidth: true
            facts: viewModel.facts
        }
        ColumnLayout {
            objectName: "claimCard"
            Layout.fillWidth: true
            visible: viewModel.claimCardVisible
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Icon {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 13
                    name: "gift"
                    size: 20
                    color: Theme.link
                }
                BusyButton {
                    Layout.fillWidth: true
                    text: viewModel.claimLabel
                    enabledWhenIdle: viewModel.claimEnabled
                    action: viewModel.claimAction
                    onClicked: viewModel.claim()
                }
            }
            Label {
                Layout.fillWidth: true
                visible: text.length > 0
                text: viewModel.claimWindowLine
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: Theme.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        AppButton {
            objectName: "viewPlans"
            Layout.alignment: Qt.AlignLeft
            visible: viewModel.plansButtonVisible
            flat: true
            text: "查看套餐"
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: if (card.shell) card.shell.selectTab(MainShellModel.Plans)
        }
    }
}
