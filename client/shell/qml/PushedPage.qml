import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A page pushed over the shell's tabs: a header with the way back and the
// title, and the page's own content below it.
Item {
    id: page

    property string title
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
                Accessible.name: "返回"
                ToolTip.visible: hovered
                ToolTip.text: "返回"
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    Icon {
                        anchors.centerIn: parent
                        name: "back"
                        size: 20
                        color: page.Material.foreground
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
