import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels

// One link of a sentence, its own element: a click, Space or Enter once
// focused, or a screen reader's press opens its address alone.
Item {
    id: link

    property string text
    // Opened as it is; without one, or when the screen asks first, the owner
    // acts on activated().
    property string url
    // Over a filled background the link takes the text colour there.
    property color color: Theme.link
    property bool underlined: false
    // The screen asks first: a press only says so (activated) and opens nothing.
    property bool asksFirst: false
    signal activated(string url)

    // Room for the ring beside the words around it.
    implicitWidth: label.implicitWidth + 6
    implicitHeight: label.implicitHeight + 2
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: link.open()
    Keys.onSpacePressed: link.open()
    Keys.onReturnPressed: link.open()
    Keys.onEnterPressed: link.open()

    function open() {
        if (!link.enabled)
            return
        if (link.url.length === 0 || link.asksFirst)
            link.activated(link.url)
        else
            Qt.openUrlExternally(link.url)
    }

    Label {
        id: label
        anchors.centerIn: parent
        // A link wider than its room keeps both ends of its address.
        width: Math.min(implicitWidth, Math.max(0, link.width - 6))
        elide: Text.ElideMiddle
        text: link.text
        color: link.color
        font.underline: link.underlined || hover.hovered || link.activeFocus
        // The link says it.
        Accessible.ignored: true
    }
    FocusRing {
        outset: 0
        radius: 3
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: link.open()
    }
}
