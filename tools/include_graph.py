#!/usr/bin/env python3
"""Print the include cycles between the files of one folder.

A file and its header (x.h, x.cpp) count as one node "x". An edge a -> b
means a.h or a.cpp includes b.h. Only files directly in the folders given
count (not their subfolders, unless named too); includes are taken as
written, relative to the repository root ("table/freeze.h") or to the
including file's folder ("freeze.h"). Nodes are named relative to the first
folder ("main_window", "forms/about_form").

    tools/include_graph.py table              # pairs and longer cycles
    tools/include_graph.py core --edges       # also every edge inside the folder
    tools/include_graph.py shell shell/forms  # two folders as one graph
    tools/include_graph.py shell shell/forms --join 'main_window=main_window_*,process_menus'
                                              # files that implement one class as one node

The exit status is 1 when the folder has a cycle, 0 when it has none.
"""

import argparse
import fnmatch
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def read_graph(root, folders):
    """Returns {node: {included node: [file that includes it, ...]}}."""
    base = folders[0]
    entries = []  # (repository path of the file, node)
    for folder in folders:
        path = os.path.join(root, folder)
        for f in sorted(os.listdir(path)):
            if f.endswith(SOURCE_EXT) and os.path.isfile(os.path.join(path, f)):
                entries.append((folder + "/" + f, os.path.splitext(folder + "/" + f)[0]))

    def name(repo_stem):
        rel = os.path.relpath(repo_stem, base)
        return repo_stem if rel.startswith("..") else rel

    headers = {stem for f, stem in entries if f.endswith((".h", ".hpp"))}
    graph = {name(stem): {} for f, stem in entries}
    for f, stem in entries:
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as fh:
            text = strip_comments(fh.read())
        for inc in INCLUDE.findall(text):
            other = os.path.splitext(inc)[0]
            if other not in headers:
                other = os.path.normpath(os.path.join(os.path.dirname(f), other))
            if other == stem or other not in headers:
                continue
            graph[name(stem)].setdefault(name(other), []).append(os.path.basename(f))
    return graph


def join_nodes(graph, target, patterns):
    """The nodes matching any pattern merged into target."""
    merged = {n for n in graph if n == target or any(fnmatch.fnmatch(n, p) for p in patterns)}
    rename = lambda n: target if n in merged else n
    out = {}
    for a, edges in graph.items():
        node = out.setdefault(rename(a), {})
        for b, files in edges.items():
            if rename(b) != rename(a):
                node.setdefault(rename(b), []).extend(files)
    return out


def strong_components(graph):
    """Tarjan's algorithm, iterative. Components of more than one node."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, it = work[-1]
            advanced = False
            for nxt in it:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph[nxt]))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                comp = []
                while True:
                    n = stack.pop()
                    on_stack.discard(n)
                    comp.append(n)
                    if n == node:
                        break
                if len(comp) > 1:
                    out.append(sorted(comp))
    return sorted(out, key=lambda c: (-len(c), c))


def shortest_cycle_through(graph, comp, start):
    """A shortest cycle start -> ... -> start inside comp (breadth first)."""
    members = set(comp)
    prev = {start: None}
    queue = [start]
    while queue:
        nxt_queue = []
        for node in queue:
            for nxt in sorted(graph[node]):
                if nxt not in members:
                    continue
                if nxt == start:
                    path = [node]
                    while prev[path[-1]] is not None:
                        path.append(prev[path[-1]])
                    return list(reversed(path)) + [start]
                if nxt not in prev:
                    prev[nxt] = node
                    nxt_queue.append(nxt)
        queue = nxt_queue
    return None


def describe_edge(graph, a, b):
    return "%s -> %s (%s)" % (a, b, ", ".join(sorted(set(graph[a][b]))))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("folders", nargs="+", help="folders relative to the repository root, e.g. table")
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                    help="repository root (default: this script's repository)")
    ap.add_argument("--edges", action="store_true", help="also print every edge in the folder")
    ap.add_argument("--join", action="append", default=[], metavar="NODE=PATTERN,...",
                    help="count the nodes matching the patterns (fnmatch) as NODE")
    args = ap.parse_args()

    folders = [f.strip("/") for f in args.folders]
    folder = " ".join(folders)
    graph = read_graph(args.root, folders)
    for spec in args.join:
        target, _, patterns = spec.partition("=")
        graph = join_nodes(graph, target, patterns.split(","))

    if args.edges:
        print("edges in %s:" % folder)
        for a in sorted(graph):
            for b in sorted(graph[a]):
                print("  " + describe_edge(graph, a, b))

    pairs = sorted((a, b) for a in graph for b in graph[a] if a < b and a in graph[b])
    comps = strong_components(graph)

    print("%s: %d nodes, %d edges, %d two-way pairs, %d cycle groups"
          % (folder, len(graph), sum(len(v) for v in graph.values()), len(pairs), len(comps)))
    for a, b in pairs:
        print("  pair: %s <-> %s" % (a, b))
        print("        " + describe_edge(graph, a, b))
        print("        " + describe_edge(graph, b, a))
    for comp in comps:
        print("  cycle group of %d: %s" % (len(comp), " ".join(comp)))
        seen = set()
        for node in comp:
            cyc = shortest_cycle_through(graph, comp, node)
            if cyc and len(cyc) > 3:
                key = frozenset(zip(cyc, cyc[1:]))
                if key in seen:
                    continue
                seen.add(key)
                print("    cycle: " + " -> ".join(cyc))
    return 1 if comps else 0


if __name__ == "__main__":
    sys.exit(main())
