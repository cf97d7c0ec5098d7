import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// The activity bonus waiting to be spent, with its days left and the way to
// the zero-price quarterly plan. Hidden while there is no bonus, or while a
// paid entitlement is in use.
Rectangle {
    id: banner

    property QtObject services: null
    property Item shell: null

    visible: viewModel.bonusBannerVisible
    implicitHeight: column.implicitHeight + 28
    radius: 12
    color: Theme.bannerFill
    border.width: 1
    border.color: Theme.bannerBorder

    AccountCardsModel {
        id: viewModel
        services: banner.services
    }

    ColumnLayout {
        id: column
        x: 16
        y: 14
        width: banner.width - 32
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Icon {
                Layout.alignment: Qt.AlignTop
                name: "gift"
                size: 20
                color: Theme.warning
            }
            Label {
                Layout.fillWidth: true
                text: viewModel.bonusHeadline
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Rectangle {
                objectName: "bonusDaysChip"
                visible: viewModel.bonusDaysChip.length > 0
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: chip.implicitWidth + 16
                Layout.preferredHeight: 22
                radius: 11
                color: Theme.warning
                Label {
                    id: chip
                    anchors.centerIn: parent
                    text: viewModel.bonusDaysChip
                    color: Theme.surface
                    font.pixelSize: 12
                }
                Accessible.role: Accessible.StaticText
                Accessible.name: chip.text
            }
        }
        Label {
            Layout.fillWidth: true
            text: viewModel.bonusLine
            wrapMode: Text.Wrap
            color: banner.Material.foreground
            opacity: 0.8
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AppButton {
            objectName: "bonusPlans"
            visible: viewModel.bonusPlansButtonVisible
            highlighted: true
            text: "前往 0 元开通季付"
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: if (banner.shell) banner.shell.selectTab(MainShellModel.Plans)
        }
    }
}
