import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels

// One choice of a list that a screen reader can pick: its toggle or press is
// the click the screen acts on (the screen's model then checks it).
RadioButton {
    id: choice
    // Its mark in the theme's icon colour: the accent itself is faint on the dark greys.
    Material.accent: Theme.icon

    Accessible.name: text
    Accessible.onToggleAction: if (choice.enabled) choice.clicked()
    Accessible.onPressAction: if (choice.enabled) choice.clicked()

    FocusRing {}
}
