import QtQuick
import QtQuick.Controls.Material
import Orbiq.ViewModels

// A 46 × 34 title-bar button with a 16-pixel glyph. Hovered, the dash gets a
// neutral fill and the cross turns red with a white glyph.
Item {
    id: button

    property string glyph: "dash"   // "dash" or "cross"
    readonly property bool danger: glyph === "cross"
    readonly property bool hovered: hover.hovered
    signal clicked()

    width: 46
    height: 34
    Accessible.role: Accessible.Button
    Accessible.name: glyph === "cross" ? "关闭" : "最小化"
    Accessible.onPressAction: button.clicked()
    activeFocusOnTab: true
    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    // The window's top right corner is rounded: the fill there rounds with it.
    property int cornerRadius: 0

    Item {
        anchors.fill: parent
        clip: button.cornerRadius > 0
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: -button.cornerRadius
            anchors.bottomMargin: -button.cornerRadius
            radius: button.cornerRadius
            antialiasing: true
            color: !button.hovered ? "transparent"
                 : button.danger ? Theme.closeHoverFill
                 : Qt.rgba(button.Material.foreground.r, button.Material.foreground.g, button.Material.foreground.b, 0.1)
        }
    }

    Item {
        id: icon
        width: 16
        height: 16
        anchors.centerIn: parent
        readonly property color ink: button.hovered && button.danger ? "white" : button.Material.foreground

        Rectangle {
            visible: button.glyph === "dash"
            anchors.centerIn: parent
            width: 10
            height: 1
            color: icon.ink
        }
        Repeater {
            model: button.glyph === "cross" ? [45, -45] : []
            Rectangle {
                required property int modelData
                anchors.centerIn: parent
                width: 14
                height: 1
                rotation: modelData
                antialiasing: true
                color: icon.ink
            }
        }
    }

    FocusRing {
        outset: -2
    }
    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: button.clicked()
    }
}
