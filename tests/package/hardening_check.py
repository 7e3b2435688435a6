#!/usr/bin/env python3
"""Reads the hardening of the packaged executable back, as Debian's hardening-check does.

Every item hardening-check reports must pass. Two of them it cannot confirm on this system, and
each is then accepted only with its reason checked here instead:
- stack clash protection: hardening-check knows only the probe loop of a variable-sized
  allocation; fixed frames of a page or more are probed page by page (`sub $0x1000,%rsp` then
  `orq $0x0,(%rsp)`). Accepted when no stack allocation of a page or more goes unprobed.
- control flow integrity: the linker marks an executable for IBT and SHSTK only when every object
  it links is marked, the C library's start files included. Where those are not (Debian 12), it is
  accepted when every global function of the program but the start file's `_start` begins with
  `endbr64` (read from the build tree's executable, which keeps its symbols).

    hardening_check.py <packaged executable> <the build tree's executable>
"""

import re
import subprocess
import sys

REQUIRED = [
    "Position Independent Executable",
    "Stack protected",
    "Fortify Source functions",
    "Read-only relocations",
    "Immediate binding",
    "Stack clash protection",
    "Control flow integrity",
]
PAGE = 0x1000


def run(*command):
    return subprocess.run(command, check=False, capture_output=True, text=True).stdout


def unprobed_allocations(executable):
    """Stack allocations of a page or more not followed by a probe of the new stack top."""
    lines = run("objdump", "-d", "--no-show-raw-insn", executable).splitlines()
    found = []
    for i, line in enumerate(lines):
        m = re.search(r"\ssub\s+\$0x([0-9a-f]+),%rsp$", line)
        if not m:
            continue
        size = int(m.group(1), 16)
        if size < PAGE or size >= 1 << 63:  # small, or a negative immediate (the stack shrinks)
            continue
        probed = size == PAGE and i + 1 < len(lines) and re.search(r"\sorq\s+\$0x0,\(%rsp\)$", lines[i + 1])
        if not probed:
            found.append(line.strip())
    return found


def start_files_marked():
    start_file = run("gcc", "-print-file-name=Scrt1.o").strip()
    return "x86 feature: IBT, SHSTK" in run("readelf", "-n", start_file), start_file


def functions_without_branch_marker(executable):
    names = {
        fields[2]
        for fields in (line.split() for line in run("nm", "--defined-only", executable).splitlines())
        if len(fields) == 3 and fields[1] in ("T", "W")
    }
    missing, marked = [], 0
    lines = run("objdump", "-d", "--no-show-raw-insn", "-j", ".text", executable).splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if not m or m.group(1) not in names:
            continue
        if i + 1 < len(lines) and "endbr64" in lines[i + 1]:
            marked += 1
        elif m.group(1) != "_start":
            missing.append(m.group(1))
    return missing, marked


def main():
    packaged, built = sys.argv[1], sys.argv[2]
    report = run("hardening-check", packaged)
    print(report, end="")
    items = dict(re.findall(r"^ (.+?): (.*)$", report, re.MULTILINE))
    failures = []
    for name in REQUIRED:
        value = items.get(name)
        if value is None:
            failures.append(f"hardening-check reports no '{name}'")
        elif value.startswith("yes"):
            continue
        elif name == "Stack clash protection" and value.startswith("unknown"):
            unprobed = unprobed_allocations(packaged)
            if unprobed:
                failures.append(f"{name}: {len(unprobed)} unprobed allocations of a page or more, first: {unprobed[0]}")
            else:
                print(f"  {name}: every stack allocation of a page or more is probed page by page")
        elif name == "Control flow integrity":
            marked_start, start_file = start_files_marked()
            missing, marked = functions_without_branch_marker(built)
            if marked_start:
                failures.append(f"{name}: {value}, though the start file {start_file} is marked")
            elif missing or marked == 0:
                failures.append(f"{name}: {len(missing)} global functions begin without endbr64, first: {missing[:1]}")
            else:
                print(f"  {name}: not marked, as {start_file} is not; {marked} global functions begin with endbr64")
        else:
            failures.append(f"{name}: {value}")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if failures:
        return 1
    print("hardening OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
