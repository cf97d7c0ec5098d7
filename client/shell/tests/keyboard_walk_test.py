#!/usr/bin/python3
"""The real Orbiq worked by the keyboard alone: X key events (xdotool, the
XTEST extension a keyboard's events come through) on an X server, against
the development control plane on 127.0.0.2-4. First start shows sign-in;
Tab, Shift+Tab, Space, Enter and typed text lead through registration, the
verification code the control plane mailed, the shell, connecting in global
mode beside the real helper (orbiq-tunnel-world) and disconnecting, each
tab, the settings page, a restart with new terms answered (one failed
acceptance asking again) and signing out. Where the focus stands is read
through AT-SPI (what a person sees as the focus ring); nothing is pressed
through it. Run as root (port 443, the helper's namespaces)
  xvfb-run -a dbus-run-session -- keyboard_walk_test.py <Orbiq> <orbiq-control-plane> <orbiq-tunnel-world>
and ends with 0 when every step held, 77 when not root."""

import subprocess
import sys
import time

import pyatspi

from atspi_support import application, wait_for, walk
from atspi_driver import status_line
from tunnel_world import run_walk

def showing(app, name):
    for node in walk(app):
        try:
            if node.name == name and node.getState().contains(pyatspi.STATE_SHOWING):
                return node
        except Exception:
            continue
    return None


def focused(app):
    """The focused control: the deepest focused node (the scopes around it
    say they hold the focus too)."""
    name = None
    for node in walk(app):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                name = node.name
        except Exception:
            continue
    return name


def selected(app, names):
    """Those of the named sidebar entries a screen reader hears as selected."""
    found = []
    for node in walk(app):
        try:
            if node.name in names and node.getState().contains(pyatspi.STATE_SELECTED):
                found.append(node.name)
        except Exception:
            continue
    return found


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "60", *names], check=True)
    time.sleep(0.15)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)


def tab_to(app, name, limit=60):
    """Tabs until the control with that name has the focus."""
    seen = []
    for _ in range(limit):
        now = focused(app)
        if now == name:
            return
        seen.append(now)
        key("Tab")
    raise AssertionError(f"Tab never reaches {name!r}; it passes {seen[:30]}")


def checked(app, name):
    node = showing(app, name)
    return node is not None and node.getState().contains(pyatspi.STATE_CHECKED)


def tab_cycle(app, limit=60):
    """The names the focus passes in one round of Tab from where it stands."""
    start = focused(app)
    met = [start]
    for _ in range(limit):
        key("Tab")
        now = focused(app)
        if now == start:
            break
        met.append(now)
    return met


def connect_and_disconnect(app, server, world, email, check):
    """Global mode by Space, connect by Space, the page toured by Tab while
    connected, disconnect by Enter."""
    server.dev_surface("/__dev/accounts/plan", {"email": email, "days": 30})
    tab_to(app, "全局模式")
    key("space")
    check(wait_for(lambda: checked(app, "全局模式"), 5), "Space did not choose 全局模式")
    tab_to(app, "连接")
    key("space")
    if wait_for(lambda: status_line(app, "已连接"), 60) is None:
        raise AssertionError(f"Space on 连接 never connected\n{world.log()}")
    check(world.helper_state() == "connected", f"the helper says {world.helper_state()!r}")
    check(world.armed(), f"connected in global mode without the kill switch: {world.tables()}")
    check(focused(app) == "断开连接", f"the focus left the button once connected: {focused(app)!r}")
    met = tab_cycle(app)
    for name in ("断开连接", "规则模式", "全局模式", "自动选择，自动选择延迟最低的可用节点"):
        check(name in met, f"Tab does not reach {name!r} while connected: {met}")
    tab_to(app, "断开连接")
    key("Return")
    check(wait_for(lambda: status_line(app, "未连接"), 30) is not None, "Enter on 断开连接 never showed 未连接")
    check(wait_for(lambda: world.helper_state() == "disconnected", 15), "the helper stayed up after disconnecting")
    check(wait_for(lambda: not world.armed(), 15), f"the kill switch outlived the tunnel: {world.tables()}")


def focused_window(process):
    """The process's window once it shows, given the keyboard; its application on the accessibility bus."""
    window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(process.pid),
                             "--name", "^Orbiq$"], capture_output=True, text=True, timeout=30).stdout.split()
    if not window:
        raise AssertionError("no Orbiq window")
    subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=True)
    app = wait_for(lambda: application("Orbiq", process.pid))
    if app is None:
        raise AssertionError("Orbiq never showed on the accessibility bus")
    return app


TERMS_QUESTION = "请阅读并同意最新的服务条款与隐私政策后继续使用。"


def answer_new_terms(app, server, check):
    """The terms dialog by the keyboard: the focus stays inside it, a failed
    acceptance asks again, the next one holds."""
    met = tab_cycle(app)
    check("查看条款" in met and "同意" in met, f"Tab does not reach the terms dialog's buttons: {met}")
    check(not {"首页", "连接", "我的"} & set(met), f"Tab leaves the terms dialog: {met}")
    server.dev_surface("/__dev/scenarios", {"path": "/api/v1/auth/accept-terms", "times": 1, "status": 409,
                                            "body": {"error": {"code": "conflict", "message": "服务繁忙，请稍后再试"}}})
    tab_to(app, "同意")
    key("Return")
    check(wait_for(lambda: showing(app, "错误：服务繁忙，请稍后再试"), 10) is not None, "no error for the failed acceptance")
    check(wait_for(lambda: showing(app, TERMS_QUESTION), 10) is not None, "a failed acceptance did not ask again")
    time.sleep(0.6)
    tab_to(app, "同意")
    key("space")
    check(wait_for(lambda: showing(app, TERMS_QUESTION) is None, 10), "Space on 同意 did not close the terms dialog")
    time.sleep(1.5)  # a refused acceptance would ask again at once
    check(showing(app, TERMS_QUESTION) is None, "the accepted terms were asked again")


def mailed_code(server, email):
    code = None
    for message in server.dev_surface("/__dev/mail")["messages"]:
        if message.get("email") == email and message.get("kind") == "verify":
            code = message["code"]
    return code


def walk_through(orbiq, environment, server, world, failures):
    """The walk itself, from the first start to signing out."""
    check = failures.check
    process = subprocess.Popen([orbiq], env=environment)
    try:
        app = focused_window(process)

        def arrive(text, what):
            if wait_for(lambda: showing(app, text), 20) is None:
                raise AssertionError(f"{what}: {text!r} never shows")
            time.sleep(0.6)  # the page's fade

        arrive("没有账号？立即注册", "first start")
        tab_to(app, "没有账号？立即注册")
        key("Return")

        arrive("确认密码", "registration")
        email = "keys-walk@example.com"
        tab_to(app, "邮箱")
        type_text(email)
        tab_to(app, "密码（至少 8 位）")
        type_text("secret-pass")
        tab_to(app, "确认密码")
        type_text("secret-pass")
        # Shift+Tab goes back past the links to the box before them.
        tab_to(app, "免费领取 ¥5 赠金并注册")
        for _ in range(4):
            if focused(app) == "我已阅读并同意服务条款和隐私政策":
                break
            key("shift+Tab")
        check(focused(app) == "我已阅读并同意服务条款和隐私政策", "Shift+Tab does not reach the terms box")
        key("space")
        tab_to(app, "免费领取 ¥5 赠金并注册")
        key("Return")

        arrive("验证邮箱", "verification")
        code = wait_for(lambda: mailed_code(server, email), 10)
        check(code is not None and len(code) == 6, "no code mailed")
        tab_to(app, "6 位验证码")
        type_text(code or "")
        tab_to(app, "验证")
        key("Return")

        arrive("未连接", "the shell")
        connect_and_disconnect(app, server, world, email, check)
        # Enter and Space open a tab alike; the account tab last, for its settings.
        for tab, press, shows in (("节点", "Return", "选择节点"), ("套餐", "space", "账户余额"),
                                  ("首页", "Return", "未连接"), ("我的", "space", "我的权益")):
            tab_to(app, tab)
            key(press)
            arrive(shows, tab)
            check(selected(app, ("首页", "节点", "套餐", "我的")) == [tab],
                  f"the sidebar does not say {tab!r} is the open tab")

        tab_to(app, "设置")
        key("Return")
        arrive("断线时阻断网络", "settings")
        tab_to(app, "返回")
        key("Return")
        arrive("我的权益", "back from settings")

        # New terms while the program is closed: the next start asks first.
        server.dev_surface("/__dev/settings", {"terms_version": "keys-terms-2"})
        process.kill()
        process.wait()
        process = subprocess.Popen([orbiq], env=environment)
        app = focused_window(process)
        arrive(TERMS_QUESTION, "the new terms")
        answer_new_terms(app, server, check)
        tab_to(app, "我的")
        key("Return")
        arrive("我的权益", "the account tab after the terms")

        tab_to(app, "退出登录")
        key("Return")
        arrive("退出后将断开连接，确定退出吗？", "the sign-out question")
        tab_to(app, "退出")
        key("Return")
        arrive("没有账号？立即注册", "signed out")
    except (AssertionError, subprocess.SubprocessError) as error:
        failures.add(error)
    finally:
        process.kill()
        process.wait()


if __name__ == "__main__":
    sys.exit(run_walk("keyboard walk", walk_through))
