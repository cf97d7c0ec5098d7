import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbiq.ViewModels

// The root of every stage: progress while loading, sign-in or registration,
// verification, or the main shell, each change faded over 200 ms.
Item {
    id: gate

    required property QtObject appState
    property QtObject chatService: null
    property QtObject services: null
    readonly property bool toastAtTop: viewModel.toastAtTop
    signal notice(string message, bool isError)

    HomeGateModel {
        id: viewModel
        appState: gate.appState
    }

    Loader {
        id: page
        anchors.fill: parent
        sourceComponent: [loading, signIn, registration, verification, shell][viewModel.page]
        onSourceComponentChanged: fade.restart()
        NumberAnimation on opacity {
            id: fade
            from: 0
            to: 1
            duration: 200
        }
    }

    Component {
        id: loading
        Item {
            BusyIndicator {
                anchors.centerIn: parent
                running: true
                Accessible.role: Accessible.Indicator
                Accessible.name: "正在加载"
            }
        }
    }
    Component {
        id: signIn
        SignInScreen {
            appState: gate.appState
            onRegistrationWanted: viewModel.showRegistration()
            onNotice: (message, isError) => gate.notice(message, isError)
        }
    }
    Component {
        id: registration
        RegistrationScreen {
            appState: gate.appState
            onSignInWanted: viewModel.showSignIn()
        }
    }
    Component {
        id: verification
        VerificationScreen {
            appState: gate.appState
            onNotice: (message, isError) => gate.notice(message, isError)
        }
    }
    Component {
        id: shell
        MainShell {
            appState: gate.appState
            chatService: gate.chatService
            services: gate.services
            onNotice: (message, isError) => gate.notice(message, isError)
        }
    }
}
