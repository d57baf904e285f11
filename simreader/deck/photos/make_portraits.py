#!/usr/bin/env python3
"""Writes the simulator's portrait photos: small drawn faces, one per identity document of
the deck, in the BMP layouts a reader library may produce (24-bit bottom-up, 8-bit
paletted, 32-bit top-down, and an odd width that needs row padding).

Run from anywhere; the files land beside this script. The output is deterministic."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def face(width, height, background, shirt):
    """Rows top to bottom of (r, g, b): a background, a head, two eyes and shoulders."""
    rows = []
    cx, cy = width / 2, height * 0.42
    rx, ry = width * 0.28, height * 0.26
    for y in range(height):
        row = []
        for x in range(width):
            colour = background
            if y > height * 0.75 and abs(x - cx) < width * 0.45:
                colour = shirt
            if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0:
                colour = (236, 196, 160)
                for ex in (cx - rx * 0.4, cx + rx * 0.4):
                    if (x - ex) ** 2 + (y - (cy - ry * 0.15)) ** 2 <= (width * 0.04) ** 2 + 1:
                        colour = (40, 30, 30)
            row.append(colour)
        rows.append(row)
    return rows


def header(width, height, bpp, data_size, palette_size, top_down):
    offset = 14 + 40 + palette_size
    file_header = b"BM" + struct.pack("<IHHI", offset + data_size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bpp, 0,
                       data_size, 2835, 2835, palette_size // 4, 0)
    return file_header + info


def bmp_direct(rows, bpp, top_down=False):
    height, width = len(rows), len(rows[0])
    stride = (width * bpp + 31) // 32 * 4
    data = b""
    for row in (rows if top_down else reversed(rows)):
        line = b"".join(bytes((b, g, r)) + (b"\xff" if bpp == 32 else b"") for r, g, b in row)
        data += line + b"\0" * (stride - len(line))
    return header(width, height, bpp, len(data), 0, top_down) + data


def bmp_paletted(rows):
    height, width = len(rows), len(rows[0])
    colours = sorted({c for row in rows for c in row})
    index = {c: i for i, c in enumerate(colours)}
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    stride = (width + 3) // 4 * 4
    data = b""
    for row in reversed(rows):
        line = bytes(index[c] for c in row)
        data += line + b"\0" * (stride - len(line))
    return header(width, height, 8, len(data), len(palette), False) + palette + data


def write(name, content):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(content)


write("resident.bmp", bmp_direct(face(51, 63, (250, 250, 250), (30, 60, 140)), 24))
write("hk_macao_taiwan.bmp", bmp_paletted(face(40, 50, (200, 220, 255), (120, 30, 30))))
write("foreign.bmp", bmp_direct(face(48, 60, (255, 255, 255), (20, 20, 20)), 32, top_down=True))
write("unknown.bmp", bmp_direct(face(33, 41, (230, 230, 200), (60, 120, 60)), 24))
