import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// One choice of a list that a screen reader can pick: its toggle or press is
// the click the screen acts on (the screen's model then checks it).
RadioButton {
    id: choice

    Accessible.name: text
    Accessible.onToggleAction: if (choice.enabled) choice.clicked()
    Accessible.onPressAction: if (choice.enabled) choice.clicked()

    FocusRing {}
}
