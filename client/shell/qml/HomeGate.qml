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
        NumberAnimation on opacity {
            id: fade
            from: 0
            to: 1
            duration: 200
        }
    }

    // The progress and the sign-in screen are built with the window; every
    // other stage, and all it uses, is compiled only when first shown.
    readonly property var laterPages: [null, null, "RegistrationScreen.qml", "VerificationScreen.qml", "MainShell.qml"]
    property int shownPage: -1

    function showPage(index) {
        if (index === shownPage)
            return
        shownPage = index
        if (laterPages[index] === null)
            page.sourceComponent = [loading, signIn][index]
        else if (index === HomeGateModel.Shell)
            page.setSource(laterPages[index], { appState: gate.appState, chatService: gate.chatService,
                                                services: gate.services })
        else
            page.setSource(laterPages[index], { appState: gate.appState })
        fade.restart()
    }

    Component.onCompleted: showPage(viewModel.page)

    Connections {
        target: viewModel
        function onPageChanged() { gate.showPage(viewModel.page) }
    }

    // What the stage shown asks of the gate.
    Connections {
        target: page.item
        ignoreUnknownSignals: true
        function onNotice(message, isError) { gate.notice(message, isError) }
        function onRegistrationWanted() { viewModel.showRegistration() }
        function onSignInWanted() { viewModel.showSignIn() }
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
        }
    }
}
