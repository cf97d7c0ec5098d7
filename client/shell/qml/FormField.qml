import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// A labelled text field with a leading icon, an optional hint and the error
// its check produced. A password field gets an eye button. The label is the
// field's accessible name and its placeholder; once text is typed it stays
// visible above the field.
ColumnLayout {
    id: root

    property alias text: field.text
    property string label
    property string iconName: ""
    property string hint: ""
    property string error: ""
    property bool password: false
    property bool revealed: false
    property alias field: field
    signal submitted()

    spacing: 2

    // Its room is kept while the field is empty, so typing moves nothing.
    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 14
        Label {
            objectName: "fieldLabel"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.bottom: parent.bottom
            visible: field.length > 0
            text: root.label
            font.pixelSize: 12
            color: field.activeFocus ? Theme.link : Theme.secondaryText
            // The field says it already.
            Accessible.ignored: true
        }
    }
    TextField {
        id: field
        Layout.fillWidth: true
        placeholderText: root.label
        placeholderTextColor: Theme.secondaryText
        echoMode: root.password && !root.revealed ? TextInput.Password : TextInput.Normal
        leftPadding: root.iconName.length > 0 ? 40 : 12
        rightPadding: root.password ? 44 : 12
        Accessible.role: Accessible.EditableText
        Accessible.name: root.label
        // On this Qt the name of a field marked as a password edit reads
        // empty, and the mark comes with the echo mode (again when a screen
        // reader attaches later). The item still tells a screen reader it is
        // a password field from its echo mode, so the mark is taken back and
        // the label given again.
        Accessible.onPasswordEditChanged: if (Accessible.passwordEdit) Qt.callLater(field.nameByLabel)
        function nameByLabel() {
            Accessible.passwordEdit = false
            Accessible.name = ""
            Accessible.name = root.label
        }
        onAccepted: root.submitted()

        Icon {
            visible: root.iconName.length > 0
            name: root.iconName
            color: Theme.secondaryText
            size: 18
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
        }
        AppToolButton {
            visible: root.password
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            Accessible.role: Accessible.Button
            Accessible.name: root.revealed ? "隐藏密码" : "显示密码"
            onClicked: root.revealed = !root.revealed
            Icon {
                anchors.centerIn: parent
                name: root.revealed ? "eye_off" : "eye"
                color: Theme.secondaryText
                size: 18
            }
        }
    }
    Label {
        Layout.fillWidth: true
        visible: text.length > 0
        text: root.error.length > 0 ? root.error : root.hint
        color: root.error.length > 0 ? Theme.danger : Theme.secondaryText
        font.pixelSize: 12
        wrapMode: Text.Wrap
        // Sometimes the server's words: shown as written, never as markup.
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
