import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// The home tab: announcements and notices, the connect button with the
// tunnel's status, a failure's next steps, the node in use, the routing mode
// and the account cards. Pull down (or F5) refreshes the account and nodes.
Item {
    id: page

    property QtObject services: null
    property Item shell: null
    signal contactSupport()

    HomeScreenModel {
        id: viewModel
        objectName: "homeScreenModel"
        services: page.services
        onNotice: (message, isError) => { if (page.shell) page.shell.notice(message, isError) }
        onContactSupportRequested: page.contactSupport()
        onExpiryReminderRaised: (text, plansOffered) => {
            reminder.active = true
            reminder.item.message = text
            reminder.item.plansOffered = plansOffered
            reminder.item.open()
        }
    }

    Shortcut {
        sequence: StandardKey.Refresh
        onActivated: viewModel.refresh()
    }

    Flickable {
        id: flick
        objectName: "homeScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            Accessible.role: Accessible.ScrollBar
            Accessible.name: "滚动首页"
        }
        onDragEnded: if (verticalOvershoot < -64) viewModel.refresh()

        ColumnLayout {
            id: column
            width: Math.min(640, flick.width - 48)
            x: (flick.width - width) / 2
            y: 24
            spacing: 14

            HomeAnnouncementCard {
                Layout.fillWidth: true
                visible: viewModel.announcementShown
                title: viewModel.announcementTitle
                body: viewModel.announcementBody
                onOpened: {
                    announcement.active = true
                    announcement.item.open()
                }
                onDismissed: viewModel.dismissAnnouncement()
            }

            Repeater {
                model: viewModel.notices
                HomeInfoLine {
                    required property var modelData
                    Layout.fillWidth: true
                    iconName: modelData.icon
                    text: modelData.text
                }
            }

            HomeInfoLine {
                objectName: "clockWarning"
                Layout.fillWidth: true
                visible: text.length > 0
                iconName: "error"
                tint: Theme.warning
                text: viewModel.clockWarning
            }

            HomeInfoLine {
                objectName: "offlineBanner"
                Layout.fillWidth: true
                visible: viewModel.offline
                iconName: "cloud_off"
                text: "暂时无法连接服务器，正在使用本地缓存"
            }

            ConnectButton {
                objectName: "connectButton"
                Layout.alignment: Qt.AlignHCenter
                label: viewModel.buttonLabel
                colour: viewModel.buttonColour.length > 0 ? viewModel.buttonColour : page.Material.primary
                animated: viewModel.buttonAnimated
                enabled: viewModel.buttonEnabled
                accessibleName: viewModel.buttonAccessibleName
                onClicked: viewModel.toggle()
            }

            ColumnLayout {
                objectName: "statusLine"
                Layout.fillWidth: true
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: viewModel.statusText
                    color: viewModel.statusConnected ? Theme.success : page.Material.foreground
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    horizontalAlignment: Text.AlignHCenter
                    text: viewModel.statusRates
                    color: Theme.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            HomeFailureCard {
                objectName: "failureCard"
                Layout.fillWidth: true
                visible: viewModel.failureShown
                viewModel: viewModel
            }

            HomeInfoLine {
                objectName: "rulesUnavailable"
                Layout.fillWidth: true
                visible: text.length > 0
                iconName: "info"
                text: viewModel.rulesUnavailableText
            }

            HomeNodeRow {
                objectName: "nodeRow"
                Layout.fillWidth: true
                viewModel: viewModel
                onActivated: if (page.shell) page.shell.selectTab(MainShellModel.Nodes)
            }

            HomeModeCard {
                objectName: "modeCard"
                Layout.fillWidth: true
                viewModel: viewModel
            }

            ActivityBonusBanner {
                objectName: "bonusBanner"
                Layout.fillWidth: true
                visible: viewModel.bonusBannerShown
                services: page.services
                shell: page.shell
            }
            EntitlementCard {
                objectName: "entitlementCard"
                Layout.fillWidth: true
                services: page.services
                shell: page.shell
            }
        }
    }

    BusyIndicator {
        objectName: "refreshIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 8
        width: 36
        height: 36
        running: viewModel.refreshing
        visible: running
        Accessible.role: Accessible.Indicator
        Accessible.name: "正在刷新"
    }

    // The dialogs are made when first opened, then kept: most starts show neither.
    Loader {
        id: announcement
        active: false
        sourceComponent: AppDialog {
            id: announcementDialog
            objectName: "announcementDialog"
            width: Math.min(480, parent ? parent.width - 48 : 480)
            title: viewModel.announcementTitle
            contentHeight: Math.min(announcementText.implicitHeight,
                                    announcementDialog.parent ? announcementDialog.parent.height - 220 : 300)
            ScrollView {
                objectName: "announcementScroll"
                anchors.fill: parent
                contentWidth: availableWidth
                ScrollBar.vertical.Accessible.name: "滚动公告"
                ScrollBar.horizontal.Accessible.name: "横向滚动"
                TextArea {
                    id: announcementText
                    objectName: "announcementBody"
                    width: announcementDialog.availableWidth
                    text: viewModel.announcementBody
                    padding: 0
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    background: null
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            footer: DialogButtonBox {
                AppButton {
                    text: "关闭"
                    flat: true
                    DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                }
            }
        }
    }

    Loader {
        id: reminder
        active: false
        sourceComponent: AppDialog {
            id: reminderDialog
            objectName: "expiryReminderDialog"
            property string message
            property bool plansOffered: false
            width: Math.min(380, parent ? parent.width - 48 : 380)
            title: "即将到期"
            Label {
                width: parent.width
                text: reminderDialog.message
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            footer: DialogButtonBox {
                AppButton {
                    visible: reminderDialog.plansOffered
                    text: "查看套餐"
                    flat: true
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: {
                        reminderDialog.close()
                        if (page.shell) page.shell.selectTab(MainShellModel.Plans)
                    }
                }
                AppButton {
                    text: "知道了"
                    flat: true
                    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                }
            }
        }
    }
}
