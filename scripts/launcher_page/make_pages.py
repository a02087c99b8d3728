#!/usr/bin/env python3
"""Writes the launcher page of every language of the localisation table
(<out>/sorvo/html/localized/<folder>/launcher.htm and font.css) from
launcher.htm.in and the texts of texts.py. The build runs it and embeds what
it writes beside resources/.

    make_pages.py <out>        the pages, below <out>
    make_pages.py --badges     the two logo badges, into resources/ (commit them)
"""
import html
import os
import re
import struct
import sys
import zlib
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from texts import TEXTS  # noqa: E402

# The languages whose script the shared font does not cover use the
# fallbacks of the styles.
NO_MAIN_FONT = {'el', 'ja', 'ko'}
FONT_CSS = """@font-face { font-family: MainFont; src: url("../../../../global/html/fonts/mainfont.ttf"); }
@font-face { font-family: MainFont; font-weight: bold; src: url("../../../../global/html/fonts/mainfont-bold.ttf"); }
"""


def languages():
    table = ET.parse(os.path.join(ROOT, 'resources/global/data/localized/launcher_res.xml'))
    for item in table.getroot().find('resources'):
        lang = item.findtext('lang')
        page = item.findtext('html')
        yield lang, page.split('/')[0]


def write_badge(path, width, height, top, bottom, border):
    """A small badge for the logo overlay: a vertical gradient inside a
    one-pixel border with rounded corners, as an RGBA PNG."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        t = y / max(1, height - 1)
        fill = [round(top[i] + (bottom[i] - top[i]) * t) for i in range(3)]
        for x in range(width):
            corner = (x in (0, width - 1)) and (y in (0, height - 1))
            edge = x in (0, width - 1) or y in (0, height - 1)
            if corner:
                row += bytes([0, 0, 0, 0])
            elif edge:
                row += bytes(border) + b'\xff'
            else:
                row += bytes(fill) + b'\xff'
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


def write_badges():
    images = os.path.join(ROOT, 'resources/sorvo/html/common/images')
    write_badge(os.path.join(images, 'logo_overlay_hd.png'), 34, 18, (255, 226, 140), (200, 136, 30), (90, 60, 10))
    write_badge(os.path.join(images, 'logo_overlay_sd.png'), 34, 18, (210, 222, 240), (120, 140, 170), (40, 50, 70))


def write_pages(out_root):
    template = open(os.path.join(HERE, 'launcher.htm.in'), encoding='utf-8').read()
    english = TEXTS['en']
    for lang, folder in languages():
        # A page with an English text among its own is a page half translated.
        texts = TEXTS.get(lang, {})
        missing = sorted(set(english) - set(texts))
        if missing:
            sys.exit(f'make_pages.py: the page texts of "{lang}" lack {", ".join(missing)}')
        out = os.path.join(out_root, 'sorvo/html/localized', folder)
        os.makedirs(out, exist_ok=True)
        # A language's own style fixes stay in resources/ beside its page.
        override = os.path.exists(os.path.join(ROOT, 'resources/sorvo/html/localized', folder, 'override.css'))

        def fill(match):
            key = match.group(1)
            if key == 'LANG_TAG':
                return lang.replace('_', '-')
            if key == 'OVERRIDE':
                return '<link rel="stylesheet" href="override.css">\n' if override else ''
            return html.escape(texts[key], quote=True)

        page = re.sub(r'\{\{([A-Z_]+)\}\}', fill, template)
        with open(os.path.join(out, 'launcher.htm'), 'w', encoding='utf-8', newline='\n') as f:
            f.write(page)
        with open(os.path.join(out, 'font.css'), 'w', encoding='utf-8', newline='\n') as f:
            f.write('/* No page font for this language: the fallbacks of the styles apply. */\n'
                    if lang in NO_MAIN_FONT else FONT_CSS)


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if sys.argv[1] == '--badges':
        write_badges()
    else:
        write_pages(sys.argv[1])
