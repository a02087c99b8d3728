#!/usr/bin/env python3
"""Fails on the first header that does not compile on its own.

A batched (unity) build compiles a header after whatever its batch included
before it, which hides a missing include. Each header under src/
is compiled alone here, with the flags of the target whose folder holds it
(from the build folder's compile_commands.json), so the window views' headers
get their toolkit's flags.

    scripts/check_headers.py <build folder> [<jobs>]

Prints the header and the compiler's words, and exits 1, on the first that
fails; 0 when all compile.
"""

import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
TOP_FOLDERS = ["src"]


def flags_by_folder(build):
    """Folder (relative to ROOT) -> the compiler command without its input and output.

    Where a folder builds several targets, the one with the most include
    paths wins: they are a superset of the others'."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    build_root = os.path.realpath(build)
    found = {}
    for entry in entries:
        source = os.path.realpath(entry["file"])
        if source.startswith(build_root + "/") and "/CMakeFiles/" in source:
            folder = os.path.relpath(source.split("/CMakeFiles/")[0], build_root)
        else:
            folder = os.path.relpath(os.path.dirname(source), ROOT)
        words = shlex.split(entry["command"])
        if not words[0].endswith(("c++", "g++", "clang++")):
            continue
        kept, skip = [], False
        for word in words:
            if skip:
                skip = False
            elif word in ("-o", "-c"):
                skip = True
            elif not word.startswith(("-g", "-O")):
                kept.append(word)
        if include_count(kept) > include_count(found.get(folder, [])):
            found[folder] = kept
    return found


def include_count(words):
    return sum(1 for word in words if word.startswith(("-I", "-isystem")))


def command_for(header, flags):
    folder = os.path.dirname(header)
    while folder and folder not in flags:
        folder = os.path.dirname(folder)
    return flags.get(folder)


def compile_alone(header, command):
    # Through an including file: a header compiled as the main file would
    # warn of its own #pragma once.
    run = subprocess.run(command + ["-fsyntax-only", "-x", "c++", "-"],
                         input=f'#include "{os.path.join(ROOT, header)}"\n',
                         capture_output=True, text=True, cwd=ROOT)
    return header, run.returncode, run.stdout + run.stderr


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    flags = flags_by_folder(build)
    headers = []
    for top in TOP_FOLDERS:
        for directory, _, files in os.walk(os.path.join(ROOT, top)):
            headers += [os.path.relpath(os.path.join(directory, name), ROOT)
                        for name in files if name.endswith(".h")]
    work = []
    for header in sorted(headers):
        command = command_for(header, flags)
        if command is None:
            print(f"check_headers: no target builds the folder of {header}")
            return 1
        work.append((header, command))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        pending = [pool.submit(compile_alone, header, command) for header, command in work]
        for future in concurrent.futures.as_completed(pending):
            header, code, words = future.result()
            if code != 0:
                for other in pending:
                    other.cancel()
                print(f"check_headers: {header} does not compile on its own:\n{words}")
                return 1
    print(f"check_headers: all {len(work)} headers compile on their own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
