import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A page pushed over the shell's tabs: a header with the way back and the
// title, and the page's own content below it.
Item {
    id: page

    property string title
    // What the way back says; a page that returns somewhere named shows it.
    property string backText: "返回"
    // Set by the shell when it pushes the page.
    property QtObject services: null
    property Item shell: null
    default property alias content: body.data
    // Buttons at the right end of the header.
    property alias actions: actionRow.data

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            Layout.leftMargin: 8
            spacing: 4
            AppToolButton {
                objectName: "backButton"
                Accessible.role: Accessible.Button
                Accessible.name: page.backText
                ToolTip.visible: hovered
                ToolTip.text: page.backText
                contentItem: Row {
                    spacing: 4
                    Item {
                        width: 24
                        height: 24
                        Icon {
                            anchors.centerIn: parent
                            name: "back"
                            size: 20
                            color: page.Material.foreground
                        }
                    }
                    Label {
                        visible: page.backText !== "返回"
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.backText
                        Accessible.ignored: true
                    }
                }
                onClicked: if (page.shell) page.shell.closePage()
            }
            Label {
                objectName: "pageTitle"
                Layout.fillWidth: true
                text: page.title
                font.pixelSize: 18
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Row {
                id: actionRow
                Layout.rightMargin: 8
                spacing: 4
            }
        }
        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
