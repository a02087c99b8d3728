#!/usr/bin/env python3
"""Tests scripts/check_layers.py on a copy of src/: the tree as it is passes,
and each edit below, applied to the copy alone, is refused at its file.

    scripts/check_layers_test.py
"""

import os
import shutil
import subprocess
import sys
import tempfile

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(SCRIPTS, "..", "src")

# (file below src/, line added at its end): each spelling reaches a header
# its file may not include.
BAD_EDITS = [
    # The launcher reaches the engines only through the update library.
    ("Launcher/SorvoLauncher.cpp", "#include <Engines/Torrent/Torrents.h>"),
    # A "../" out of the update library, into another folder's detail.
    ("Update/Actions/Unpack/ActionUnpack.cpp", '#include "../../../Engines/Archive/detail/SevenZipInterfaces.h"'),
    # A "../" inside the library is read as the folder it names.
    ("Update/Actions/Foundation/Action.cpp", '#include "../../Activities/Activity.h"'),
    ("Update/Actions/Foundation/Action.cpp", '#include "./../../Activities/Activity.h"'),
]


def check(root):
    run = subprocess.run([sys.executable, os.path.join(SCRIPTS, "check_layers.py"), root],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return run.returncode, run.stdout


def main():
    failures = []
    with tempfile.TemporaryDirectory(prefix="check_layers_test.") as scratch:
        root = os.path.join(scratch, "src")
        shutil.copytree(SOURCES, root, ignore=shutil.ignore_patterns("*.txt", "*.map"))
        code, output = check(root)
        if code != 0:
            failures.append(f"the tree as it is was refused:\n{output}")
        for path, include in BAD_EDITS:
            with open(os.path.join(root, path), encoding="utf-8") as source:
                original = source.read()
            with open(os.path.join(root, path), "w", encoding="utf-8") as source:
                source.write(original + "\n" + include + "\n")
            code, output = check(root)
            if code != 1 or f"{path}:" not in output:
                failures.append(f"{include} in {path} passed (exit {code}):\n{output}")
            with open(os.path.join(root, path), "w", encoding="utf-8") as source:
                source.write(original)
    for failure in failures:
        print("check_layers_test: " + failure)
    if not failures:
        print(f"check_layers_test: the tree passes, {len(BAD_EDITS)} bad edits are refused")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
