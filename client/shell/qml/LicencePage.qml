import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// A licence in full: a packaged licence file (read once per process) or a
// text handed over, in a 12-point monospace font, selectable, scrolling
// vertically. Nothing shows until the text is there.
PushedPage {
    id: page

    // A packaged file such as ":/assets/licenses/engine-LICENSE.txt"…
    property string source: ""
    // …or the text itself.
    property string text: ""
    readonly property string shownText: source.length > 0 ? licence.text : text

    LicenceTextModel {
        id: licence
        source: page.source
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        visible: page.shownText.length > 0
        contentWidth: availableWidth
        clip: true
        ScrollBar.vertical.Accessible.name: "滚动许可证"
        ScrollBar.horizontal.Accessible.name: "横向滚动"

        TextEdit {
            objectName: "licenceText"
            width: scroller.availableWidth
            padding: 16
            text: page.shownText
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.family: "monospace"
            font.pointSize: 12
            color: page.Material.foreground
            selectionColor: Theme.accent
            selectedTextColor: "white"
            Accessible.role: Accessible.StaticText
            Accessible.name: page.title
        }
    }
}
