import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// "在线客服": the conversation with the newest message at the bottom, older
// pages fetched when scrolled near the top, the input with image and send
// buttons, and links that open only after a confirmation.
PushedPage {
    id: page

    title: viewModel.title

    ChatPageModel {
        id: viewModel
        objectName: "chatPageModel"
        services: page.services
        onNotice: (message, isError) => {
            if (page.shell)
                page.shell.notice(message, isError)
        }
        onTextSent: input.clear()
    }
    Component.onCompleted: viewModel.open()
    Component.onDestruction: viewModel.close()

    actions: [
        AppButton {
            objectName: "agentApplicationButton"
            visible: viewModel.agentButtonShown
            text: "申请成为代理"
            flat: true
            onClicked: if (page.shell) page.shell.openAgentApplication()
        }
    ]

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "safetyNote"
            Layout.fillWidth: true
            implicitHeight: safetyRow.implicitHeight + 16
            color: Theme.bannerFill
            border.color: Theme.bannerBorder
            RowLayout {
                id: safetyRow
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                Icon {
                    name: "shield"
                    size: 18
                    color: Theme.link
                }
                Label {
                    Layout.fillWidth: true
                    text: "客服不会索要登录密码或订阅链接，请勿泄露"
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                }
            }
        }
        Label {
            objectName: "hoursNote"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 4
            visible: viewModel.hoursNote.length > 0
            text: viewModel.hoursNote
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.warning
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Label {
            objectName: "queuedNotice"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 4
            visible: viewModel.notice.length > 0
            text: viewModel.notice
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: viewModel.waitingForFirstPage
                running: visible
                Accessible.role: Accessible.Indicator
                Accessible.name: "正在加载"
            }
            ListView {
                id: list
                objectName: "chatMessages"
                anchors.fill: parent
                visible: !viewModel.waitingForFirstPage
                clip: true
                // Row 0 is the newest message: the list starts at the bottom,
                // and older pages join at the top without moving the view.
                verticalLayoutDirection: ListView.BottomToTop
                model: viewModel.messages
                spacing: 2
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                Accessible.role: Accessible.List
                Accessible.name: "聊天记录"
                ScrollBar.vertical: ScrollBar {
                    Accessible.name: "聊天记录滚动条"
                }
                header: Item { height: 8; width: 1 }
                footer: ChatBubble {
                    objectName: "chatGreeting"
                    width: list.width
                    visible: viewModel.greeting.length > 0
                    height: visible ? implicitHeight : 8
                    senderLabel: viewModel.title
                    runs: [{ text: viewModel.greeting, link: false }]
                    body: viewModel.greeting
                    services: page.services
                }
                delegate: ChatBubble {
                    required messageId
                    required fromCustomer
                    required senderLabel
                    required runs
                    required body
                    required timeText
                    required imageUrl
                    required imageHeight
                    width: list.width
                    services: page.services
                    onLinkActivated: (url) => linkDialog.ask(url)
                    onImageActivated: (url) => zoomDialog.show(url)
                }
                // Near the oldest end: the page before it.
                function reportScroll() {
                    viewModel.scrolled(contentY - originY)
                }
                // Showing the newest message: a change of height keeps it in view.
                // (Moves the view makes itself while its height changes do not count.)
                property bool atNewest: true
                property real laidOutHeight: 0
                onContentYChanged: {
                    if (height === laidOutHeight)
                        atNewest = originY + contentHeight - (contentY + height) < 4
                    reportScroll()
                }
                onHeightChanged: {
                    laidOutHeight = height
                    if (atNewest)
                        positionViewAtBeginning()
                }
                onCountChanged: Qt.callLater(reportScroll)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 10
            spacing: 8

            AppToolButton {
                objectName: "sendImageButton"
                Layout.alignment: Qt.AlignBottom
                enabled: !viewModel.sending
                Accessible.role: Accessible.Button
                Accessible.name: "发送图片"
                ToolTip.visible: hovered
                ToolTip.text: "发送图片"
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    Icon {
                        anchors.centerIn: parent
                        name: "image"
                        size: 22
                        color: parent.parent.enabled ? page.Material.foreground : Theme.disabledText
                    }
                }
                onClicked: viewModel.sendImage()
            }
            ScrollView {
                id: inputScroll
                Layout.fillWidth: true
                ScrollBar.vertical.Accessible.name: "滚动输入框"
                ScrollBar.horizontal.Accessible.name: "横向滚动输入框"
                // One to five lines.
                Layout.preferredHeight: Math.min(input.implicitHeight, input.lineHeight * 5 + input.topPadding + input.bottomPadding)
                TextArea {
                    id: input
                    objectName: "chatInput"
                    readonly property real lineHeight: fontMetrics.lineSpacing
                    placeholderText: "输入消息…"
                    placeholderTextColor: Theme.secondaryText
                    wrapMode: TextArea.Wrap
                    textFormat: TextEdit.PlainText
                    font.pixelSize: 14
                    Accessible.name: "输入消息"
                    Accessible.description: placeholderText
                    onTextChanged: {
                        if (length > viewModel.inputLimit)
                            remove(viewModel.inputLimit, length)
                    }
                    Keys.onReturnPressed: (event) => {
                        if (event.modifiers & Qt.ShiftModifier)
                            event.accepted = false
                        else
                            viewModel.sendText(text)
                    }
                    Keys.onEnterPressed: viewModel.sendText(text)
                    FontMetrics {
                        id: fontMetrics
                        font: input.font
                    }
                }
            }
            Item {
                Layout.alignment: Qt.AlignBottom
                implicitWidth: sendButton.implicitWidth
                implicitHeight: sendButton.implicitHeight
                AppButton {
                    id: sendButton
                    objectName: "sendButton"
                    anchors.fill: parent
                    highlighted: true
                    enabled: !viewModel.sending
                    Accessible.name: "发送"
                    ToolTip.visible: hovered
                    ToolTip.text: "发送"
                    contentItem: Item {
                        implicitWidth: 24
                        implicitHeight: 24
                        Icon {
                            anchors.centerIn: parent
                            visible: !viewModel.sending
                            name: "send"
                            size: 20
                            color: "white"
                        }
                    }
                    onClicked: viewModel.sendText(input.text)
                }
                BusyIndicator {
                    objectName: "sendingIndicator"
                    anchors.centerIn: parent
                    Material.accent: Theme.accent
                    width: 18
                    height: 18
                    visible: viewModel.sending
                    running: visible
                    Accessible.role: Accessible.Indicator
                    Accessible.name: "发送中"
                }
            }
        }
    }

    ConfirmDialog {
        id: linkDialog
        objectName: "linkConfirmation"
        property string address
        title: viewModel.linkTitle
        confirmText: viewModel.linkConfirmLabel
        function ask(url) {
            address = url
            message = viewModel.linkMessage(url)
            open()
        }
        onAccepted: viewModel.openLink(address)
    }
    ChatImageZoom {
        id: zoomDialog
        services: page.services
    }
}
