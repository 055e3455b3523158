#!/usr/bin/env python3
"""Prints the folder-level include graph of the production files and checks it.

Production files are the .cc and .h files below src/ and tools/, apart from
tests (*_test.cc) and test helpers (testutil*). For every folder below src/
(src/ itself included) the graph has one node per sub-folder (and "." for the
files that lie in the folder itself) and an edge A -> B when a file below A
includes a file below B. The check fails (exit status 1, the offending
includes listed) when
  - the graph of any folder has a circle;
  - a layer of VELKO includes a layer above it (src/: platform, core,
    console, media, restore, app, bottom to top, as CMakeLists.txt links them);
  - a file of src/platform includes anything else of src/;
  - a file of tools/ includes anything but src/platform and its own tool.

    scripts/include_graph.py          the graph, then the result of the check
    scripts/include_graph.py --check  the same (the form the tests run)
"""
import os
import re
import sys
from collections import defaultdict

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAYERS = ["platform", "core", "console", "media", "restore", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def production_files():
    for root in ("src", "tools"):
        for folder, dirs, names in os.walk(os.path.join(TOP, root)):
            dirs.sort()
            for name in sorted(names):
                if not name.endswith((".cc", ".h")):
                    continue
                if name.endswith("_test.cc") or name.startswith("testutil"):
                    continue
                yield os.path.relpath(os.path.join(folder, name), TOP)


def resolve(including, target):
    """The repository path an include names, or None (a file outside it)."""
    for base in (os.path.dirname(including), "src", ""):
        path = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(TOP, path)):
            return path
    return None


def includes():
    edges = []   # (including file, included file, line number)
    for f in production_files():
        with open(os.path.join(TOP, f), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                m = INCLUDE.match(line)
                if m:
                    target = resolve(f, m.group(1))
                    if target and target != f:
                        edges.append((f, target, number))
    return edges


def child_of(folder, path):
    """The node of `path` in the graph of `folder`, or None when it lies outside."""
    prefix = folder + "/"
    if not path.startswith(prefix):
        return None
    rest = path[len(prefix):]
    return rest.split("/", 1)[0] if "/" in rest else "."


def circles(graph):
    """The strongly connected components of more than one node (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main():
    edges = includes()
    problems = []

    folders = sorted({os.path.dirname(f) for f, _, _ in edges} |
                     {os.path.dirname(t) for _, t, _ in edges})
    levels = set()
    for d in folders:
        while d.startswith("src"):
            levels.add(d)
            d = os.path.dirname(d)
    for level in sorted(levels):
        graph = defaultdict(set)
        why = defaultdict(list)
        for f, t, n in edges:
            a, b = child_of(level, f), child_of(level, t)
            if a is None or b is None or a == b:
                continue
            graph[a].add(b)
            why[(a, b)].append(f"{f}:{n} includes {t}")
        if not graph:
            continue
        print(f"{level}/")
        for a in sorted(graph):
            print(f"  {a} -> {' '.join(sorted(graph[a]))}")
        for component in circles(graph):
            lines = []
            for a in component:
                for b in component:
                    w = why.get((a, b), [])
                    if w:
                        more = f" (and {len(w) - 1} more)" if len(w) > 1 else ""
                        lines.append(f"{a} -> {b}: {w[0]}{more}")
            problems.append(f"circle in {level}/ between {', '.join(component)}:\n    " +
                            "\n    ".join(lines))

    for f, t, n in edges:
        fl, tl = child_of("src", f), child_of("src", t)
        if fl in LAYERS and tl in LAYERS and LAYERS.index(tl) > LAYERS.index(fl):
            problems.append(f"{f}:{n} includes {t}: src/{fl} reaches up to src/{tl}")
        if fl == "platform" and not t.startswith("src/platform/"):
            problems.append(f"{f}:{n} includes {t}: src/platform includes only src/platform")
        if f.startswith("tools/"):
            tool = "/".join(f.split("/")[:2]) + "/"
            if not (t.startswith("src/platform/") or t.startswith(tool)):
                problems.append(f"{f}:{n} includes {t}: a tool includes only src/platform")

    if problems:
        print("\ninclude graph: FAILED")
        for p in problems:
            print("  " + p)
        return 1
    print("\ninclude graph: no circle, no layer reaching up")
    return 0


if __name__ == "__main__":
    sys.exit(main())
