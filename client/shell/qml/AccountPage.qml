import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// The "我的" tab: who is signed in, the entitlement's facts, the invitation,
// the way to devices, support, settings and about, and signing out.
Item {
    id: page

    property QtObject services: null
    property Item shell: null

    function tell(message, isError) {
        if (page.shell)
            page.shell.notice(message, isError)
    }

    AccountPageModel {
        id: viewModel
        services: page.services
        onNotice: (message, isError) => page.tell(message, isError)
    }

    PullRefreshColumn {
        anchors.fill: parent
        refreshing: viewModel.refreshAction.busy
        onRefreshRequested: viewModel.refresh()

        AccountSection {
            objectName: "identityCard"
            Layout.fillWidth: true
            RowLayout {
                Layout.fillWidth: true
                spacing: 14
                Rectangle {
                    Layout.preferredWidth: 52
                    Layout.preferredHeight: 52
                    radius: 26
                    color: page.Material.accent
                    Label {
                        anchors.centerIn: parent
                        text: viewModel.badgeLetter
                        color: "white"
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                    }
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "头像 " + viewModel.badgeLetter
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: viewModel.email
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        elide: Text.ElideMiddle
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: viewModel.userNumberLine
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }

        AccountSection {
            objectName: "entitlementFacts"
            Layout.fillWidth: true
            title: "我的权益"
            FactRows {
                Layout.fillWidth: true
                facts: viewModel.facts
            }
        }

        AccountSection {
            objectName: "inviteCard"
            Layout.fillWidth: true
            visible: viewModel.inviteVisible
            title: "邀请好友"
            Label {
                text: "邀请码"
                color: Theme.secondaryText
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: viewModel.inviteCode
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "邀请码 " + text
                }
                AppToolButton {
                    objectName: "copyInviteCode"
                    Accessible.role: Accessible.Button
                    Accessible.name: "复制邀请码"
                    ToolTip.visible: hovered
                    ToolTip.text: "复制邀请码"
                    icon.source: "qrc:/Orbiq/Shell/icons/copy.svg"
                    icon.width: 18
                    icon.height: 18
                    onClicked: viewModel.copyInviteCode()
                }
            }
            AppButton {
                objectName: "copyInviteLink"
                visible: viewModel.inviteLinkVisible
                flat: true
                text: "复制邀请链接"
                icon.source: "qrc:/Orbiq/Shell/icons/link.svg"
                icon.width: 18
                icon.height: 18
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: viewModel.copyInviteLink()
            }
        }

        AccountSection {
            objectName: "menuCard"
            Layout.fillWidth: true
            padding: 8
            AccountMenuEntry {
                iconName: "devices"
                label: "设备管理"
                onClicked: if (page.shell) page.shell.openPage("DevicesPage.qml")
            }
            AccountMenuEntry {
                iconName: "headset"
                label: "在线客服"
                badgeText: viewModel.supportBadge
                onClicked: if (page.shell && page.shell.openSupport) page.shell.openSupport()
            }
            AccountMenuEntry {
                iconName: "settings"
                label: "设置"
                onClicked: if (page.shell) page.shell.openPage("SettingsPage.qml")
            }
            AccountMenuEntry {
                iconName: "info"
                label: "关于"
                trailingText: viewModel.versionText
                onClicked: if (page.shell && page.shell.openAbout) page.shell.openAbout()
            }
        }

        AppButton {
            objectName: "signOutButton"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            enabled: !viewModel.signOutAction.busy
            text: "退出登录"
            Material.foreground: Theme.danger
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: signOutDialog.open()
        }
    }

    ConfirmDialog {
        id: signOutDialog
        title: "退出登录"
        message: "退出后将断开连接，确定退出吗？"
        confirmText: "退出"
        destructive: true
        onAccepted: viewModel.signOut()
    }
}
