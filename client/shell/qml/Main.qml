import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels

// The main window. Size, position and frameless flags are set by the
// start-up code; everything inside is drawn by WindowFrame.
Window {
    id: mainWindow

    // The application state every screen binds to, and what closing and
    // quitting mean; both set by the start-up code.
    property QtObject appState: null
    property QtObject windowController: null
    property QtObject chatService: null
    // Every service a page reaches (ScreenServices).
    property QtObject services: null
    // "light" or "dark" to override the system's choice (pictures of both themes).
    property string themeChoice: ""

    visible: false
    title: "Orbiq"
    color: "transparent"

    Material.theme: themeChoice === "dark" ? Material.Dark : themeChoice === "light" ? Material.Light : Material.System
    Material.primary: Theme.accent
    Material.accent: Theme.accent
    Material.background: Theme.surface
    // Every screen's colours follow the theme the style resolved.
    Binding {
        target: Theme
        property: "dark"
        value: mainWindow.Material.theme === Material.Dark
    }

    // Closing never ends the application: the frame decides what a close
    // request means (hide to the tray, or minimise).
    onClosing: close => {
        close.accepted = false
        if (windowController)
            windowController.handleCloseRequest()
    }

    WindowFrame {
        id: frame
        anchors.fill: parent
        window: mainWindow
        onCloseRequested: if (mainWindow.windowController) mainWindow.windowController.handleCloseRequest()

        HomeGate {
            id: gate
            anchors.fill: parent
            appState: mainWindow.appState
            chatService: mainWindow.chatService
            services: mainWindow.services
            onNotice: (message, isError) => toast.show(message, isError)
        }
    }

    Toast {
        id: toast
        atTop: gate.toastAtTop
    }
}
