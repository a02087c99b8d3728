#!/usr/bin/env python3
"""Fails when an include in src/ points up or sideways.

The libraries form layers, each using only the ones below it. Inside a
library the folders form layers too: no two of them may include each other,
directly or around a longer circle, and a few pairs are ordered by name. A
"detail" folder is the inside of the folder that holds it and counts as that
folder.

Every spelling of an include is read as the compiler finds it: "..." first
beside the including file, then from src/ as <...> is; a "../" may not leave
the including file's library.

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
# library: {library below it that it reaches only through the one between}
THROUGH = {"Launcher": {"Engines": "Update"}}

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def folder_of(path):
    parts = os.path.dirname(path).split("/")
    while parts and parts[-1] == "detail":
        parts.pop()
    return "/".join(parts)


def detail_holder(included):
    """The folder holding the detail folder an included header lies in, or None."""
    parts = os.path.dirname(included).split("/")
    if "detail" not in parts:
        return None
    return "/".join(parts[: parts.index("detail")])


def is_under(folder, top):
    return folder == top or folder.startswith(top + "/")


def allowed_libraries(library):
    if library in SIDE_LIBRARIES:
        return SIDE_LIBRARIES[library]
    return set(LIBRARIES[: LIBRARIES.index(library) + 1])


def resolve(root, path, quoted, written):
    """The path below root that an include names, as the compiler finds it."""
    beside = os.path.join(os.path.dirname(path), written)
    if quoted and (written.split("/")[0] in (".", "..") or os.path.isfile(os.path.join(root, beside))):
        return os.path.normpath(beside)
    return os.path.normpath(written)


def read_includes(root):
    """(file, line number, included path as written, included path below root)
    for every include of our own under root; the second path may leave root
    ("../...") when the include does."""
    known = set(LIBRARIES) | set(SIDE_LIBRARIES)
    for directory, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(directory, name), root)
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted = match.group(1) is not None
                    written = match.group(1) if quoted else match.group(2)
                    included = resolve(root, path, quoted, written)
                    if ".." in written.split("/") or included.split("/")[0] in known:
                        yield path, number, written, included


def folder_cycles(edges):
    """Groups of more than one folder that reach each other through includes."""
    reach = {}
    for start in edges:
        seen, todo = set(), [start]
        while todo:
            for target in edges.get(todo.pop(), ()):
                if target not in seen:
                    seen.add(target)
                    todo.append(target)
        reach[start] = seen
    groups = []
    for folder in sorted(edges):
        group = sorted({folder} | {other for other in reach[folder] if folder in reach.get(other, ())})
        if len(group) > 1 and group not in groups:
            groups.append(group)
    return groups


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    problems = []
    edges = {}  # folder -> {included folder -> first include}
    for path, number, written, included in read_includes(root):
        library, target_library = path.split("/")[0], included.split("/")[0]
        where = f"{path}:{number}: {written}"
        if ".." in written.split("/") and target_library != library:
            problems.append(f"{where}: a \"../\" may not leave {library}")
            continue
        if target_library not in allowed_libraries(library):
            problems.append(f"{where}: {library} may not include {target_library}")
            continue
        if target_library in THROUGH.get(library, {}):
            problems.append(f"{where}: {library} reaches {target_library} through {THROUGH[library][target_library]}")
            continue
        holder = detail_holder(included)
        if holder is not None and os.path.dirname(path) not in (holder, holder + "/detail"):
            problems.append(f"{where}: a detail header is for {holder} alone")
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
