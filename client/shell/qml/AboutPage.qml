import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// "关于": the product and its version, the support address, the terms and the
// privacy policy, and the open-source licences (the engine's with its source
// code, and every other component's).
PushedPage {
    id: page

    title: "关于"

    function tell(message, isError) {
        if (page.shell)
            page.shell.notice(message, isError)
    }

    AboutPageModel {
        id: viewModel
        objectName: "aboutPageModel"
        services: page.services
        onNotice: (message, isError) => page.tell(message, isError)
    }

    // A card row: icon, title (with a line below it when given), and the
    // open-in-new mark for a page that opens in the browser.
    component AboutRow: AppRow {
        id: row
        property string iconName
        property string label
        property bool opensBrowser: false
        default property alias detail: detailColumn.data

        Layout.fillWidth: true
        implicitHeight: Math.max(48, contentItem.implicitHeight + 12)
        leftPadding: 8
        rightPadding: 8
        Accessible.role: Accessible.Button
        Accessible.name: label

        contentItem: RowLayout {
            spacing: 12
            Icon {
                name: row.iconName
                size: 20
                color: row.Material.foreground
            }
            ColumnLayout {
                id: detailColumn
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.label
                    elide: Text.ElideRight
                }
            }
            Icon {
                visible: row.opensBrowser
                name: "open_in_new"
                size: 16
                color: Theme.secondaryText
            }
        }
    }

    component OutlinedButton: AppButton {
        id: button
        flat: true
        Accessible.role: Accessible.Button
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            radius: 6
            color: "transparent"
            border.width: 1
            border.color: button.Material.accent
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true
        ScrollBar.vertical.Accessible.name: "滚动页面"
        ScrollBar.horizontal.Accessible.name: "横向滚动"

        Item {
            width: scroller.availableWidth
            implicitHeight: column.implicitHeight + 40

            ColumnLayout {
                id: column
                width: Math.min(640, parent.width - 48)
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
                spacing: 12

                Image {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 80
                    Layout.preferredHeight: 80
                    source: "qrc:/assets/brand/logo.png"
                    sourceSize: Qt.size(160, 160)
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Orbiq 标志"
                }
                Label {
                    objectName: "aboutProductName"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: viewModel.productName
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Label {
                    Layout.fillWidth: true
                    Layout.topMargin: -6
                    horizontalAlignment: Text.AlignHCenter
                    text: viewModel.versionText
                    color: Theme.secondaryText
                }

                AccountSection {
                    objectName: "aboutLinks"
                    Layout.fillWidth: true
                    padding: 8
                    AboutRow {
                        objectName: "supportMailRow"
                        visible: viewModel.mailRowVisible
                        iconName: "mail"
                        label: "联系邮箱"
                        Accessible.name: label + " " + viewModel.supportAddress
                        onClicked: viewModel.copySupportAddress()
                        TextEdit {
                            Layout.fillWidth: true
                            text: viewModel.supportAddress
                            readOnly: true
                            selectByMouse: true
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.WrapAnywhere
                            color: Theme.secondaryText
                            selectionColor: Theme.accent
                            selectedTextColor: "white"
                            font.pixelSize: 13
                            // The row says it.
                            Accessible.ignored: true
                        }
                    }
                    AboutRow {
                        iconName: "document"
                        label: "服务条款"
                        opensBrowser: true
                        onClicked: viewModel.openTerms()
                    }
                    AboutRow {
                        iconName: "shield"
                        label: "隐私政策"
                        opensBrowser: true
                        onClicked: viewModel.openPrivacy()
                    }
                }

                AccountSection {
                    objectName: "openSourceSection"
                    Layout.fillWidth: true
                    title: "开源许可"
                    Label {
                        Layout.fillWidth: true
                        text: "本应用的网络组件基于开源项目 sing-box，该项目以 GNU 通用公共许可证第 3 版或更高版本（GPL-3.0-or-later）发布。你可以依照该许可证的条款获取、修改和再分发其源代码。"
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "对应版本的完整源代码可从以下地址获取："
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    AppLink {
                        objectName: "engineSourceLink"
                        text: viewModel.engineSourceLink
                        onActivated: viewModel.openEngineSource()
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 12
                        OutlinedButton {
                            text: "查看 GPL 许可证"
                            onClicked: if (page.shell) page.shell.openPage("LicencePage.qml", {
                                title: "GPL-3.0",
                                source: viewModel.engineLicenceSource
                            })
                        }
                        OutlinedButton {
                            text: "其他开源组件"
                            onClicked: if (page.shell) page.shell.openPage("OpenSourceComponentsPage.qml")
                        }
                    }
                }
            }
        }
    }
}
