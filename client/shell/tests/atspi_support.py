"""What the tests that drive the real Orbiq on an X server share: waiting,
reading the AT-SPI tree (nodes may go while it is read), and a private home
so a run starts as a first start, and the development control plane those
runs talk to."""

import http.client
import json
import os
import socket
import ssl
import subprocess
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


def application(name, pid=None):
    """The application of that name (of that process: one that ended may linger a while)."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.name == name and (pid is None or app.get_process_id() == pid):
                return app
        except Exception:  # an application that went while it was asked
            continue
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


BRAND_HOSTS = ("api.orbiq.example", "api-b1.orbiq.example", "api-b2.orbiq.example")


class ControlPlane:
    """The development control plane on the development addresses, its state
    where the development build looks for the CA it trusts."""

    def __init__(self, program, state):
        self.state = state
        command = [program, "--state", state]
        for index, host in enumerate(BRAND_HOSTS):
            command += ["--listen", f"127.0.0.{index + 2}", "--name", host]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        for _ in BRAND_HOSTS:
            line = self.process.stdout.readline()
            if not line.startswith("listening on"):
                self.stop()
                raise AssertionError(f"the control plane did not start: {line!r}")

    def dev_surface(self, path, body=None):
        """A call of its test surface: a GET without a body, a POST with one."""
        context = ssl.create_default_context(cafile=os.path.join(self.state, "ca.pem"))
        connection = http.client.HTTPSConnection(BRAND_HOSTS[0], 443, context=context, timeout=10)
        connection.sock = context.wrap_socket(socket.create_connection(("127.0.0.2", 443), timeout=10),
                                              server_hostname=BRAND_HOSTS[0])
        if body is None:
            connection.request("GET", path)
        else:
            connection.request("POST", path, json.dumps(body), {"Content-Type": "application/json"})
        answer = connection.getresponse()
        if answer.status != 200:
            raise AssertionError(f"{path} answered {answer.status}")
        return json.loads(answer.read())["data"]

    def stop(self):
        self.process.terminate()
        self.process.wait()
