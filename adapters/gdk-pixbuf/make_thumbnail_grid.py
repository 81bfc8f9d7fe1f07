#!/usr/bin/python3
"""The picture of the README's gdk-pixbuf section: every sample as gdk-pixbuf-thumbnailer makes
its thumbnail through the loader of a build tree, laid out as a file manager shows them.

Usage: make_thumbnail_grid.py BUILD_DIR OUT.png
(remade with: adapters/gdk-pixbuf/make_thumbnail_grid.py build/release docs/gdk-pixbuf-thumbnails.png)
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

SIZE = 96                   # thumbnail size asked for
COLUMNS = 5
CELL_W, CELL_H = 150, 134
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../samples")


def loader_environment(build):
    """The environment of the build tree's pixbuf-env.sh: its loader cache and MIME database."""
    env = dict(os.environ)
    with open(os.path.join(build, "adapters/gdk-pixbuf/pixbuf-env.sh")) as script:
        for line in script:
            if line.startswith("export "):
                name, _, value = line[len("export "):].strip().partition("=")
                env[name] = value
    return env


def main():
    build, out = sys.argv[1], sys.argv[2]
    env = loader_environment(build)
    names = sorted(n for n in os.listdir(SAMPLES) if n.lower().endswith((".pcx", ".dcx", ".ami")))
    rows = (len(names) + COLUMNS - 1) // COLUMNS
    sheet = Image.new("RGB", (COLUMNS * CELL_W, rows * CELL_H), (246, 245, 244))
    draw = ImageDraw.Draw(sheet)
    try:
        font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 11)
    except OSError:
        font = ImageFont.load_default()
    with tempfile.TemporaryDirectory() as work:
        for i, name in enumerate(names):
            thumb = os.path.join(work, name + ".png")
            subprocess.run(["gdk-pixbuf-thumbnailer", "-s", str(SIZE), os.path.join(SAMPLES, name), thumb],
                           check=True, env=env)
            picture = Image.open(thumb).convert("RGBA")
            x0, y0 = (i % COLUMNS) * CELL_W, (i // COLUMNS) * CELL_H
            px = x0 + (CELL_W - picture.width) // 2
            py = y0 + 8 + (SIZE - picture.height) // 2
            draw.rectangle([px - 1, py - 1, px + picture.width, py + picture.height], outline=(190, 190, 190))
            sheet.paste(picture, (px, py), picture)
            width = draw.textlength(name, font=font)
            draw.text((x0 + (CELL_W - width) / 2, y0 + SIZE + 16), name, fill=(40, 40, 40), font=font)
    sheet.save(out, optimize=True)
    print("%s: %d thumbnails" % (out, len(names)))


if __name__ == "__main__":
    main()
