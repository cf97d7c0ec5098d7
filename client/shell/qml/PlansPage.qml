import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// The "套餐" tab: the balance with its top-up, the time plans and traffic
// packs, and their purchase with its confirmation. Pulling down reloads.
Item {
    id: page

    property QtObject services: null
    property Item shell: null

    function tell(message, isError) {
        if (page.shell)
            page.shell.notice(message, isError)
    }

    PlansPageModel {
        id: viewModel
        services: page.services
        onNotice: (message, isError) => page.tell(message, isError)
        onConfirmationRequested: (itemId, title, message, confirmText) => {
            confirmDialog.itemId = itemId
            confirmDialog.title = title
            confirmDialog.message = message
            confirmDialog.confirmText = confirmText
            confirmDialog.open()
        }
        onInsufficientBalance: (title, text, offersTopUp) => {
            insufficientDialog.title = title
            insufficientDialog.text = text
            insufficientDialog.offersTopUp = offersTopUp
            insufficientDialog.open()
        }
    }
    // The catalogue is fetched the first time the tab shows.
    onVisibleChanged: if (visible) viewModel.shown()
    Component.onCompleted: if (visible) viewModel.shown()

    PullRefreshColumn {
        anchors.fill: parent
        refreshing: viewModel.refreshing
        showsProgress: false
        onRefreshRequested: viewModel.reload()

        AccountSection {
            objectName: "balanceCard"
            Layout.fillWidth: true
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: "账户余额"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                AppButton {
                    objectName: "topUpButton"
                    visible: viewModel.topUpOffered
                    flat: true
                    text: "充值"
                    Material.foreground: Theme.link
                    onClicked: viewModel.openTopUp()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Label {
                    objectName: "balanceAmount"
                    text: viewModel.balance
                    font.pixelSize: 28
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "账户余额 " + text
                }
                Label {
                    Layout.alignment: Qt.AlignBaseline
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: viewModel.bonusNote
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        BusyIndicator {
            objectName: "plansLoading"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            visible: viewModel.loading
            running: visible
            Accessible.role: Accessible.Indicator
            Accessible.name: "正在加载"
        }

        ColumnLayout {
            objectName: "plansFailure"
            Layout.fillWidth: true
            Layout.topMargin: 24
            visible: !viewModel.loading && viewModel.errorText.length > 0
            spacing: 12
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: viewModel.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            AppButton {
                Layout.alignment: Qt.AlignHCenter
                text: "重试"
                onClicked: viewModel.reload()
            }
        }

        Label {
            Layout.topMargin: 8
            visible: viewModel.plans.length > 0
            text: "时长套餐"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Repeater {
            model: viewModel.plans
            PlanItemCard {
                required property var modelData
                Layout.fillWidth: true
                item: modelData
                busy: viewModel.purchasing
                onBuyRequested: (itemId) => viewModel.buy(itemId)
            }
        }

        Label {
            Layout.topMargin: 8
            visible: viewModel.packs.length > 0
            text: "流量包"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Repeater {
            model: viewModel.packs
            PlanItemCard {
                required property var modelData
                Layout.fillWidth: true
                item: modelData
                busy: viewModel.purchasing
                onBuyRequested: (itemId) => viewModel.buy(itemId)
            }
        }
    }

    ConfirmDialog {
        id: confirmDialog
        objectName: "purchaseConfirmation"
        property string itemId
        filledConfirm: true
        onAccepted: viewModel.confirmPurchase(itemId)
    }

    AppDialog {
        id: insufficientDialog
        objectName: "insufficientBalanceDialog"
        property string text
        property bool offersTopUp: false
        width: Math.min(380, parent ? parent.width - 48 : 380)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        Label {
            width: parent.width
            text: insufficientDialog.text
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        footer: DialogButtonBox {
            AppButton {
                text: "知道了"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            AppButton {
                visible: insufficientDialog.offersTopUp
                text: "前往充值"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: viewModel.openTopUp()
    }
}
