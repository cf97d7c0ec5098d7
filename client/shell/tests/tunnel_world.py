"""The world a walk connects in (root only), stood up by the orbiq-tunnel-world
program: a real Nexgate with the stand-in engine in a network namespace of
its own beside node listeners in another, and the control plane's node list
pointing at those listeners. Orbiq finds the helper through NEXGATE_PIPE_DIR;
stopping takes everything down and tells what outlived it."""

import contextlib
import json
import os
import socket
import subprocess
import sys
import tempfile

from atspi_support import ControlPlane, Failures, private_environment

KILL_SWITCH_TABLE = "tun-ks"


class TunnelWorld:
    def __init__(self, program, control_plane):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        facts = json.loads(line) if line.strip() else {"error": "the world program ended at once"}
        if "error" in facts:
            self.process.stdin.close()
            self.process.wait()
            raise AssertionError(f"no tunnel world: {facts['error']}")
        self.pipe_dir = facts["pipe_dir"]
        self.helper_socket = facts["helper_socket"]
        self.namespace = facts["client_namespace"]
        self.helper_log = facts["helper_log"]
        control_plane.dev_surface("/__dev/nodes", facts["nodes_document"])

    def tables(self):
        """The nftables tables of the helper's namespace, as nft lists them."""
        return subprocess.run(["ip", "netns", "exec", self.namespace, "nft", "list", "tables"],
                              capture_output=True, text=True, check=True).stdout

    def armed(self):
        return KILL_SWITCH_TABLE in self.tables()

    def helper_state(self):
        """The helper's own view of the tunnel, asked over its socket."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(10)
            connection.connect(self.helper_socket)
            connection.sendall(b'{"cmd":"status"}\n')
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = connection.recv(65536)
                if not chunk:
                    break
                answer += chunk
        return json.loads(answer).get("result", {}).get("state", "")

    def log(self):
        try:
            with open(self.helper_log, encoding="utf-8", errors="replace") as log:
                return log.read()
        except OSError:
            return ""

    def stop(self):
        """Takes the world down; what outlived it (namespaces, engines), empty when nothing did."""
        if self.process.poll() is None:
            self.process.stdin.close()
        last = self.process.stdout.read().strip().splitlines()
        self.process.wait()
        left = []
        report = json.loads(last[-1]) if last else {}
        if not report.get("stopped"):
            left.append(f"the world program did not say it stopped (exit {self.process.returncode})")
        elif report.get("engines_left"):
            left.append(f"{report['engines_left']} engine processes")
        namespaces = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
        if self.namespace in namespaces.split():
            left.append(f"the namespace {self.namespace}")
        return left


def skipped_without_root(walk_name):
    """True (said why) when not root: the walks need the helper's namespaces and port 443."""
    if os.geteuid() == 0:
        return False
    print(f"{walk_name}: skipped, needs root for the helper's namespaces and port 443")
    return True


@contextlib.contextmanager
def walk_world(control_plane_program, world_program, failures, settings=None):
    """A private home with its environment, the development control plane (with
    those settings) and the tunnel world Orbiq finds through the environment;
    all taken down at the end, what outlived the world told as a failure."""
    with tempfile.TemporaryDirectory() as home:
        environment = private_environment(home)
        server = ControlPlane(control_plane_program,
                              os.path.join(environment["XDG_STATE_HOME"], "orbiq", "control-plane"))
        world = None
        try:
            if settings:
                server.dev_surface("/__dev/settings", settings)
            world = TunnelWorld(world_program, server)
            environment["NEXGATE_PIPE_DIR"] = world.pipe_dir
            yield environment, server, world
        finally:
            if world is not None:
                left = world.stop()
                failures.check(not left, f"the tunnel world left {left}")
            server.stop()


def run_walk(walk_name, walk_through, settings=None):
    """Runs walk_through(orbiq, environment, server, world, failures) in its
    world, the programs from the command line (Orbiq, the control plane, the
    tunnel world); the exit code: 0 when every check held, 77 when not root."""
    orbiq, control_plane_program, world_program = sys.argv[1], sys.argv[2], sys.argv[3]
    if skipped_without_root(walk_name):
        return 77
    failures = Failures(walk_name)
    try:
        with walk_world(control_plane_program, world_program, failures, settings) as (environment, server, world):
            walk_through(orbiq, environment, server, world, failures)
    except AssertionError as error:
        failures.add(error)
    return failures.exit_code()
