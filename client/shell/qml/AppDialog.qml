import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels

// The base of every dialog: centred over the whole window, modal, and the
// window behind it dimmed with the theme's veil.
Dialog {
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // Its flat buttons read in the accent's hue, a shade darker for text, on
    // the cards' colour (the style's dark dialog grey leaves that hue faint).
    Material.accent: Theme.link
    Material.background: Theme.card
    Overlay.modal: Rectangle {
        color: Theme.dimming
    }
}
