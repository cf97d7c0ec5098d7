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

    // Each stage's screen is loaded from its file when it is first shown, so
    // a start with a stored session never loads the sign-in screens' types.
    readonly property var stageFiles: ["", "SignInScreen.qml", "RegistrationScreen.qml", "VerificationScreen.qml",
                                       "MainShell.qml"]

    function showPage(stage) {
        if (stage === HomeGateModel.Loading) {
            page.sourceComponent = loading
        } else if (stage === HomeGateModel.Shell) {
            page.setSource(stageFiles[stage], {appState: gate.appState, chatService: gate.chatService,
                                               services: gate.services})
        } else {
            page.setSource(stageFiles[stage], {appState: gate.appState})
        }
        fade.restart()
    }

    Connections {
        target: viewModel
        function onPageChanged() {
            gate.showPage(viewModel.page)
        }
    }
    Component.onCompleted: showPage(viewModel.page)

    Loader {
        id: page
        anchors.fill: parent
        NumberAnimation on opacity {
            id: fade
            from: 0
            to: 1
            duration: 200
        }
    }

    // What the screens ask for; each screen has only some of these signals.
    Connections {
        target: page.item
        ignoreUnknownSignals: true
        function onRegistrationWanted() {
            viewModel.showRegistration()
        }
        function onSignInWanted() {
            viewModel.showSignIn()
        }
        function onNotice(message, isError) {
            gate.notice(message, isError)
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
}
