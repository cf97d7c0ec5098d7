import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A push button that a screen reader can press: on this Qt a Controls button
// ignores the accessible press action unless the item handles it. Named by its
// text unless a screen gives another name. Space and Enter press it from the
// keyboard, which shows the focus ring.
Button {
    id: button

    Accessible.name: text
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onReturnPressed: if (button.enabled) button.clicked()
    Keys.onEnterPressed: if (button.enabled) button.clicked()

    FocusRing {}
}
