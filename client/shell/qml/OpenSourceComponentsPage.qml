import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// "其他开源组件": the application's name and version over every open-source
// component built into the client; each opens its licence text.
PushedPage {
    id: page

    title: "其他开源组件"

    OpenSourceComponentsModel {
        id: viewModel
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

                Label {
                    objectName: "componentsApplicationName"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: viewModel.applicationName
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Label {
                    Layout.fillWidth: true
                    Layout.topMargin: -6
                    horizontalAlignment: Text.AlignHCenter
                    text: viewModel.applicationVersion
                    color: Theme.secondaryText
                }
                AccountSection {
                    objectName: "componentList"
                    Layout.fillWidth: true
                    padding: 8
                    Repeater {
                        model: viewModel.components
                        AppRow {
                            id: row
                            required property var modelData
                            Layout.fillWidth: true
                            leftPadding: 8
                            rightPadding: 8
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.name
                            onClicked: if (page.shell) page.shell.openPage("LicencePage.qml", {
                                title: modelData.name,
                                text: modelData.licence
                            })
                            contentItem: RowLayout {
                                spacing: 12
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: row.modelData.name
                                        elide: Text.ElideRight
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: row.modelData.libraries.length > 0
                                              ? row.modelData.version + " · " + row.modelData.libraries
                                              : row.modelData.version
                                        color: Theme.secondaryText
                                        font.pixelSize: 12
                                        wrapMode: Text.WrapAnywhere
                                    }
                                }
                                Icon {
                                    name: "chevron_right"
                                    size: 16
                                    color: Theme.secondaryText
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
