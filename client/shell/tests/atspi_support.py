"""What the tests that drive the real Orbiq on an X server share: waiting,
reading the AT-SPI tree (nodes may go while it is read), and a private home
so a run starts as a first start."""

import os
import sys
import time

import pyatspi


def wait_for(condition, seconds=30.0):
    deadline = time.monotonic() + seconds
    while True:
        found = condition()
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.2)


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        children = list(node)
    except Exception:  # a node that went while the tree was read
        return
    for child in children:
        yield from walk(child, depth + 1)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name:
            return app
    return None


def private_environment(home):
    """The environment with every XDG folder and HOME inside `home`, no
    helper's pipe, the X platform and the accessibility bridge on."""
    environment = dict(os.environ)
    for variable in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
        folder = os.path.join(home, variable)
        os.makedirs(folder)
        environment[variable] = folder
    environment["NEXGATE_PIPE_DIR"] = os.path.join(home, "pipe")
    environment["QT_QPA_PLATFORM"] = "xcb"
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    return environment


class Failures:
    """The checks that did not hold, told as they happen and summed up."""

    def __init__(self, walk_name):
        self.walk_name = walk_name
        self.messages = []

    def check(self, condition, message):
        if not condition:
            self.add(message)

    def add(self, message):
        self.messages.append(str(message))
        print("FAILED:", message, file=sys.stderr)

    def exit_code(self):
        print(f"{self.walk_name}:", "ok" if not self.messages else f"{len(self.messages)} failed")
        return 0 if not self.messages else 1
