#!/usr/bin/python3
"""The real Orbiq as a screen reader meets it: through AT-SPI (what Orca
uses), on an X server and a private D-Bus session with its accessibility bus.
The sign-in fields are named by their labels, and the shared buttons act on
the AT-SPI "Press": "登录" with empty fields shows the field checks,
"没有账号？立即注册" opens registration. Run as
  xvfb-run -a dbus-run-session -- accessibility_press_test.py <Orbiq>
and ends with 0 when every check held."""

import subprocess
import sys
import tempfile

from atspi_support import Failures, application, private_environment, wait_for, walk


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
    failures = Failures("accessibility press")
    check = failures.check

    with tempfile.TemporaryDirectory() as home:
        # No helper here, and the development CA is absent: the client stays signed out.
        environment = private_environment(home)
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
            failures.add(error)
        finally:
            process.kill()
            process.wait()

    return failures.exit_code()


if __name__ == "__main__":
    sys.exit(main())
