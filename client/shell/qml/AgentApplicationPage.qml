import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// "申请成为代理", opened from the chat: the status loaded afresh, its text, and
// the form while one is offered. "返回聊天" goes back; unsent input goes with
// the page.
PushedPage {
    id: page

    title: "申请成为代理"
    backText: "返回聊天"

    AgentApplicationModel {
        id: viewModel
        objectName: "agentApplicationModel"
        services: page.services
        onNotice: (message, isError) => {
            if (page.shell)
                page.shell.notice(message, isError)
        }
    }

    BusyIndicator {
        objectName: "agentStatusLoading"
        anchors.centerIn: parent
        visible: viewModel.loading
        running: visible
        Accessible.role: Accessible.Indicator
        Accessible.name: "正在加载"
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        visible: !viewModel.loading
        contentWidth: availableWidth
        clip: true
        ScrollBar.vertical.Accessible.name: "滚动页面"
        ScrollBar.horizontal.Accessible.name: "横向滚动"

        Item {
            width: scroller.availableWidth
            implicitHeight: column.implicitHeight + 40

            ColumnLayout {
                id: column
                width: Math.min(560, parent.width - 48)
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
                spacing: 14

                Label {
                    objectName: "agentStatusText"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: viewModel.statusText
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ColumnLayout {
                    objectName: "agentForm"
                    Layout.fillWidth: true
                    visible: viewModel.formOffered
                    spacing: 12

                    Label {
                        Layout.fillWidth: true
                        text: "代理可获得推广返利。提交后由工作人员审核，审核结果会在本会话中告知。"
                        wrapMode: Text.Wrap
                        color: Theme.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    FormField {
                        Layout.fillWidth: true
                        label: "推广渠道"
                        hint: "例如：自有网站、社群、视频频道"
                        onTextChanged: viewModel.channel = text
                    }
                    FormField {
                        Layout.fillWidth: true
                        label: "预估规模"
                        hint: "例如：每月新增约 100 位用户"
                        onTextChanged: viewModel.scale = text
                    }
                    FormField {
                        Layout.fillWidth: true
                        label: "联系方式"
                        hint: "邮箱或其他联系方式"
                        onTextChanged: viewModel.contact = text
                        onSubmitted: viewModel.submit()
                    }
                    BusyButton {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        text: "提交申请"
                        busyText: "提交中…"
                        action: viewModel.submitAction
                        onClicked: viewModel.submit()
                    }
                }
            }
        }
    }
}
