import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// The signed-in shell: the sidebar with the tabs and customer service, and the
// page of the selected tab (each tab's page is made when first shown and stays
// alive while others show).
// Pages opened from a tab (devices, settings, chat) are pushed over it.
Item {
    id: shell

    required property QtObject appState
    property QtObject chatService: null
    property QtObject services: null
    signal notice(string message, bool isError)

    // For pages: switch tab, push a page (a QML file beside this one), go back.
    function selectTab(tab) {
        viewModel.selectTab(tab)
    }
    function openPage(file, properties) {
        const given = properties || {}
        given.services = shell.services
        given.shell = shell
        pageStack.push(Qt.resolvedUrl(file), given)
    }
    function closePage() {
        if (pageStack.depth > 1)
            pageStack.pop()
    }
    function openSupport() {
        openPage("ChatPage.qml")
    }
    function openAbout() {
        openPage("AboutPage.qml")
    }
    // The agent application, opened from the chat; its "返回聊天" comes back.
    function openAgentApplication() {
        openPage("AgentApplicationPage.qml")
    }
    // The updater's verified release, offered in the update dialog.
    function openUpdateDialog() {
        updateDialog.active = true
        updateDialog.item.offer()
    }
    function askToAcceptTerms() {
        termsDialog.active = true
        if (!termsDialog.item.visible)
            termsDialog.item.open()
    }

    MainShellModel {
        id: viewModel
        appState: shell.appState
        chat: shell.chatService
        updates: shell.services ? shell.services.updateService : null
        onNotice: (message, isError) => shell.notice(message, isError)
        onUpdateOffered: shell.openUpdateDialog()
    }

    StackView {
        id: pageStack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: tabbedShell
        visible: !viewModel.updateBlocking
    }

    // The blocking update page stands in for everything while an update is
    // required. It and the dialogs below are made when first needed, then kept:
    // most starts never show them.
    Loader {
        anchors.fill: parent
        visible: viewModel.updateBlocking
        active: false
        Binding on active {
            value: true
            when: viewModel.updateBlocking
            restoreMode: Binding.RestoreNone
        }
        sourceComponent: UpdateBlockingPage {
            services: shell.services
            onNotice: (message, isError) => shell.notice(message, isError)
            onReleaseFound: shell.openUpdateDialog()
        }
    }
    Loader {
        id: updateDialog
        active: false
        sourceComponent: UpdateDialog {
            services: shell.services
        }
    }

    RowLayout {
        id: tabbedShell
        spacing: 0

        ColumnLayout {
            objectName: "sidebar"
            Layout.preferredWidth: 168
            Layout.minimumWidth: 168
            Layout.maximumWidth: 168
            Layout.fillHeight: true
            spacing: 0

            Item { Layout.preferredHeight: 18 }
            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                source: "qrc:/assets/brand/logo.png"
                sourceSize: Qt.size(88, 88)
                Accessible.role: Accessible.Graphic
                Accessible.name: "Orbiq 标志"
            }
            Item { Layout.preferredHeight: 8 }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                horizontalAlignment: Text.AlignHCenter
                text: viewModel.siteName
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Item { Layout.preferredHeight: 18 }
            Repeater {
                model: viewModel.tabs
                SidebarEntry {
                    required property var modelData
                    Layout.fillWidth: true
                    iconName: ["home", "globe", "bag", "person"][modelData.tab]
                    label: modelData.label
                    selected: viewModel.currentTab === modelData.tab
                    onActivated: viewModel.selectTab(modelData.tab)
                }
            }
            Item { Layout.fillHeight: true }
            SidebarEntry {
                Layout.fillWidth: true
                iconName: "headset"
                label: "客服"
                badgeText: viewModel.supportBadge
                onActivated: shell.openSupport()
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                Layout.bottomMargin: 12
                text: viewModel.versionLine
                font.pixelSize: 11
                color: Theme.secondaryText
            }
        }
        Rectangle {
            objectName: "sidebarDivider"
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.divider
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: viewModel.currentTab
            HomePage {
                services: shell.services
                shell: shell
                onContactSupport: shell.openSupport()
            }
            TabLoader {
                tab: MainShellModel.Nodes
                currentTab: viewModel.currentTab
                owner: shell
                sourceComponent: NodesPage {}
            }
            // The plans page exists only while purchases are offered.
            TabLoader {
                tab: MainShellModel.Plans
                currentTab: viewModel.currentTab
                owner: shell
                offered: shell.appState.purchaseOffered
                sourceComponent: PlansPage {}
            }
            TabLoader {
                tab: MainShellModel.Me
                currentTab: viewModel.currentTab
                owner: shell
                sourceComponent: AccountPage {}
            }
        }
    }

    // A tab's page other than home's: made when the tab is first shown, then
    // kept while the shell lives.
    component TabLoader: Loader {
        required property int tab
        required property int currentTab
        required property Item owner
        property bool offered: true
        property bool shown: false
        Binding on shown {
            value: true
            when: currentTab === tab
            restoreMode: Binding.RestoreNone
        }
        active: offered && shown
        // Set from here: inside the page "shell" would name its own property.
        onLoaded: {
            item.services = Qt.binding(() => owner.services)
            item.shell = owner
        }
    }

    Loader {
        id: termsDialog
        active: false
        sourceComponent: ConfirmDialog {
            title: "服务条款已更新"
            message: "请阅读并同意最新的服务条款与隐私政策后继续使用。"
            cancelText: "查看条款"
            confirmText: "同意"
            mustAnswer: true
            onRejected: Qt.openUrlExternally(viewModel.termsLink)
            onAccepted: viewModel.acceptTerms()
            // Asked again once it has gone: after reading the terms, or after an
            // acceptance that failed while the dialog was still fading out.
            onClosed: if (viewModel.termsUpdateDue) open()
        }
    }
    Connections {
        target: viewModel
        function onChanged() {
            if (viewModel.termsUpdateDue)
                shell.askToAcceptTerms()
        }
    }
    Component.onCompleted: {
        if (viewModel.termsUpdateDue)
            shell.askToAcceptTerms()
        // After the first frame: chat and the quiet update check.
        Qt.callLater(viewModel.shown)
    }
}
