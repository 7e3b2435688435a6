#!/usr/bin/python3
"""One start laid out across its processes: a trace of the start (strace -f -ttt, with execve, openat
and the clone calls) beside the program's own steps (lines "<ms since the epoch> ms  <step>", as
the measuring hook writes them with KESTROVA_PROBE_EPOCH set, and "step <ms since the epoch>
<step>" lines from Chromium's page probe), in milliseconds since the traced program was started:

    timeline.py <trace> <steps file> [mapped seconds]

For each process: when it was started (execve, or forked from which), the first and last library
it opened, the first and last file of fontconfig (its configuration and caches), and the page's
files it read; the program's own steps are marked as such.
"""

import re
import sys
from collections import defaultdict

LINE = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(.*)$")


def parse(trace_path):
    """(tid, seconds, call text) of each finished call, an unfinished one joined with its end."""
    pending = {}
    with open(trace_path, errors="replace") as trace:
        for raw in trace:
            match = LINE.match(raw.rstrip("\n"))
            if not match:
                continue
            tid, at, text = int(match.group(1)), float(match.group(2)), match.group(3)
            if text.endswith("<unfinished ...>"):
                pending[tid] = text[: -len("<unfinished ...>")]
                continue
            if text.startswith("<..."):
                text = pending.pop(tid, "") + text.split("resumed>", 1)[-1]
            yield tid, at, text


def role_of(path, argv):
    name = path.rsplit("/", 1)[-1]
    kind = re.search(r'"--type=([^"]+)"', argv)
    return f"{name} ({kind.group(1)})" if kind else name


def main():
    trace_path, steps_path = sys.argv[1], sys.argv[2]
    mapped = float(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[3] not in ("", "-") else None
    process = {}  # tid -> the process (its leader's tid)
    role = {}  # process -> what it runs
    events = []  # (seconds, process, step)
    libraries = defaultdict(list)
    fontconfig = defaultdict(list)
    start = None
    for tid, at, text in parse(trace_path):
        leader = process.setdefault(tid, tid)
        if start is None:
            start = at
        if text.startswith("execve(") and text.rstrip().endswith("= 0"):
            path = text.split('"', 2)[1]
            role[leader] = role_of(path, text)
            # What a process did before it ran this program (a shell's start) is not this program's.
            libraries.pop(leader, None)
            fontconfig.pop(leader, None)
            events.append((at, leader, f"started {role[leader]}"))
        elif text.startswith(("clone(", "clone3(", "vfork(")):
            child = re.search(r"= (\d+)\s*$", text)
            if not child:
                continue
            child = int(child.group(1))
            if "CLONE_THREAD" in text:
                process[child] = leader
            else:
                process[child] = child
                role[child] = f"forked from {role.get(leader, leader)}"
                events.append((at, child, f"forked from {role.get(leader, leader)} ({leader})"))
        elif text.startswith("openat(") and not re.search(r"= -1", text):
            path = text.split('"', 2)[1]
            if re.search(r"\.so(\.[\d.]+)?$", path):
                libraries[leader].append((at, path))
            elif "fontconfig" in path or path.startswith("/etc/fonts"):
                fontconfig[leader].append((at, path))
            elif re.search(r"/(index|timeline|keystroke)\.html$|/styles\.css$|/script\.js$", path):
                events.append((at, leader, "read " + path.rsplit("/", 1)[-1]))
    for leader, opened in libraries.items():
        engine = [at for at, path in opened if "libwebkit2gtk" in path]
        if engine:
            events.append((engine[0], leader, "engine library opened (libwebkit2gtk)"))
        events.append((opened[0][0], leader, f"first library opened ({len(opened)} in all)"))
        events.append((opened[-1][0], leader, "last library opened: " + opened[-1][1].rsplit("/", 1)[-1]))
    for leader, opened in fontconfig.items():
        events.append((opened[0][0], leader, f"fontconfig: first file ({len(opened)} in all)"))
        events.append((opened[-1][0], leader, "fontconfig: last file"))
    if start is None:
        sys.exit("empty trace")
    # The program's own steps.
    own = re.compile(r"^\s*(?:step\s+)?(\d+(?:\.\d+)?)(?: ms)?\s+(.*)$")
    with open(steps_path, errors="replace") as steps:
        for line in steps:
            match = own.match(line.rstrip("\n"))
            if line.startswith("painted-epoch-ms "):
                match = own.match(line.split(" ", 1)[1].rstrip("\n") + " page: results painted (two frames after they show)")
            if match and float(match.group(1)) > 1e12:
                events.append((float(match.group(1)) / 1e3, None, match.group(2)))
    if mapped is not None:
        events.append((start + mapped, None, "window mapped (seen on the X server)"))
    first_process = process.get(min(process), min(process))
    # The little programs a launcher script runs (Chromium's /usr/bin/chromium is one) say nothing
    # about the start: left out, with every process they were forked for.
    helpers = {"expr", "findmnt", "tr", "ls", "grep", "sed", "cat", "dirname", "basename", "readlink", "uname", "mkdir"}
    left_out = {p for p, r in role.items() if r in helpers}
    left_out |= {p for p, r in role.items() if r.startswith("forked from") and p not in libraries
                 and p not in fontconfig and not any(e[1] == p and not e[2].startswith("forked") for e in events)}
    events = [e for e in events if e[1] not in left_out]
    for at, leader, step in sorted(events, key=lambda e: e[0]):
        who = "" if leader is None else f"[{leader}{' main' if leader == first_process else ''}] "
        print(f"{(at - start) * 1e3:7.1f} ms  {who}{step}")


main()
