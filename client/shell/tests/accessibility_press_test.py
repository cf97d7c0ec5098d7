#!/usr/bin/python3
"""The real Orbiq as a screen reader meets it: through AT-SPI (what Orca
uses), on an X server and a private D-Bus session with its accessibility bus.
The sign-in fields are named by their labels, and the shared buttons act on
the AT-SPI "Press": "登录" with empty fields shows the field checks,
"没有账号？立即注册" opens registration. Run as
  xvfb-run -a dbus-run-session -- accessibility_press_test.py <Orbiq>
and ends with 0 when every check held."""

import os
import subprocess
import sys
import tempfile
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


def find(app, name, roles=None):
    for node in walk(app):
        try:
            if node.name == name and (roles is None or node.getRoleName() in roles):
                return node
        except Exception:
            continue
    return None


def press(node):
    actions = node.queryAction()
    names = [actions.getName(index) for index in range(actions.nActions)]
    if "Press" not in names:
        raise AssertionError(f"{node.name!r} offers {names}, no Press")
    actions.doAction(names.index("Press"))


def main():
    orbiq = sys.argv[1]
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
            print("FAILED:", message, file=sys.stderr)

    with tempfile.TemporaryDirectory() as home:
        environment = dict(os.environ)
        for variable in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            folder = os.path.join(home, variable)
            os.makedirs(folder)
            environment[variable] = folder
        # No helper here, and the development CA is absent: the client stays signed out.
        environment["NEXGATE_PIPE_DIR"] = os.path.join(home, "pipe")
        environment["QT_QPA_PLATFORM"] = "xcb"
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        process = subprocess.Popen([orbiq], env=environment)
        try:
            app = wait_for(lambda: application("Orbiq"))
            if app is None:
                raise AssertionError("Orbiq never showed on the accessibility bus")
            sign_in = wait_for(lambda: find(app, "登录", {"push button"}))
            if sign_in is None:
                raise AssertionError("no sign-in button")

            check(find(app, "邮箱", {"text", "entry"}) is not None, "the e-mail field has no name")
            check(find(app, "密码", {"password text"}) is not None, "the password field has no name")

            press(sign_in)
            check(wait_for(lambda: find(app, "请输入有效的邮箱"), 10) is not None,
                  "pressing 登录 through AT-SPI did nothing")

            register = find(app, "没有账号？立即注册", {"push button"})
            check(register is not None, "no registration button")
            if register is not None:
                press(register)
                check(wait_for(lambda: find(app, "确认密码", {"password text"}), 10) is not None,
                      "pressing 没有账号？立即注册 through AT-SPI did not open registration")
        except AssertionError as error:
            failures.append(str(error))
            print("FAILED:", error, file=sys.stderr)
        finally:
            process.kill()
            process.wait()

    print("accessibility press:", "ok" if not failures else f"{len(failures)} failed")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
