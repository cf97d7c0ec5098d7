"""Working the real Orbiq the way a screen reader does, through AT-SPI
(pyatspi), on top of what the AT-SPI tests share: listening to events,
reading the whole tree, finding nodes by name, role and show, pressing,
toggling and typing through the accessible interfaces."""

import subprocess

import atspi_support
import pyatspi
from atspi_support import application, walk
from gi.repository import GLib


def pump_events():
    """Delivers the accessibility events that arrived (a listening screen
    reader makes the application send them)."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(condition, seconds=30.0):
    """As the shared wait, with the events that arrived meanwhile delivered."""
    def pumped():
        pump_events()
        return condition()
    return atspi_support.wait_for(pumped, seconds)


def read_node(node):
    """Everything a screen reader reads of a node when it lands on it."""
    node.name
    node.getRoleName()
    node.getState().getStates()
    node.description
    try:
        node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        pass
    try:
        actions = node.queryAction()
        for index in range(actions.nActions):
            actions.getName(index)
    except NotImplementedError:
        pass
    try:
        text = node.queryText()
        text.getText(0, -1)
    except NotImplementedError:
        pass


def read_tree(root):
    """Reads every node under the root; returns the nodes met. Nodes that go
    while they are read are passed over: the program must not fall."""
    met = []
    for node in walk(root):
        try:
            read_node(node)
            met.append(node)
        except Exception:
            continue
    return met


def showing(node):
    """On show, or scrolled out of the window: this Qt marks both alike as
    not showing, but only a hidden item has no extents."""
    states = node.getState()
    if states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE):
        return True
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return False
    return extents.width > 0 and extents.height > 0


def find(app, name, roles=None, on_show=False):
    """The first node with that name (and one of the roles); on_show passes
    over hidden ones (the pages of other tabs stay in the tree)."""
    for node in walk(app):
        try:
            if node.name == name and (roles is None or node.getRoleName() in roles) and \
                    (not on_show or showing(node)):
                return node
        except Exception:
            continue
    return None


def status_line(app, prefix):
    """The text on show that starts with the prefix (the home page's status: 已连接, 未连接)."""
    for node in walk(app):
        try:
            if node.getRoleName() == "label" and node.name.startswith(prefix) and showing(node):
                return node
        except Exception:
            continue
    return None


def showing_application(name, seconds=30.0):
    """The application once it shows on the accessibility bus."""
    app = wait_for(lambda: application(name), seconds)
    if app is None:
        raise AssertionError(f"{name} never showed on the accessibility bus")
    return app


def shown(app, name, roles=None, seconds=30.0, on_show=False):
    """The node with that name (and one of the roles) once it shows."""
    node = wait_for(lambda: find(app, name, roles, on_show), seconds)
    if node is None:
        raise AssertionError(f"no {name!r} showed")
    return node


def action_names(node):
    try:
        actions = node.queryAction()
    except NotImplementedError:
        return []
    return [actions.getName(index) for index in range(actions.nActions)]


def act(node, action):
    names = action_names(node)
    if action not in names:
        raise AssertionError(f"{node.name!r} offers {names}, no {action}")
    node.queryAction().doAction(names.index(action))


def press(node):
    act(node, "Press")


def set_text(node, text):
    """Gives a field its text as a screen reader's user does: through the
    editable-text interface where the field offers it; Qt Quick fields on this
    Qt offer none, so there the reader moves focus to the field and the text
    is typed on the keyboard."""
    try:
        editable = node.queryEditableText()
    except NotImplementedError:
        editable = None
    if editable is not None:
        if not editable.setTextContents(text):
            raise AssertionError(f"{node.name!r} refused its text")
        return
    if not node.queryComponent().grabFocus() or \
            not wait_for(lambda: node.getState().contains(pyatspi.STATE_FOCUSED), 5):
        raise AssertionError(f"{node.name!r} took no focus")
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)
    if not wait_for(lambda: node.queryText().getText(0, -1) in (text, "\u25cf" * len(text), "*" * len(text)), 5):
        raise AssertionError(f"{node.name!r} did not take its text")
