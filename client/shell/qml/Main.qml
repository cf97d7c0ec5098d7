import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The main window. Size, position and frameless flags are set by the
// start-up code; everything inside is drawn by WindowFrame.
Window {
    id: mainWindow

    // The application state every screen binds to; set by the start-up code.
    property QtObject appState: null

    visible: false
    title: "Orbiq"
    color: "transparent"

    Material.theme: Material.System
    Material.primary: "#2563EB"
    Material.accent: "#2563EB"
    Material.background: Material.theme === Material.Dark ? "#111318" : "#F6F7FB"

    // Closing never ends the application: the frame decides what a close
    // request means (hide to the tray, or minimise).
    onClosing: close => {
        close.accepted = false
        frame.handleCloseRequest()
    }

    WindowFrame {
        id: frame
        anchors.fill: parent
        window: mainWindow

        StartupPlaceholder {
            anchors.fill: parent
        }
    }
}
