import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A check box whose accessible toggle tells the screen: the default one flips
// the box without the toggled() a screen listens to.
CheckBox {
    id: box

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
