import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A row that acts on a click (a sidebar tab, a menu or settings entry, the
// node row), pressable by a screen reader too (see AppButton). Unlike a view's
// delegate it takes the keyboard: Tab reaches it, Space and Enter press it.
ItemDelegate {
    id: row

    focusPolicy: Qt.StrongFocus
    Accessible.onPressAction: if (row.enabled) row.clicked()
    Keys.onReturnPressed: if (row.enabled) row.clicked()
    Keys.onEnterPressed: if (row.enabled) row.clicked()

    FocusRing {}
}
