import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels

// One link of a sentence, its own element: a click, Space or Enter once
// focused, or a screen reader's press opens its address alone.
Item {
    id: link

    property string text
    // Opened as it is; without one the owner opens it on activated().
    property string url
    signal activated()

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
        if (link.url.length > 0)
            Qt.openUrlExternally(link.url)
        else
            link.activated()
    }

    Label {
        id: label
        anchors.centerIn: parent
        text: link.text
        color: Theme.link
        font.underline: hover.hovered || link.activeFocus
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
