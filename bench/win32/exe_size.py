#!/usr/bin/env python3
"""What the stripped kestrova.exe is made of, from the linker's map (kestrova.map).

  exe_size.py <kestrova.map> [count]

Sums the bytes each input puts into the sections the stripped file keeps (code, data, read-only
data, unwind tables, imports, resources; not the debugging sections strip removes), one line per
input: an object file of Kestrova's own by name, a library of the toolchain (libstdc++, the
mingw runtime, libgcc) as a whole, the import stubs of a system DLL as one. The JSON library is
header-only: its code counts in the objects that use it (bridge_protocol, links, roi). Sizes are as the map
gives them, before the file's section alignment (512 bytes per section).
"""
import re
import sys
from collections import defaultdict

KEPT = {".text", ".data", ".rdata", ".pdata", ".xdata", ".idata", ".CRT", ".tls", ".rsrc"}
WHOLE = ("libstdc++", "libmingwex", "libmingw32", "libgcc", "libgcc_eh", "libmsvcrt", "libmoldname",
         "libpthread", "libwinpthread")


def input_name(path):
    name = path.rsplit("/", 1)[-1]
    archive = re.match(r"(lib[^()]+)\.a\((.*)\)$", name)
    if not archive:
        return name
    library, member = archive.groups()
    if library.startswith("libkestrova") or library in ("libgtest",):
        return f"{library}.a({member})"
    if library in WHOLE:
        return f"{library}.a"
    if library == "libuuid":
        return "libuuid.a (interface and class IDs, whole members)"
    return f"{library}.a (import stubs)"


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: exe_size.py <kestrova.map> [count]")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    sizes = defaultdict(int)
    json_bytes = 0  # in the sections of the JSON library's own functions and data, wherever used
    in_map = False
    kept = False
    pending = None
    with open(sys.argv[1], encoding="utf-8", errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                in_map = True
                continue
            if not in_map:
                continue
            if re.match(r"^\.[A-Za-z]", line):  # an output section
                kept = line.split()[0] in KEPT
                pending = None
                continue
            whole = re.match(r"^ (\.\S+|COMMON)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if whole:
                if kept:
                    size = int(whole.group(3), 16)
                    sizes[input_name(whole.group(4))] += size
                    json_bytes += size if "nlohmann" in whole.group(1) else 0
                pending = None
                continue
            alone = re.match(r"^ (\.\S+|COMMON)$", line)
            if alone:
                pending = alone.group(1)
                continue
            rest = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if pending and rest and kept:
                size = int(rest.group(2), 16)
                sizes[input_name(rest.group(3))] += size
                json_bytes += size if "nlohmann" in pending else 0
            pending = None
    total = sum(sizes.values())
    print(f"  {total:>9} bytes in the kept sections, from {len(sizes)} inputs; the largest:")
    for name, size in sorted(sizes.items(), key=lambda item: -item[1])[:count]:
        print(f"  {size:>9} bytes  {100 * size / total:4.1f} %  {name}")
    print(f"  the JSON library's functions, in whichever objects use them: {json_bytes} bytes"
          f" ({100 * json_bytes / total:.1f} %)")


if __name__ == "__main__":
    main()
