import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// Label on the left, value on the right, one row per fact ({label, value}).
ColumnLayout {
    id: rows

    property var facts: []

    spacing: 8

    Repeater {
        model: rows.facts
        RowLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 12
            Label {
                text: modelData.label
                color: Theme.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: modelData.value
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.label + " " + text
            }
        }
    }
}
