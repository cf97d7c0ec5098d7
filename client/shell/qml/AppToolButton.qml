import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// An icon button that a screen reader can press (see AppButton); it has no
// text, so every use gives it an Accessible.name.
ToolButton {
    id: button

    Accessible.onPressAction: if (button.enabled) button.clicked()
}
