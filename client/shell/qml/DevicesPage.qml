import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// "设备管理": the account's sign-ins with the removal of others, and the
// devices that used traffic recently. Pulling down reloads the sign-ins.
PushedPage {
    id: page

    title: "设备管理"

    DevicesPageModel {
        id: viewModel
        services: page.services
        onNotice: (message, isError) => {
            if (page.shell)
                page.shell.notice(message, isError)
        }
    }

    PullRefreshColumn {
        anchors.fill: parent
        refreshing: viewModel.loading
        showsProgress: false
        onRefreshRequested: viewModel.reload()

        Label {
            text: "已登录的设备"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        BusyIndicator {
            objectName: "devicesLoading"
            Layout.alignment: Qt.AlignHCenter
            visible: viewModel.loading
            running: visible
            Accessible.role: Accessible.Indicator
            Accessible.name: "正在加载"
        }
        Label {
            objectName: "devicesError"
            Layout.fillWidth: true
            visible: !viewModel.loading && viewModel.errorText.length > 0
            text: viewModel.errorText
            color: Theme.danger
            wrapMode: Text.Wrap
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        AccountSection {
            objectName: "signedInDevices"
            Layout.fillWidth: true
            visible: !viewModel.loading && viewModel.errorText.length === 0
            Repeater {
                model: viewModel.devices
                DeviceRow {
                    required property var modelData
                    iconName: modelData.icon
                    title: modelData.title
                    subtitle: modelData.subtitle
                    current: modelData.current
                    removable: true
                    removeEnabled: !viewModel.removeAction.busy
                    onRemoveRequested: removeDialog.ask(modelData.id)
                }
            }
        }

        Label {
            visible: viewModel.recentDevices.length > 0
            Layout.topMargin: 8
            text: "近期使用流量的设备"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        AccountSection {
            objectName: "recentDevices"
            Layout.fillWidth: true
            visible: viewModel.recentDevices.length > 0
            Repeater {
                model: viewModel.recentDevices
                DeviceRow {
                    required property var modelData
                    iconName: modelData.icon
                    title: modelData.title
                    subtitle: modelData.subtitle
                }
            }
        }
    }

    ConfirmDialog {
        id: removeDialog
        property string deviceId
        function ask(id) {
            deviceId = id
            open()
        }
        title: "移除设备"
        message: "该设备将被退出登录。"
        confirmText: "移除"
        destructive: true
        onAccepted: viewModel.removeDevice(deviceId)
    }
}
