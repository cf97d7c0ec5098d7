import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbiq.ViewModels

// A short message near the bottom of the window (or just below the title bar),
// at most 360 pixels wide and wrapped beyond; the error form (4 s) in red with
// an error icon, the plain one (2 s) in dark grey. The kind is the notice's,
// chosen by the view models.
Popup {
    id: toast

    // Just below the 34-pixel title bar instead of near the bottom.
    property bool atTop: false

    function show(message, isError) {
        viewModel.show(message, isError)
    }

    ToastModel {
        id: viewModel
        onShown: {
            timer.interval = durationMs
            // A message that replaces one still on show comes on show anew, so it is spoken too.
            if (toast.visible) {
                alert.visible = false
                alert.visible = true
            }
            toast.open()
            timer.restart()
        }
    }

    parent: Overlay.overlay
    width: Math.min(implicitContentWidth + leftPadding + rightPadding, 360, parent ? parent.width - 48 : 360)
    x: parent ? (parent.width - width) / 2 : 0
    y: atTop ? 42 : parent ? parent.height - height - 40 : 0
    padding: 12
    closePolicy: Popup.NoAutoClose
    background: Rectangle {
        radius: 8
        color: viewModel.isError ? Theme.errorToastFill : Theme.toastFill
        opacity: 0.94
    }
    // The alert a screen reader speaks as it comes on show: on a plain item,
    // as this Qt gives a label its own role whatever it is told.
    contentItem: RowLayout {
        id: alert
        objectName: "toastAlert"
        spacing: 8
        Accessible.role: Accessible.AlertMessage
        Accessible.name: viewModel.isError ? "错误：" + viewModel.message : viewModel.message
        Icon {
            visible: viewModel.isError
            name: "error"
            color: "white"
            size: 18
            Layout.alignment: Qt.AlignTop
        }
        Label {
            id: label
            objectName: "toastText"
            Layout.fillWidth: true
            text: viewModel.message
            color: "white"
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
    }
    Timer {
        id: timer
        onTriggered: toast.close()
    }
}
