#!/usr/bin/env python3
"""Fails when an include in src/ points up or sideways.

The libraries form layers, each using only the ones below it. Inside a
library the folders form layers too: no two of them may include each other,
directly or around a longer circle, and a few pairs are ordered by name. A
"detail" folder is the inside of the folder that holds it and counts as that
folder.

    scripts/check_layers.py [<source root>]

Prints every offending include as file:line and exits 1 if there is one.
"""

import os
import re
import sys

# Bottom first; a library may include itself and those before it.
LIBRARIES = ["Platform", "Base", "Content", "Stats", "Engines", "Update", "Launcher"]
# Libraries beside the stack, with what each may include.
SIDE_LIBRARIES = {"Tray": {"Platform", "Base", "Content", "Tray"}}
# (lower, upper): nothing in or under lower includes upper or what is under it.
ORDERED_FOLDERS = [("Update/Actions", "Update/Activities")]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    parts = os.path.dirname(path).split("/")
    while parts and parts[-1] == "detail":
        parts.pop()
    return "/".join(parts)


def is_under(folder, top):
    return folder == top or folder.startswith(top + "/")


def allowed_libraries(library):
    if library in SIDE_LIBRARIES:
        return SIDE_LIBRARIES[library]
    return set(LIBRARIES[: LIBRARIES.index(library) + 1])


def read_includes(root):
    """(file, line number, included path) for every own include under root."""
    known = set(LIBRARIES) | set(SIDE_LIBRARIES)
    for directory, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(directory, name), root)
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if match and match.group(1).split("/")[0] in known:
                        yield path, number, match.group(1)


def folder_cycles(edges):
    """The strongly connected folder groups of more than one folder."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(start):
        # Tarjan's algorithm without recursion.
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = len(index)
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(edges.get(successor, ())))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return groups


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    problems = []
    edges = {}  # folder -> {included folder -> first include}
    for path, number, included in read_includes(root):
        library, target_library = path.split("/")[0], included.split("/")[0]
        where = f"{path}:{number}: {included}"
        if target_library not in allowed_libraries(library):
            problems.append(f"{where}: {library} may not include {target_library}")
            continue
        source, target = folder_of(path), folder_of(included)
        for lower, upper in ORDERED_FOLDERS:
            if is_under(source, lower) and is_under(target, upper):
                problems.append(f"{where}: {lower} sits below {upper}")
        if library == target_library and source != target:
            edges.setdefault(source, {}).setdefault(target, where)
    for group in folder_cycles({folder: set(targets) for folder, targets in edges.items()}):
        problems.append("folders that include each other: " + ", ".join(group))
        members = set(group)
        for folder in group:
            for target, where in sorted(edges.get(folder, {}).items()):
                if target in members:
                    problems.append(f"  {where}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
