#!/usr/bin/python3
"""One measured start of a window program on a sway compositor (tests/wayland/with_sway.sh), the
Wayland counterpart of measure.cpp:

    wayland_measure.py [--painted] [--end-key] [--idle <s>] -- program [args...]

prints "mapped=<s> painted=<s or -> pss_kib=<n>" and, with --idle, "idle_focused=<%>": seconds from
the start of the process to the compositor's announcing its window (sway's "new window" event, read
from its IPC socket as it comes, no polling), and to the line "painted <CLOCK_MONOTONIC ns>" on the
program's standard output (with --painted); the proportional set size of the process and every
process it started, summed, once the figures are taken; the CPU time of that process tree over <s>
seconds of nothing happening, as a percentage of one core, with the window focused. With --end-key
the End key is pressed first (wtype, through the virtual keyboard, as a user would): the page
scrolled to its end, where both gold buttons are in view. Without --painted, the figures are taken
five seconds after the window appeared. The session's portal and accessibility bus are up before
the program starts, as in a desktop session.
"""

import json
import os
import select
import socket
import struct
import subprocess
import sys
import time

MAGIC = b"i3-ipc"
SUBSCRIBE = 2
WINDOW_EVENT = 0x80000003


def ipc_send(sock, kind, payload):
    data = payload.encode()
    sock.sendall(MAGIC + struct.pack("<II", len(data), kind) + data)


def ipc_read(sock):
    header = b""
    while len(header) < 14:
        header += sock.recv(14 - len(header))
    length, kind = struct.unpack("<II", header[6:])
    body = b""
    while len(body) < length:
        body += sock.recv(length - len(body))
    return kind, json.loads(body)


def tree_of(root):
    """The process and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def summed(pids, read):
    """read(pid) summed over the processes; one that ended meanwhile counts nothing."""
    total = 0
    for pid in pids:
        try:
            total += read(pid)
        except (OSError, IndexError, ValueError):
            pass
    return total


def cpu_ticks(pids):
    def ticks(pid):
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime

    return summed(pids, ticks)


def pss_kib(pids):
    def pss(pid):
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            return sum(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))

    return summed(pids, pss)


def start_session_services():
    """What a desktop session has running before any program starts: the settings portal, which
    GTK asks synchronously as it opens a Wayland display, and the accessibility bus. Started here,
    outside the timing, so that no start pays for their launch."""
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for name, path, interface, method, args in (
            ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
             "ReadAll", GLib.Variant("(as)", ([],))),
            ("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None)):
        try:
            bus.call_sync(name, path, interface, method, args, None, Gio.DBusCallFlags.NONE, 30000, None)
        except GLib.Error as error:
            print(f"{name}: {error.message}", file=sys.stderr)


def main():
    args = sys.argv[1:]
    painted = "--painted" in args
    end_key = "--end-key" in args
    idle = float(args[args.index("--idle") + 1]) if "--idle" in args else 0
    program = args[args.index("--") + 1:]

    start_session_services()
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(os.environ["SWAYSOCK"])
    ipc_send(sock, SUBSCRIBE, '["window"]')
    ipc_read(sock)

    start = time.monotonic_ns()
    app = subprocess.Popen(program, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    mapped = painted_at = None
    deadline = time.monotonic() + 120
    pending = b""
    while time.monotonic() < deadline and (mapped is None or (painted and painted_at is None)):
        ready, _, _ = select.select([sock, app.stdout], [], [], 1)
        now = time.monotonic_ns()
        if sock in ready:
            kind, event = ipc_read(sock)
            container = event.get("container", {})
            if kind == WINDOW_EVENT and event.get("change") == "new" and container.get("pid") == app.pid:
                mapped = now
        if app.stdout in ready:
            chunk = os.read(app.stdout.fileno(), 4096)
            if not chunk:
                break
            pending += chunk
            for line in pending.split(b"\n")[:-1]:
                if line.startswith(b"painted "):
                    painted_at = int(line.split()[1])
            pending = pending.rsplit(b"\n", 1)[-1]
    if not painted:
        time.sleep(5)

    def seconds(at):
        return "-" if at is None else f"{(at - start) / 1e9:.3f}"

    figures = f"mapped={seconds(mapped)} painted={seconds(painted_at)}"
    if end_key:
        subprocess.run(["wtype", "-k", "End"], check=False)
        time.sleep(1)
    if idle > 0:
        time.sleep(1)
        pids = tree_of(app.pid)
        before = cpu_ticks(pids)
        time.sleep(idle)
        used = cpu_ticks(tree_of(app.pid)) - before
        figures += f" idle_focused={100 * used / os.sysconf('SC_CLK_TCK') / idle:.1f}"
    figures += f" pss_kib={pss_kib(tree_of(app.pid))}"
    print(figures)
    app.kill()
    app.wait()
    return 0 if mapped is not None else 1


if __name__ == "__main__":
    sys.exit(main())
