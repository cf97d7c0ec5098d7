import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// One plan or pack: its name, summary and, when it cannot be bought, why;
// the price and the button that starts its purchase.
AccountSection {
    id: card

    // {"id", "title", "summary", "reason", "price", "buttonText", "buttonEnabled"}
    property var item: ({})
    property bool busy: false
    signal buyRequested(string itemId)

    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: card.item.title
                // The server's words, shown as written.
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                visible: text.length > 0
                text: card.item.summary
                textFormat: Text.PlainText
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Label {
                objectName: "itemReason"
                Layout.fillWidth: true
                visible: text.length > 0
                text: card.item.reason
                textFormat: Text.PlainText
                color: Theme.warning
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 6
            Label {
                Layout.alignment: Qt.AlignRight
                text: card.item.price
                font.pixelSize: 20
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: "价格 " + text
            }
            AppButton {
                id: buyButton
                objectName: "buyButton"
                Layout.alignment: Qt.AlignRight
                Layout.minimumWidth: 96
                highlighted: true
                enabled: card.item.buttonEnabled && !card.busy
                text: card.item.buttonText
                Accessible.name: text + " " + card.item.title
                onClicked: card.buyRequested(card.item.id)
                // The style fades a disabled label to a faint hint; this one stays readable.
                contentItem: Label {
                    text: buyButton.text
                    font: buyButton.font
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: buyButton.enabled ? "white" : Theme.disabledText
                    Accessible.ignored: true
                }
            }
        }
    }
}
