"""The demo world as the run command starts it without a display (root
only): tools/demo_world.sh on a loopback network of its own. The demo account
it prints signs in over the control plane, the helper answers, the stand-in
internet answers from the helper's namespace, and a SIGINT leaves no
namespace, process, folder or nftables table behind.
    demo_world_test.py <build folder>"""

import hashlib
import json
import os
import re
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "demo_world.sh")
DEMO = os.path.join(HERE, "..", "demo")

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAIL: {message}")


def read_lines(process, lines, ready):
    for line in process.stdout:
        lines.append(line)
        if line.startswith("demo: no display"):
            ready.set()
    ready.set()


def in_script_network(pid, command):
    """A command on the script's private loopback network."""
    return subprocess.run(["nsenter", "-t", str(pid), "-n"] + command, capture_output=True, text=True, timeout=60)


def api(pid, ca, path, body=None, token=None):
    command = ["curl", "-sS", "--cacert", ca, "--resolve", "api.orbiq.example:443:127.0.0.2",
               "-H", "Content-Type: application/json", "-H", "X-Client-Platform: windows"]
    if token:
        command += ["-H", f"Authorization: Bearer {token}"]
    if body is not None:
        command += ["-X", "POST", "-d", json.dumps(body)]
    answer = in_script_network(pid, command + ["https://api.orbiq.example" + path])
    return json.loads(answer.stdout) if answer.stdout.strip() else {"curl": answer.stderr}


def proof_of_work(challenge, difficulty):
    for nonce in range(1 << 26):
        digest = hashlib.sha256(f"{challenge}:{nonce}".encode()).digest()
        if int.from_bytes(digest, "big") >> (256 - difficulty) == 0:
            return str(nonce)
    raise AssertionError("no nonce found")


def processes_naming(text):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                if text.encode() in cmdline.read():
                    found.append(entry)
        except OSError:
            pass
    return found


def main():
    build = sys.argv[1]
    if os.geteuid() != 0:
        print("demo world: skipped, needs root for network namespaces, nftables and port 443")
        return 77
    host_tables = subprocess.run(["nft", "list", "tables"], capture_output=True, text=True).stdout
    with tempfile.TemporaryDirectory() as home:
        environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        environment["XDG_STATE_HOME"] = os.path.join(home, "state")
        run_folder = os.path.join(home, "run")
        environment["ORBIQ_DEMO_RUN"] = run_folder
        process = subprocess.Popen(["unshare", "-n", "bash", "-c", 'ip link set lo up && exec "$0" "$1"', SCRIPT, build],
                                   env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines, ready = [], threading.Event()
        threading.Thread(target=read_lines, args=(process, lines, ready), daemon=True).start()
        ready.wait(120)
        output = "".join(lines)
        world = {}
        try:
            check("demo: no display" in output, f"the world did not come up:\n{output}")
            account = re.search(r"sign in as\s+(\S+)\s+password\s+(\S+)", output)
            check(account is not None, "no demo account printed")
            if account and "demo: no display" in output:
                with open(os.path.join(run_folder, "world.json"), encoding="utf-8") as facts:
                    world = json.loads(facts.readline())
                ca = os.path.join(home, "state", "orbiq", "control-plane", "ca.pem")
                challenge = api(process.pid, ca, "/api/v1/auth/challenge")["data"]
                grant = api(process.pid, ca, "/api/v1/auth/login", {
                    "email": account.group(1), "password": account.group(2), "client_name": "test",
                    "pow": {"challenge": challenge["challenge"],
                            "nonce": proof_of_work(challenge["challenge"], challenge["difficulty"])}})
                token = grant.get("data", {}).get("access_token")
                check(token and grant["data"]["user"]["email_verified"], f"the demo account did not sign in: {grant}")
                if token:
                    me = api(process.pid, ca, "/api/v1/me", token=token).get("data", {})
                    check(me.get("entitlement", {}).get("state") == "active", f"no plan in force: {me}")
                    check(me.get("wallet", {}).get("cash", 0) > 0, f"no money to buy a plan: {me.get('wallet')}")
                release = in_script_network(process.pid, [
                    "curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--cacert", ca,
                    "--resolve", "api.orbiq.example:443:127.0.0.2",
                    "https://api.orbiq.example/api/v1/client/releases/latest?platform=windows"]).stdout
                check(release == "200", f"no release published: {release}")
                demo_environment = dict(environment)
                status = subprocess.run([DEMO, "status"], env=demo_environment, capture_output=True, text=True)
                check(status.stdout.startswith('{"ok":true'), f"the helper did not answer: {status.stdout}{status.stderr}")
                for address, port in (("1.1.1.1", "443"), ("192.168.77.10", "8080"), ("203.0.113.10", "8388")):
                    probe = subprocess.run([DEMO, "probe", address, port], env=demo_environment,
                                           capture_output=True, text=True)
                    check("reached" in probe.stdout, f"{address}:{port} does not answer in the world: {probe.stdout}")
        finally:
            process.send_signal(signal.SIGINT)
            try:
                process.wait(90)
            except subprocess.TimeoutExpired:
                process.kill()
                check(False, "the script did not end within 90 s of SIGINT")
        time.sleep(0.5)
        output = "".join(lines)
        check('"stopped":true' in output and '"engines_left":0' in output, f"the world did not say it stopped:\n{output}")
        namespaces = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout.split()
        for name in (world.get("client_namespace"), world.get("server_namespace")):
            check(name is None or name not in namespaces, f"the namespace {name} is left")
        check(not os.path.exists(run_folder), "the run folder is left")
        if world:
            check(not os.path.exists(world["pipe_dir"]), "the helper's endpoint folder is left")
            check(not os.path.exists(os.path.dirname(world["helper_log"])), "the helper's folder is left")
            check(not processes_naming(os.path.dirname(world["helper_log"])), "helper or engine processes are left")
        check(not processes_naming(home), f"processes are left: {processes_naming(home)}")
        check(subprocess.run(["nft", "list", "tables"], capture_output=True, text=True).stdout == host_tables,
              "the machine's nftables tables changed")
    print("demo world: " + ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
