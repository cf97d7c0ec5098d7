import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// In place of the whole shell while the running version is no longer
// supported and no verified release is known: a check that, finding one,
// hands over to the update dialog.
Item {
    id: page

    property QtObject services: null
    signal notice(string message, bool isError)
    signal releaseFound()

    objectName: "updateBlockingPage"

    UpdateBlockingPageModel {
        id: viewModel
        services: page.services
        onNotice: (message, isError) => page.notice(message, isError)
        onReleaseFound: page.releaseFound()
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(360, parent.width - 48)
        spacing: 20

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "system_update"
            size: 96
            color: Theme.link
            Accessible.role: Accessible.Graphic
            Accessible.name: "系统更新"
        }
        Label {
            objectName: "blockingText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "当前版本过低，请更新后继续使用"
            font.pixelSize: 18
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        BusyButton {
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: false
            Layout.preferredWidth: 200
            text: "检查更新"
            secondary: true
            action: viewModel.checkAction
            onClicked: viewModel.check()
        }
    }
}
