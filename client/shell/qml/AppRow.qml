import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A row that acts on a click (a sidebar tab, a menu or settings entry, the
// node row), pressable by a screen reader too (see AppButton).
ItemDelegate {
    id: row

    Accessible.onPressAction: if (row.enabled) row.clicked()
}
