#!/usr/bin/python3
"""The real Orbiq worked by the mouse: X pointer events (xdotool mousemove,
click and the wheel, through XTEST as a mouse's events come) on an X server,
against the development control plane (verification off) and the real helper
(orbiq-tunnel-world). Registration, connecting in global mode and
disconnecting, each tab, the settings and back, signing out, signing in again
and signing out once more, each by a click. Before each click the pointer
stands on the control's middle, and the control AT-SPI finds under the
pointer must be the one named (or lie within it): a click that would land on
something else, under a toast or a veil or off by a layout, fails. Fields
take their text from the keyboard once clicked. Run as root
  xvfb-run -a dbus-run-session -- mouse_walk_test.py <Orbiq> <orbiq-control-plane> <orbiq-tunnel-world>
and ends with 0 when every step held, 77 when not root."""

import subprocess
import sys
import time

import pyatspi

from atspi_driver import find, showing, shown, status_line, wait_for
from atspi_support import application
from tunnel_world import run_walk

FIELD_ROLES = {"text", "entry", "password text"}


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], check=True, capture_output=True, text=True).stdout


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def inside(outer, inner):
    return outer.x <= inner.x and outer.y <= inner.y and \
        inner.x + inner.width <= outer.x + outer.width and inner.y + inner.height <= outer.y + outer.height


def under_pointer(frame, x, y):
    """The deepest node AT-SPI finds at the point, from the window down."""
    node = frame
    for _ in range(60):
        try:
            deeper = node.queryComponent().getAccessibleAtPoint(x, y, pyatspi.DESKTOP_COORDS)
        except Exception:
            return node
        if deeper is None or deeper == node:
            return node
        node = deeper
    return node


def within(node, ancestor):
    for _ in range(60):
        if node is None:
            return False
        if node == ancestor:
            return True
        node = node.parent
    return False


class Mouse:
    def __init__(self, app, check):
        self.app = app
        self.check = check

    def frame(self):
        return next(node for node in self.app if node.getRoleName() == "frame")

    def click(self, name, roles=None, seconds=15):
        """Scrolls the control into the window with the wheel if need be, puts
        the pointer on its middle, checks it is the control there, clicks."""
        node = shown(self.app, name, roles, seconds, on_show=True)
        time.sleep(0.4)  # past a page's fade and a scroll's settling
        window = extents(self.frame())
        for _ in range(30):
            box = extents(node)
            if inside(window, box):
                break
            xdotool("mousemove", str(window.x + window.width // 2 + 80), str(window.y + window.height // 2))
            xdotool("click", "5" if box.y + box.height > window.y + window.height else "4")
            time.sleep(0.15)
        box = extents(node)
        x, y = box.x + box.width // 2, box.y + box.height // 2
        xdotool("mousemove", "--sync", str(x), str(y))
        found = under_pointer(self.frame(), x, y)
        if not within(found, node):
            raise AssertionError(f"the pointer on {name!r} at ({x}, {y}) is over "
                                 f"{found.name!r} ({found.getRoleName()}), not the control")
        xdotool("click", "1")
        return node

    def type_into(self, name, text):
        self.click(name, FIELD_ROLES)
        field = find(self.app, name, FIELD_ROLES, on_show=True)
        if not wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 5):
            raise AssertionError(f"clicking {name!r} gave it no focus")
        xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        xdotool("type", "--delay", "20", text)


def walk_through(orbiq, environment, server, world, failures):
    """The walk itself, from the first start to signing out twice."""
    check = failures.check
    process = subprocess.Popen([orbiq], env=environment)
    try:
        app = wait_for(lambda: application("Orbiq", process.pid))
        if app is None:
            raise AssertionError("Orbiq never showed on the accessibility bus")
        mouse = Mouse(app, check)

        mouse.click("没有账号？立即注册", {"push button"}, 30)
        email, password = "mouse-walk@example.com", "secret-pass"
        shown(app, "确认密码", FIELD_ROLES, 10)
        mouse.type_into("邮箱", email)
        mouse.type_into("密码（至少 8 位）", password)
        mouse.type_into("确认密码", password)
        terms = mouse.click("我已阅读并同意服务条款和隐私政策", {"check box"})
        check(wait_for(lambda: terms.getState().contains(pyatspi.STATE_CHECKED), 5), "the click did not tick the terms")
        mouse.click("免费领取 ¥5 赠金并注册", {"push button"})
        check(wait_for(lambda: status_line(app, "未连接"), 30) is not None, "registration did not lead to the shell")

        # Connect and disconnect beside the real helper.
        server.dev_surface("/__dev/accounts/plan", {"email": email, "days": 30})
        mode = mouse.click("全局模式", {"radio button"})
        check(wait_for(lambda: mode.getState().contains(pyatspi.STATE_CHECKED), 5), "the click did not choose 全局模式")
        mouse.click("连接", {"push button"})
        if wait_for(lambda: status_line(app, "已连接"), 60) is None:
            raise AssertionError(f"clicking 连接 never connected\n{world.log()}")
        check(world.helper_state() == "connected", f"the helper says {world.helper_state()!r}")
        check(world.armed(), f"connected in global mode without the kill switch: {world.tables()}")
        mouse.click("断开连接", {"push button"})
        check(wait_for(lambda: status_line(app, "未连接"), 30) is not None, "clicking 断开连接 did not disconnect")
        check(wait_for(lambda: not world.armed(), 15), f"the kill switch outlived the tunnel: {world.tables()}")

        # Each tab by a click; the account tab last, for its settings.
        tabs = {"节点": "选择节点", "套餐": "账户余额", "首页": "未连接", "我的": "我的权益"}
        for tab, sign in tabs.items():
            mouse.click(tab, {"page tab", "list item"})
            check(wait_for(lambda: find(app, sign, on_show=True), 10), f"clicking {tab} did not show {sign}")
        mouse.click("设置", {"list item"})
        check(wait_for(lambda: find(app, "断线时阻断网络", on_show=True), 10), "clicking 设置 did not open the settings")
        mouse.click("返回", {"push button"})
        check(wait_for(lambda: find(app, "我的权益", on_show=True), 10), "clicking 返回 did not leave the settings")

        def sign_out():
            mouse.click("退出登录", {"push button"})
            shown(app, "退出后将断开连接，确定退出吗？", seconds=10, on_show=True)
            mouse.click("退出", {"push button"})
            if wait_for(lambda: find(app, "登录", {"push button"}, on_show=True), 15) is None:
                raise AssertionError("signing out did not lead to sign-in")

        sign_out()
        # Sign in again by the mouse.
        mouse.type_into("邮箱", email)
        mouse.type_into("密码", password)
        mouse.click("登录", {"push button"})
        check(wait_for(lambda: status_line(app, "未连接"), 30) is not None, "signing in did not lead to the shell")
        mouse.click("我的", {"page tab", "list item"})
        sign_out()
        check(process.poll() is None, f"Orbiq fell on the way (exit {process.poll()})")
    except (AssertionError, subprocess.SubprocessError, StopIteration) as error:
        failures.add(error)
    finally:
        process.kill()
        process.wait()


if __name__ == "__main__":
    sys.exit(run_walk("mouse walk", walk_through, {"require_email_verify": False}))
