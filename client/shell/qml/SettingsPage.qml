import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// "设置": the switches that shape the tunnel and the network repair in the first
// card; remember e-mail, quitting, updates, diagnostics and the password in
// the second. Everything it shows comes from SettingsPageModel.
PushedPage {
    id: page

    title: "设置"

    component RowDivider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        implicitHeight: 1
        color: Theme.divider
    }

    function tell(message, isError) {
        if (page.shell)
            page.shell.notice(message, isError)
    }

    SettingsPageModel {
        id: viewModel
        objectName: "settingsPageModel"
        services: page.services
        onNotice: (message, isError) => page.tell(message, isError)
        onRestoreReported: text => {
            restoreDialog.message = text
            restoreDialog.open()
        }
        // The update dialog belongs to the shell.
        onReleaseFound: if (page.shell) page.shell.openUpdateDialog()
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true
        ScrollBar.vertical.Accessible.name: "滚动设置"
        ScrollBar.horizontal.Accessible.name: "横向滚动"

        Item {
            width: scroller.availableWidth
            implicitHeight: column.implicitHeight + 40

            ColumnLayout {
                id: column
                width: Math.min(640, parent.width - 48)
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
                spacing: 16

                Rectangle {
                    objectName: "tunnelCard"
                    Layout.fillWidth: true
                    implicitHeight: tunnelRows.implicitHeight
                    radius: 12
                    color: page.Material.dialogColor
                    border.width: 1
                    border.color: Theme.divider

                    ColumnLayout {
                        id: tunnelRows
                        width: parent.width
                        spacing: 0
                        SettingsRow {
                            title: "断线时阻断网络"
                            subtitle: viewModel.killSwitchSubtitle
                            hasSwitch: true
                            switchOn: viewModel.killSwitch
                            onSwitched: on => viewModel.killSwitch = on
                        }
                        RowDivider {}
                        SettingsRow {
                            title: "阻止访问局域网"
                            subtitle: "开启后连接期间无法访问打印机、路由器等局域网设备"
                            hasSwitch: true
                            switchOn: viewModel.blockLan
                            onSwitched: on => viewModel.blockLan = on
                        }
                        RowDivider {}
                        SettingsRow {
                            title: "一键恢复网络"
                            subtitle: "异常退出后无法上网时使用，清除残留的网络规则"
                            busy: viewModel.restoreAction.busy
                            onActivated: viewModel.restoreNetwork()
                        }
                    }
                }

                Rectangle {
                    objectName: "applicationCard"
                    Layout.fillWidth: true
                    implicitHeight: applicationRows.implicitHeight
                    radius: 12
                    color: page.Material.dialogColor
                    border.width: 1
                    border.color: Theme.divider

                    ColumnLayout {
                        id: applicationRows
                        width: parent.width
                        spacing: 0
                        SettingsRow {
                            title: "记住邮箱"
                            subtitle: "只保存邮箱，不保存密码"
                            hasSwitch: true
                            switchOn: viewModel.rememberEmail
                            onSwitched: on => viewModel.rememberEmail = on
                        }
                        RowDivider {}
                        SettingsRow {
                            title: "退出"
                            subtitle: "断开连接并退出。关闭窗口只会最小化，连接继续在后台运行"
                            busy: viewModel.quitting
                            onActivated: viewModel.quit()
                        }
                        RowDivider {}
                        SettingsRow {
                            title: "检查更新"
                            subtitle: viewModel.versionSubtitle
                            busy: viewModel.updateAction.busy
                            onActivated: viewModel.checkForUpdates()
                        }
                        RowDivider {}
                        SettingsRow {
                            title: "复制诊断日志"
                            subtitle: "日志已去除密码、密钥、令牌等敏感信息"
                            onActivated: viewModel.copyDiagnostics()
                        }
                        RowDivider {}
                        SettingsRow {
                            title: "修改密码"
                            busy: passwordDialog.busy
                            onActivated: passwordDialog.open()
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: restoreDialog
        objectName: "restoreDialog"
        title: "网络已恢复"
        confirmText: "确定"
        cancelText: ""
    }

    PasswordDialog {
        id: passwordDialog
        objectName: "passwordDialog"
        appState: page.services ? page.services.appState : null
        onNotice: (message, isError) => page.tell(message, isError)
    }
}
