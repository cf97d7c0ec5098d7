import QtQuick
import QtQuick.Controls.Material
import Orbiq.ViewModels

// The ring a control wears while the keyboard is on it: one look for every
// shared control, around its visible shape (the background when it has one).
// Its colour is the theme's icon colour, which shows at 3:1 beside any surface. A control the keyboard
// reaches is scrolled into view, also when the window then shrinks.
Rectangle {
    id: ring

    // The focused control (a Controls item shows it only for keyboard focus).
    property Item control: parent
    property Item shape: control.background ? control.background : control
    // How far it stands out of the shape, leaving a gap of the surface so it
    // shows beside a control of the accent's own colour (inwards where the
    // window edge would cut it).
    property real outset: 4

    objectName: "focusRing"
    z: 100
    x: (shape === control ? 0 : shape.x) - outset
    y: (shape === control ? 0 : shape.y) - outset
    width: shape.width + 2 * outset
    height: shape.height + 2 * outset
    radius: Math.max(0, (shape.radius !== undefined ? shape.radius : 4) + outset)
    visible: control.visualFocus !== undefined ? control.visualFocus : control.activeFocus
    color: "transparent"
    border.width: 2
    border.color: Theme.icon

    onVisibleChanged: if (visible) Qt.callLater(ring.reveal)
    Connections {
        target: ring.Window.window
        function onHeightChanged() { if (ring.visible) Qt.callLater(ring.reveal) }
    }

    // Scrolls the nearest view so the control shows whole, with a margin.
    function reveal() {
        for (let view = ring.control.parent; view; view = view.parent) {
            if (!(view instanceof Flickable))
                continue
            const top = ring.control.mapToItem(view.contentItem, 0, 0).y - 12
            const bottom = top + ring.control.height + 24
            let y = view.contentY
            if (top < y)
                y = top
            else if (bottom > y + view.height)
                y = bottom - view.height
            view.contentY = Math.max(view.originY, Math.min(y, view.originY + view.contentHeight - view.height))
            return
        }
    }
}
