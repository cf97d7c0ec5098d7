import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels

// A tab whose screen is not built yet shows its title alone.
Item {
    property string title
    Label {
        objectName: "pageTitle"
        anchors.centerIn: parent
        text: parent.title
        font.pixelSize: 20
        color: Theme.secondaryText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
