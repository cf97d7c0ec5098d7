import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// A rounded card of the account screens, with an optional heading above its content.
Rectangle {
    id: card

    property string title: ""
    property int padding: 16
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 2 * padding
    radius: 12
    color: Theme.card
    border.width: 1
    border.color: Theme.cardBorder

    ColumnLayout {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 10

        Label {
            Layout.fillWidth: true
            visible: card.title.length > 0
            text: card.title
            font.pixelSize: 16
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 8
        }
    }
}
