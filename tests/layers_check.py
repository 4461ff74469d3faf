#!/usr/bin/env python3
"""Checks that the sources keep their layers: each folder of src/ includes only the folders below
it and itself, an include names its folder from src/, and no include goes round through the parts
(a part is a header and its source together, so that a cycle through a source file counts).
Usage: layers_check.py SRC_DIR. Prints each include that breaks a rule and exits with 1."""

import os
import re
import sys

# The folders of src/, lowest first: a folder may include only those before it, and itself.
LAYERS = ["base", "compute", "sample", "rows", "naming", "copy", "files", "records", "output", "run", "app"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def read_includes(src):
    """The includes of every file of src, as (file, included) with paths from src, and the
    problems of where files lie."""
    includes, problems = [], []
    for entry in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, entry)):
            problems.append(f"src/{entry}: lies in no folder of a layer")
        elif entry not in LAYERS:
            problems.append(f"src/{entry}/: is no folder of LAYERS in layers_check.py")
        else:
            for name in sorted(os.listdir(os.path.join(src, entry))):
                path = f"{entry}/{name}"
                with open(os.path.join(src, path), encoding="utf-8") as file:
                    includes += [(path, included) for included in INCLUDE.findall(file.read())]
    return includes, problems


def part(path):
    """The part a file belongs to: its folder and its name without the extension."""
    return os.path.splitext(path)[0]


def cycles(edges):
    """The strongly connected components of more than one part (Tarjan's algorithm)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(edges.get(node, ())):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.add(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(component)

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def main():
    src = sys.argv[1]
    includes, problems = read_includes(src)
    edges = {}
    for path, included in includes:
        if not os.path.isfile(os.path.join(src, included)):
            problems.append(f'src/{path}: #include "{included}" names no file by its folder')
            continue
        folder, target = path.split("/")[0], included.split("/")[0]
        if LAYERS.index(target) > LAYERS.index(folder):
            problems.append(f'src/{path}: #include "{included}" goes up from {folder} to {target}')
        if part(path) != part(included):
            edges.setdefault(part(path), set()).add(part(included))
    for component in cycles(edges):
        for path, included in includes:
            inside = part(path) in component and part(included) in component
            if inside and part(path) != part(included):
                problems.append(f'src/{path}: #include "{included}" goes round through the parts '
                                + ", ".join(sorted(component)))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
