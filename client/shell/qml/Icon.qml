import QtQuick
import Orbiq.ViewModels

// One of the application's own line icons, drawn in the given colour (the
// drawing comes inked, with no effect over it).
Item {
    id: icon

    property string name
    property color color: "black"
    property int size: 20

    implicitWidth: size
    implicitHeight: size

    // Drawn at its size in the middle, also when a control stretches the item.
    Image {
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        source: IconArt.source(icon.name, icon.color)
        sourceSize: Qt.size(icon.size * 2, icon.size * 2)
        smooth: true
    }
}
