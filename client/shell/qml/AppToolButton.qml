import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// An icon button that a screen reader can press (see AppButton); it has no
// text, so every use gives it an Accessible.name.
ToolButton {
    id: button

    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onReturnPressed: if (button.enabled) button.clicked()
    Keys.onEnterPressed: if (button.enabled) button.clicked()

    FocusRing {}
}
