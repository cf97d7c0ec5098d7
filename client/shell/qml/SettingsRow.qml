import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// One entry of a settings card: title and subtitle on the left; on the right a
// switch, or an arrow that turns into a spinner while the entry's action runs.
AppRow {
    id: row

    property string title
    property string subtitle: ""
    property bool hasSwitch: false
    property bool switchOn: false
    property bool busy: false
    signal switched(bool on)
    signal activated()

    Layout.fillWidth: true
    enabled: !busy
    topPadding: 10
    bottomPadding: 10
    leftPadding: 16
    rightPadding: 12
    Accessible.role: hasSwitch ? Accessible.CheckBox : Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.checkable: hasSwitch
    Accessible.checked: hasSwitch && switchOn
    // A screen reader toggles the row itself; the switch inside is only its picture.
    Accessible.onToggleAction: if (row.enabled && row.hasSwitch) row.switched(!row.switchOn)
    onClicked: hasSwitch ? row.switched(!row.switchOn) : row.activated()

    contentItem: RowLayout {
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.title
                font.pixelSize: 15
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.subtitle
                font.pixelSize: 12
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }
        Switch {
            id: toggle
            visible: row.hasSwitch
            checked: row.switchOn
            Accessible.ignored: true
            // The row takes the keyboard for it.
            focusPolicy: Qt.NoFocus
            onToggled: {
                row.switched(checked)
                // The model decides; follow it again after the click.
                checked = Qt.binding(() => row.switchOn)
            }
        }
        BusyIndicator {
            visible: row.busy
            running: row.busy
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Accessible.role: Accessible.Indicator
            Accessible.name: row.title + "，进行中"
        }
        Icon {
            visible: !row.hasSwitch && !row.busy
            name: "chevron_right"
            size: 18
            color: Theme.secondaryText
        }
    }
}
