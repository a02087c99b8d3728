#!/usr/bin/env python3
"""Writes the PNG pictures of a Windows icon file as an icon theme's files.

    IcoImages.py <file.ico> <theme folder> <icon name>

makes <theme folder>/<w>x<h>/apps/<icon name>.png for every picture of the
icon. The programs' icons hold PNG pictures only; any other kind is refused
rather than installed as something the desktop cannot read.
"""
import os
import struct
import sys

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def main(ico, theme, name):
    with open(ico, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1 or count == 0:
        sys.exit(f"{ico}: not an icon file")
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        picture = data[offset:offset + size]
        if len(picture) != size or not picture.startswith(PNG_MAGIC):
            sys.exit(f"{ico}: picture {i} is not a PNG picture")
        folder = os.path.join(theme, f"{width or 256}x{height or 256}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".png"), "wb") as out:
            out.write(picture)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
