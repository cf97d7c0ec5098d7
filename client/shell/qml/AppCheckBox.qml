import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels

// A check box whose accessible toggle tells the screen: the default one flips
// the box without the toggled() a screen listens to.
CheckBox {
    id: box
    // Its mark in the theme's icon colour: the accent itself is faint on the dark greys.
    Material.accent: Theme.icon

    function toggleByUser() {
        if (!box.enabled)
            return
        box.toggle()
        box.toggled()
    }

    Accessible.name: text
    Accessible.onToggleAction: box.toggleByUser()
    Accessible.onPressAction: box.toggleByUser()

    FocusRing {}
}
