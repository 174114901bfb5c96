#!/usr/bin/env python3
"""Checks the host's and the runner's rooms against the layering they promise.

Two checks, either or both:

  --sources ROOT   Every `#include "DIR/file.h"` between the rooms follows the allowed
                   edges below: a room includes its own headers and those of the rooms
                   beneath it, never one above it or beside it.
  OBJECT...        No call cycle between files: the object files' symbols (nm) make a graph,
                   file A -> file B when A uses a symbol B defines, and no two files reach
                   each other. Inline functions and template instances (weak symbols) are
                   defined wherever they are used and make no edge.

Exit status 0 when both hold, 1 with a list of what breaks them.
"""

import argparse
import os
import re
import subprocess
import sys
from collections import defaultdict

# Each room and the rooms it may include, by the folder prefix its includes use. The
# host's rooms live in host/src, the runner's in tools/, mission design in mission/, and
# mission analysis (many flights, on many processes) in tools/analysis.
ROOMS = {
    "files": set(),
    "physics": set(),
    "world": {"files", "physics"},
    "piloting": {"files", "physics", "world"},
    "api": {"files", "physics", "world", "piloting"},
    "runner": {"files", "physics", "world", "piloting"},
    "mission": {"files", "physics", "world", "runner"},
    "record": {"files", "physics", "world", "runner"},
    "view": {"files", "physics", "world", "runner", "record"},
    "analysis": {"files", "physics", "world", "runner", "record", "mission"},
}
# Where each room's sources are, relative to the project's root.
ROOM_DIRS = {
    "files": "host/src/files",
    "physics": "host/src/physics",
    "world": "host/src/world",
    "piloting": "host/src/piloting",
    "api": "host/src/api",
    "runner": "tools/runner",
    "record": "tools/record",
    "view": "tools/view",
    "mission": "mission",
    "analysis": "tools/analysis",
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def check_sources(root):
    faults = []
    for room, rel in ROOM_DIRS.items():
        folder = os.path.join(root, rel)
        if not os.path.isdir(folder):
            continue
        for dirpath, _, names in os.walk(folder):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or "/" not in m.group(1):
                            continue
                        target = m.group(1).split("/", 1)[0]
                        if target not in ROOMS or target == room:
                            continue
                        if target not in ROOMS[room]:
                            faults.append(f"{os.path.relpath(path, root)}:{number}: {room}/ includes "
                                          f"{m.group(1)}, a room it may not use")
    return faults


def symbols(obj):
    out = subprocess.run(["nm", "--defined-only", "-P", obj], capture_output=True, text=True, check=True).stdout
    defined = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[1] in "TDBRG" + "S":
            defined.add(parts[0])
    out = subprocess.run(["nm", "--undefined-only", "-P", obj], capture_output=True, text=True, check=True).stdout
    used = {line.split()[0] for line in out.splitlines() if line.split()}
    return defined, used


def strongly_connected(graph):
    """Tarjan's algorithm; the components of more than one file."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                found.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def short(obj):
    """An object file's name as its source's: .../physics/gravity.cpp.o -> physics/gravity.cpp."""
    name = obj[:-2] if obj.endswith(".o") else obj
    parts = name.replace("\\", "/").split("/")
    return "/".join(parts[-2:])


def check_objects(objects):
    owner = {}
    uses = {}
    for obj in objects:
        defined, used = symbols(obj)
        for s in defined:
            owner[s] = obj
        uses[obj] = used
    graph = defaultdict(set)
    why = {}
    for obj, used in uses.items():
        graph[obj]
        for s in used:
            target = owner.get(s)
            if target is not None and target != obj:
                graph[obj].add(target)
                why.setdefault((obj, target), s)
    faults = []
    for comp in strongly_connected(graph):
        members = set(comp)
        lines = [f"call cycle between {', '.join(short(c) for c in comp)}:"]
        for a in comp:
            for b in sorted(graph[a] & members):
                sym = subprocess.run(["c++filt", why[(a, b)]], capture_output=True, text=True).stdout.strip()
                lines.append(f"  {short(a)} -> {short(b)} ({sym})")
        faults.append("\n".join(lines))
    return faults


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--sources", metavar="ROOT", help="the project's root, whose includes are checked")
    p.add_argument("objects", nargs="*", help="object files whose calls are checked")
    a = p.parse_args()
    faults = []
    if a.sources:
        faults += check_sources(a.sources)
    # CMake hands a target's objects over as one argument, separated by semicolons.
    objects = [o for arg in a.objects for o in arg.split(";") if o]
    if objects:
        faults += check_objects(objects)
    for f in faults:
        print(f)
    if not faults:
        print(f"the rooms' includes and the calls between {len(objects)} object files are in order")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
