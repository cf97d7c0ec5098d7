import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// One line of information on the home tab: a small icon and a wrapped text.
RowLayout {
    id: line

    property string iconName
    property string text
    property color tint: Theme.secondaryText

    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: line.text

    Icon {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        name: line.iconName
        size: 18
        color: line.tint
    }
    Label {
        Layout.fillWidth: true
        text: line.text
        wrapMode: Text.Wrap
    }
}
