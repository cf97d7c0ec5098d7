#!/usr/bin/python3
"""The chat page of the real Orbiq, beside the development control plane
(verification off), by screen-reader actions alone: registration, the
sidebar's "客服" pressed, the message field found by its name and given its
text, "发送" pressed; the message reaches the control plane and shows. A staff
answer with a web address arrives live; its link takes the press and asks
first ("打开外部链接"), and "取消" leaves it unopened. Every control on the
page is named and acts. Run as
  xvfb-run -a dbus-run-session -- chat_screen_reader_test.py <Orbiq> <orbiq-control-plane>
and ends with 0 when every check held."""

import os
import subprocess
import sys
import tempfile

from accessibility_walk_test import unpressable_links, unusable_controls, TAB_ROLES
from atspi_driver import act, find, press, read_tree, set_text, showing_application, shown, wait_for
from atspi_support import ControlPlane, Failures, private_environment

EMAIL = "reader@example.com"
MESSAGE = "screen reader here"
ANSWER = "请看 https://help.example.com/faq 的说明。"


def main():
    orbiq, control_plane_program = sys.argv[1], sys.argv[2]
    failures = Failures("chat by a screen reader")
    check = failures.check

    with tempfile.TemporaryDirectory() as home:
        environment = private_environment(home)
        server = ControlPlane(control_plane_program,
                              os.path.join(environment["XDG_STATE_HOME"], "orbiq", "control-plane"))
        server.dev_surface("/__dev/settings", {"require_email_verify": False})
        process = subprocess.Popen([orbiq], env=environment)
        try:
            app = showing_application("Orbiq")
            press(shown(app, "没有账号？立即注册", {"push button"}))
            for name, text in {"邮箱": EMAIL, "密码（至少 8 位）": "secret-pass", "确认密码": "secret-pass"}.items():
                set_text(shown(app, name, {"text", "entry", "password text"}, 10), text)
            act(shown(app, "我已阅读并同意服务条款和隐私政策", {"check box"}, 5), "Toggle")
            submit = next((node for node in read_tree(app)
                           if node.getRoleName() == "push button" and node.name.endswith("并注册")), None)
            if submit is None:
                raise AssertionError("no submit button")
            press(submit)
            shown(app, "首页", TAB_ROLES, 30, on_show=True)

            press(shown(app, "客服", TAB_ROLES, 10, on_show=True))
            field = shown(app, "输入消息", {"text", "entry"}, 15, on_show=True)
            check(not unusable_controls(app), f"the chat page: {unusable_controls(app)}")
            set_text(field, MESSAGE)
            press(shown(app, "发送", {"push button"}, 5, on_show=True))

            def sent():
                messages = server.dev_surface("/__dev/cs/conversation", {"email": EMAIL})["messages"]
                return any(message.get("body") == MESSAGE for message in messages)

            check(wait_for(sent, 15), "the message never reached the control plane")
            check(wait_for(lambda: find(app, MESSAGE, on_show=True), 10) is not None, "the message does not show")
            check(wait_for(lambda: field.queryText().getText(0, -1) == "", 5), "the field kept the sent text")

            server.dev_surface("/__dev/cs/messages", {"email": EMAIL, "body": ANSWER})
            link = wait_for(lambda: find(app, "https://help.example.com/faq", {"link"}, on_show=True), 15)
            check(link is not None, "the staff answer's link does not show")
            check(not unpressable_links(app), f"links a screen reader cannot press: {unpressable_links(app)}")
            if link is not None:
                press(link)
                check(wait_for(lambda: find(app, "打开外部链接", on_show=True), 10) is not None,
                      "pressing the link did not ask first")
                press(shown(app, "取消", {"push button"}, 5, on_show=True))
                check(wait_for(lambda: find(app, "打开外部链接", on_show=True) is None, 10),
                      "the question stayed after 取消")
            check(process.poll() is None, f"Orbiq fell (exit {process.poll()})")
        except AssertionError as error:
            failures.add(error)
        finally:
            process.kill()
            process.wait()
            server.stop()

    return failures.exit_code()


if __name__ == "__main__":
    sys.exit(main())
