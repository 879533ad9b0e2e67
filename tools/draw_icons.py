#!/usr/bin/env python3
"""Draws the application icon, a yellow-green spiral on a transparent background, at every size the
build needs, and writes the icon files under assets/icons/. Standard library only.

    python3 tools/draw_icons.py [output folder]
"""
import math
import os
import struct
import sys
import zlib

COLOUR = (154, 205, 50)  # yellow-green


def spiral(size):
    """RGBA bytes of a size x size picture: an Archimedean spiral stroke, anti-aliased by supersampling."""
    turns = 2.75
    samples = 4
    centre = (size - 1) / 2.0
    outer = size * 0.46
    width = max(size * 0.085, 1.2)
    pixels = bytearray(size * size * 4)
    growth = outer / (2 * math.pi * turns)
    for y in range(size):
        for x in range(size):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    px = x + (sx + 0.5) / samples - 0.5 - centre
                    py = y + (sy + 0.5) / samples - 0.5 - centre
                    r = math.hypot(px, py)
                    theta = math.atan2(py, px) % (2 * math.pi)
                    best = None
                    # the stroke's nearest pass at this angle
                    for k in range(int(turns) + 2):
                        t = theta + 2 * math.pi * k
                        if t > 2 * math.pi * turns:
                            break
                        d = abs(r - growth * t)
                        best = d if best is None else min(best, d)
                    if best is not None and best <= width / 2:
                        hits += 1
            alpha = round(255 * hits / (samples * samples))
            i = (y * size + x) * 4
            if alpha:
                pixels[i:i + 4] = bytes((*COLOUR, alpha))
    return bytes(pixels)


def png(size, rgba):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')


def ico(images):
    """An ICO file whose entries are PNG-compressed, in the order given."""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b''
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def icns(entries):
    body = b''.join(kind + struct.pack('>I', len(data) + 8) + data for kind, data in entries)
    return b'icns' + struct.pack('>I', len(body) + 8) + body


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'assets', 'icons')
    os.makedirs(folder, exist_ok=True)
    pictures = {size: spiral(size) for size in (16, 24, 32, 48, 64, 128, 256, 512)}
    pngs = {size: png(size, rgba) for size, rgba in pictures.items()}
    files = {
        '32x32.png': pngs[32],
        '32x32.rgba': pictures[32],  # the compiled-in window and tray picture
        '128x128.png': pngs[128],
        '128x128@2x.png': pngs[256],
        'icon.ico': ico([(s, pngs[s]) for s in (32, 16, 24, 48, 64, 256)]),
        'icon.icns': icns([(b'ic07', pngs[128]), (b'ic08', pngs[256]), (b'ic09', pngs[512])]),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
