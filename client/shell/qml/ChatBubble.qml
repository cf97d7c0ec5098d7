import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels

// One message of the chat: the user's own at the right in the accent, staff
// and automatic replies at the left on the panel colour with their label
// above; the image over the text, the time below.
Item {
    id: bubble

    property string messageId
    property string senderLabel
    property bool fromCustomer: false
    property var runs: []
    property string body
    property string timeText
    property string imageUrl
    property real imageHeight: 0
    property QtObject services: null
    signal linkActivated(string url)
    signal imageActivated(string url)

    readonly property color ink: fromCustomer ? "white" : bubble.Material.foreground
    readonly property real widest: Math.min(420, width - 32)

    implicitHeight: column.implicitHeight + 12

    Column {
        id: column
        y: 6
        x: bubble.fromCustomer ? bubble.width - 16 - width : 16
        width: Math.max(label.implicitWidth, frame.width, time.implicitWidth)
        spacing: 4

        Label {
            id: label
            visible: bubble.senderLabel.length > 0
            text: bubble.senderLabel
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        Rectangle {
            id: frame
            x: bubble.fromCustomer ? column.width - width : 0
            radius: 12
            color: bubble.fromCustomer ? Theme.accent : Theme.panel
            width: Math.min(bubble.widest, Math.max(imageBox.visible ? imageBox.width : 0, runsFlow.widestRun) + 24)
            height: content.implicitHeight + 20

            Column {
                id: content
                x: 12
                y: 10
                width: frame.width - 24
                spacing: 6

                Item {
                    id: imageBox
                    objectName: "chatImage"
                    visible: bubble.imageUrl.length > 0
                    width: 220
                    height: bubble.imageHeight
                    Accessible.role: Accessible.Graphic
                    Accessible.name: picture.status === ChatImageView.Broken ? "图片无法加载" : "图片"
                    Accessible.onPressAction: if (picture.status === ChatImageView.Ready) bubble.imageActivated(bubble.imageUrl)

                    ChatImageView {
                        id: picture
                        anchors.fill: parent
                        radius: 8
                        services: bubble.services
                        url: bubble.imageUrl
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        visible: picture.status === ChatImageView.Loading
                        running: visible
                        Accessible.role: Accessible.Indicator
                        Accessible.name: "图片加载中"
                    }
                    Icon {
                        anchors.centerIn: parent
                        visible: picture.status === ChatImageView.Broken
                        name: "broken_image"
                        size: 32
                        color: Theme.secondaryText
                    }
                    TapHandler {
                        enabled: picture.status === ChatImageView.Ready
                        onTapped: bubble.imageActivated(bubble.imageUrl)
                    }
                    HoverHandler {
                        enabled: picture.status === ChatImageView.Ready
                        cursorShape: Qt.PointingHandCursor
                    }
                }
                Flow {
                    id: runsFlow
                    visible: bubble.runs.length > 0
                    width: content.width
                    // The unwrapped width of the text, to size the bubble by.
                    property real widestRun: 0
                    Repeater {
                        id: runRepeater
                        model: bubble.runs
                        // A reused bubble may come with no text at all.
                        onCountChanged: runsFlow.measure()
                        Loader {
                            required property var modelData
                            sourceComponent: modelData.link ? linkRun : plainRun
                            onLoaded: runsFlow.measure()
                        }
                    }
                    function measure() {
                        let sum = 0
                        for (let i = 0; i < runRepeater.count; ++i) {
                            const run = runRepeater.itemAt(i)
                            if (run && run.item)
                                sum += run.item.implicitWidth
                        }
                        widestRun = sum
                    }
                }
            }
        }
        Label {
            id: time
            x: bubble.fromCustomer ? column.width - width : 0
            visible: bubble.timeText.length > 0
            text: bubble.timeText
            font.pixelSize: 11
            color: Theme.secondaryText
        }
    }

    Component {
        id: plainRun
        TextEdit {
            id: plainText
            text: parent ? parent.modelData.text : ""
            width: Math.min(implicitWidth, runsFlow.width)
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            color: bubble.ink
            selectionColor: bubble.fromCustomer ? Theme.link : Theme.selectedFill
            selectedTextColor: bubble.fromCustomer ? "white" : bubble.Material.foreground
            font.pixelSize: 14
            activeFocusOnTab: false
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            TextLineHeight {
                document: plainText.textDocument
                proportion: 1.35
            }
        }
    }
    Component {
        id: linkRun
        AppLink {
            text: parent ? parent.modelData.text : ""
            url: text
            color: bubble.fromCustomer ? "white" : Theme.link
            underlined: true
            // The address opens only after the page's confirmation.
            asksFirst: true
            onActivated: (url) => bubble.linkActivated(url)
        }
    }
}
