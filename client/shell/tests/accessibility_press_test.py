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

from atspi_driver import Checks, PrivateHome, find, press, showing_application, shown, wait_for


def main():
    orbiq = sys.argv[1]
    checks = Checks()
    check = checks.check

    # The development CA is absent from this home: the client stays signed out.
    with PrivateHome() as home:
        process = subprocess.Popen([orbiq], env=home.environment)
        try:
            app = showing_application("Orbiq")
            sign_in = shown(app, "登录", {"push button"})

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
            checks.fail(error)
        finally:
            process.kill()
            process.wait()

    return checks.outcome("accessibility press")


if __name__ == "__main__":
    sys.exit(main())
