#!/usr/bin/python3
"""The real Orbiq beside the development control plane (verification off),
worked by screen-reader actions alone while a screen reader reads along:
the registration fields filled through the editable-text interface, the terms
toggled and the submit pressed through the action interface (refused twice
with the server's words, then accepted), and the whole
tree read, with every accessibility event listened to, while registration
gives way to the main shell. The program must stay up and show the shell.
The walk goes on by the press alone through each tab, the settings and back,
and signing out; every control on show must have a name and the action its
role promises, and every link must take the press. On the home page it
connects in global mode beside the real helper (orbiq-tunnel-world), reads
the page while connected and disconnects, all by the press. A restart with
new terms asks for them; two failed acceptances are each spoken (the toast
comes on show as an alert) and ask again, the third holds. Run as root
  xvfb-run -a dbus-run-session -- accessibility_walk_test.py <Orbiq> <orbiq-control-plane> <orbiq-tunnel-world>
and ends with 0 when every check held, 77 when not root."""

import subprocess
import sys
import time

import pyatspi

from atspi_driver import (act, action_names, find, press, pump_events, read_node, read_tree, set_text, showing,
                          showing_application, shown, status_line, wait_for)
from atspi_support import application
from tunnel_world import run_walk

# The brand hosts the development build maps to 127.0.0.2, .3 and .4.
class ListeningReader:
    """A screen reader's ears: every object, window and focus event, each
    event's source read as it arrives."""

    KINDS = ("object", "window", "focus")

    # The roles a screen reader speaks out when they come on show.
    SPOKEN_ON_SHOW = ("alert", "notification")

    def __init__(self):
        self.heard = 0
        self.spoken = []  # the names of alerts that came on show, as a reader speaks them
        for kind in self.KINDS:
            pyatspi.Registry.registerEventListener(self._hear, kind)

    def _hear(self, event):
        self.heard += 1
        # A screen reader asks the application about what an event names:
        # the node, its place and its parent.
        try:
            source = event.source
            read_node(source)
            if event.type == "object:state-changed:showing" and event.detail1 and \
                    source.getRoleName() in self.SPOKEN_ON_SHOW:
                self.spoken.append(source.name)
            source.getIndexInParent()
            parent = source.parent
            if parent is not None:
                read_node(parent)
                parent.childCount
        except Exception:  # a node that went before its event was heard
            pass

    def close(self):
        for kind in self.KINDS:
            pyatspi.Registry.deregisterEventListener(self._hear, kind)


def unpressable_links(app):
    """The links met that a screen reader cannot press: Qt's stand-ins for
    links inside a text offer no action, and they outlive their text."""
    found = []
    for node in read_tree(app):
        try:
            if node.getRoleName() == "link" and "Press" not in action_names(node):
                found.append(node.name)
        except Exception:
            continue
    return found


REFUSAL_MESSAGE = '<a href="https://status.orbiq.example/">状态页</a>：注册暂停，请稍后再试'
ANNOUNCEMENT_BODY = '<a href="https://status.orbiq.example/">状态页</a>：今晚 23:00 维护'

# An announcement's texts are shown as the server wrote them, markup and all.
# A sign-up bonus that pays for the month, bought below by presses alone.
SETTINGS = {"require_email_verify": False, "signup_bonus": {"fen": 3000, "days": 60},
            "announcements": [{"id": "walk-1", "title": "维护通知", "body": ANNOUNCEMENT_BODY}]}

# The roles of what a person acts on, and the actions each must offer.
ACTING_ROLES = {"push button": "Press", "toggle button": "Press", "link": "Press", "list item": "Press",
                "page tab": "Press", "menu item": "Press", "check box": "Toggle", "radio button": "Press"}
FIELD_ROLES = {"text", "entry", "password text"}
# A sidebar tab is a row, and this Qt reads a row's own role.
TAB_ROLES = {"page tab", "list item"}


def unusable_controls(app):
    """The controls on show that a screen reader cannot use: without a name,
    or without the action their role promises."""
    found = []
    for node in read_tree(app):
        try:
            role = node.getRoleName()
            if (role not in ACTING_ROLES and role not in FIELD_ROLES) or not showing(node):
                continue
            if not node.name.strip():
                found.append(f"a {role} without a name")
            elif role in ACTING_ROLES and ACTING_ROLES[role] not in action_names(node):
                found.append(f"{node.name!r} ({role}) offers {action_names(node)}")
        except Exception:
            continue
    return found


def reread(nodes):
    """Reads nodes met earlier again, as a screen reader's cache does; those
    that went answer with an error, and the program must not fall."""
    for node in nodes:
        try:
            read_node(node)
            node.getIndexInParent()
            node.parent
        except Exception:
            pass


def connect_and_disconnect(app, server, world, email, check):
    """Global mode, connect, the page read while connected, disconnect: by the
    press alone, the state heard through the status line and the button's name."""
    server.dev_surface("/__dev/accounts/plan", {"email": email, "days": 30})
    mode = shown(app, "全局模式", {"radio button"}, 10, on_show=True)
    press(mode)
    check(wait_for(lambda: mode.getState().contains(pyatspi.STATE_CHECKED), 5), "全局模式 was not chosen")
    press(shown(app, "连接", {"push button"}, 10, on_show=True))
    connected = wait_for(lambda: status_line(app, "已连接"), 60)
    if connected is None:
        raise AssertionError(f"never connected: {[n.name for n in read_tree(app) if showing(n)][:40]}\n{world.log()}")
    check(world.helper_state() == "connected", f"the helper says {world.helper_state()!r} while the window says connected")
    check(world.armed(), f"connected in global mode without the kill switch: {world.tables()}")
    disconnect = shown(app, "断开连接", {"push button"}, 10, on_show=True)
    check(not unusable_controls(app), f"the home page while connected: {unusable_controls(app)}")
    for sign in ("全局模式", "规则模式"):
        check(find(app, sign, {"radio button"}, on_show=True) is not None, f"no {sign} while connected")
    check(wait_for(lambda: status_line(app, "↑ "), 10) is not None, "no rates while connected")
    press(disconnect)
    check(wait_for(lambda: status_line(app, "未连接"), 30) is not None, "disconnecting never showed 未连接")
    check(wait_for(lambda: world.helper_state() == "disconnected", 15), "the helper stayed up after disconnecting")
    check(wait_for(lambda: not world.armed(), 15), f"the kill switch outlived the tunnel: {world.tables()}")
    check(find(app, "连接", {"push button"}, on_show=True) is not None, "the button does not offer 连接 again")


TERMS_REFUSAL = "服务繁忙，请稍后再试"


def answer_new_terms(app, server, reader, check):
    """The terms dialog a restart with new terms opens, answered by the press:
    a failed acceptance is spoken and asks again; the next one holds."""
    dialog_text = "请阅读并同意最新的服务条款与隐私政策后继续使用。"
    shown(app, dialog_text, seconds=30, on_show=True)
    check(find(app, "服务条款已更新", on_show=True) is not None, "the terms dialog has no title")
    check(not unusable_controls(app), f"the terms dialog: {unusable_controls(app)}")
    # Two refusals, the second while the first one's toast still shows: each is spoken.
    server.dev_surface("/__dev/scenarios", {"path": "/api/v1/auth/accept-terms", "times": 2, "status": 409,
                                            "body": {"error": {"code": "conflict", "message": TERMS_REFUSAL}}})
    for attempt in (1, 2):
        press(shown(app, "同意", {"push button"}, 10, on_show=True))
        check(wait_for(lambda: sum(TERMS_REFUSAL in name for name in reader.spoken) == attempt, 10),
              f"failed acceptance {attempt} was not spoken: {reader.spoken}")
        check(wait_for(lambda: find(app, dialog_text, on_show=True), 10) is not None,
              f"failed acceptance {attempt} did not ask again")
    press(shown(app, "同意", {"push button"}, 10, on_show=True))
    check(wait_for(lambda: find(app, dialog_text, on_show=True) is None, 10), "同意 did not close the terms dialog")
    time.sleep(1.5)  # a refused acceptance would ask again at once
    check(find(app, dialog_text, on_show=True) is None, "the accepted terms were asked again")


def walk_through(orbiq, environment, server, world, failures):
    """The walk itself, from the first start to signing out."""
    check = failures.check
    reader = ListeningReader()
    process = subprocess.Popen([orbiq], env=environment)

    def alive():
        return process.poll() is None

    try:
        app = showing_application("Orbiq")
        to_registration = shown(app, "没有账号？立即注册", {"push button"})
        read_tree(app)
        press(to_registration)
        shown(app, "确认密码", {"password text"}, 10)
        links = unpressable_links(app)
        check(not links, f"registration has links a screen reader cannot press: {links}")

        email = "walk@example.com"
        fields = {"邮箱": email, "密码（至少 8 位）": "secret-pass", "确认密码": "secret-pass"}
        for name, text in fields.items():
            set_text(shown(app, name, {"text", "entry", "password text"}, 5), text)
        email_field = find(app, "邮箱", {"text", "entry"})
        check(email_field is not None and email_field.queryText().getText(0, -1) == email,
              "the e-mail field did not take its text")

        terms = shown(app, "我已阅读并同意服务条款和隐私政策", {"check box"}, 5)
        act(terms, "Toggle")
        check(wait_for(lambda: terms.getState().contains(pyatspi.STATE_CHECKED), 5),
              "the terms box did not tick")

        submit = next((node for node in read_tree(app)
                       if node.getRoleName() == "push button" and node.name.endswith("并注册")), None)
        if submit is None:
            raise AssertionError("no submit button")
        # Refusals are shown as the server wrote them, under the button or
        # under the field the server names; then the same press succeeds.
        refusals = {
            "under the button": (409, {"code": "registration_paused", "message": REFUSAL_MESSAGE}),
            "under the invitation code": (400, {"code": "invalid_argument", "message": "邀请码无效",
                                                "fields": {"invite_code": REFUSAL_MESSAGE}}),
        }
        for where, (status, error) in refusals.items():
            server.dev_surface("/__dev/scenarios", {"path": "/api/v1/auth/register", "times": 1,
                                                    "status": status, "body": {"error": error}})
            press(submit)
            check(wait_for(lambda: find(app, REFUSAL_MESSAGE), 30) is not None, f"no refusal {where}")
            links = unpressable_links(app)
            check(not links, f"the refusal {where} has links a screen reader cannot press: {links}")
            wait_for(lambda: submit.getState().contains(pyatspi.STATE_ENABLED), 10)

        # What the reader met on the registration screen it keeps and
        # reads again while that screen goes, as a screen reader's cache does.
        kept = read_tree(app)
        press(submit)

        latest = []

        def shell_shown():
            nonlocal latest
            if not alive():
                return True
            reread(kept + latest)
            latest = read_tree(app)
            return find(app, "首页") is not None

        wait_for(shell_shown, 30)
        if not alive():
            raise AssertionError(f"Orbiq fell during registration → shell (exit {process.poll()})")
        check(find(app, "首页") is not None, "the shell never showed")
        # The shell settled: read it again and listen a while longer.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and alive():
            read_tree(app)
            pump_events()
        check(alive(), f"Orbiq fell after the shell showed (exit {process.poll()})")

        check(find(app, ANNOUNCEMENT_BODY, on_show=True) is not None,
              "the announcement's body is not on show")

        connect_and_disconnect(app, server, world, email, check)

        # Each tab, by the press alone, shows its page; what each page
        # offers is named and acts.
        pages = {"节点": "选择节点", "套餐": "账户余额", "我的": "我的权益", "首页": "未连接"}
        for tab, sign in pages.items():
            press(shown(app, tab, TAB_ROLES, 10, on_show=True))
            check(wait_for(lambda: find(app, sign, on_show=True), 10), f"pressing the {tab} tab did not show {sign}")
            check(not unusable_controls(app), f"the {tab} tab: {unusable_controls(app)}")

        # A plan bought by the press alone: its button, then the confirmation's.
        press(shown(app, "套餐", TAB_ROLES, 10, on_show=True))
        press(shown(app, "0 元开通 月度套餐", {"push button"}, 10, on_show=True))
        confirm = shown(app, "确认 0 元开通", {"push button"}, 10, on_show=True)
        check(not unusable_controls(app), f"the purchase confirmation: {unusable_controls(app)}")
        press(confirm)
        # The toast stays a few seconds; on a loaded machine one read of the
        # whole tree may take longer, so what the reader heard counts too.
        check(wait_for(lambda: "购买成功" in reader.spoken or find(app, "购买成功", on_show=True), 15),
              f"pressing 确认 0 元开通 bought nothing: {reader.spoken}")

        # Settings from the account tab, and back.
        press(shown(app, "我的", TAB_ROLES, 10, on_show=True))
        press(shown(app, "设置", {"list item"}, 10, on_show=True))
        check(wait_for(lambda: find(app, "断线时阻断网络", on_show=True), 10), "pressing 设置 did not open the settings")
        check(not unusable_controls(app), f"the settings: {unusable_controls(app)}")
        press(shown(app, "返回", {"push button"}, 10, on_show=True))
        check(wait_for(lambda: find(app, "我的权益", on_show=True), 10), "pressing 返回 did not leave the settings")

        # New terms while the program is closed: the next start asks first.
        server.dev_surface("/__dev/settings", {"terms_version": "walk-terms-2"})
        process.kill()
        process.wait()
        process = subprocess.Popen([orbiq], env=environment)
        app = wait_for(lambda: application("Orbiq", process.pid), 30)
        if app is None:
            raise AssertionError("Orbiq did not come back after the restart")
        answer_new_terms(app, server, reader, check)
        press(shown(app, "我的", TAB_ROLES, 10, on_show=True))

        # Signing out asks first, then leads back to sign-in.
        # Below the fold: a screen reader reaches it without scrolling.
        press(shown(app, "退出登录", {"push button"}, 5))
        shown(app, "退出后将断开连接，确定退出吗？", seconds=10, on_show=True)
        check(not unusable_controls(app), f"the sign-out question: {unusable_controls(app)}")
        # What the reader met in the shell it reads again once the shell went.
        kept = read_tree(app)
        press(shown(app, "退出", {"push button"}, 10, on_show=True))
        check(wait_for(lambda: find(app, "登录", {"push button"}, on_show=True), 15), "signing out did not lead to sign-in")
        reread(kept)
        check(alive(), f"Orbiq fell on the way through the shell (exit {process.poll()})")
        check(reader.heard > 0, "no accessibility event reached the reader")
    except AssertionError as error:
        failures.add(error)
    finally:
        reader.close()
        process.kill()
        process.wait()


if __name__ == "__main__":
    sys.exit(run_walk("accessibility walk", walk_through, SETTINGS))
