#!/usr/bin/env python3
"""Lists what a views module takes from the program that loads it.

    scripts/module_imports.py <module> <output prefix>

A views module links only its own libraries (the toolkit); the program's
code it calls is bound to the program when the module is loaded, so the
program must hold and export it. Writes <prefix>.list, the program's
dynamic list: those symbols and the module's own copies of shared
definitions (typeinfo, the statics of inline functions), so that module and
program use one copy; and <prefix>.rsp, the program's linker options that
export them and make its link fail when it lacks one.
"""

import os
import re
import subprocess
import sys


def symbols(path, *options):
    """(type, name) of the dynamic symbols nm lists with the options."""
    out = subprocess.run(["nm", "-D", "--without-symbol-versions", *options, path],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2:
            yield fields[-2], fields[-1]


def direct_libraries(module):
    """Paths of the libraries the module names itself."""
    dynamic = subprocess.run(["readelf", "-d", module], check=True, capture_output=True, text=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    resolved = {}
    for line in subprocess.run(["ldd", module], check=True, capture_output=True, text=True).stdout.splitlines():
        match = re.match(r"\s*(\S+) => (\S+)", line)
        if match:
            resolved[match.group(1)] = match.group(2)
        # The dynamic loader itself, named by its path.
        match = re.match(r"\s*(/\S+) \(0x", line)
        if match:
            resolved[os.path.basename(match.group(1))] = match.group(1)
    missing = [name for name in needed if name not in resolved]
    if missing:
        sys.exit(f"{module}: libraries not found: {', '.join(missing)}")
    return [resolved[name] for name in needed]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    module, prefix = sys.argv[1], sys.argv[2]
    provided = set()
    for library in direct_libraries(module):
        provided.update(name for _, name in symbols(library, "--defined-only"))
    # Weak references (w, v) may stay unbound.
    taken = sorted({name for kind, name in symbols(module, "--undefined-only") if kind == "U"} - provided)
    # Weak (W, V) and unique (u) definitions the program may hold as well.
    shared = sorted({name for kind, name in symbols(module, "--defined-only") if kind in ("W", "V", "u")})
    with open(prefix + ".list.tmp", "w", encoding="utf-8") as out:
        out.write("{\n" + "".join(f"  {name};\n" for name in sorted(set(taken) | set(shared))) + "};\n")
    with open(prefix + ".rsp.tmp", "w", encoding="utf-8") as out:
        out.write(f"--dynamic-list={os.path.abspath(prefix)}.list\n")
        out.write("".join(f"--require-defined={name}\n" for name in taken))
    for suffix in (".list", ".rsp"):
        os.replace(prefix + suffix + ".tmp", prefix + suffix)


if __name__ == "__main__":
    main()
