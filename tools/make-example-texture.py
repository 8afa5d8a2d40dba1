#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Makes examples/crate.png, the texture examples/box.ase names: a 64x64
# crate face (planks, a frame and a diagonal brace) in plain RGB, so that
# the example's scene export carries its texture.  Deterministic: the same
# bytes on every run (zlib at level 9, no time or text chunks).
#   tools/make-example-texture.py examples/crate.png
import struct
import sys
import zlib

SIZE = 64


def colour(x, y):
    frame = x < 6 or y < 6 or x >= SIZE - 6 or y >= SIZE - 6
    brace = abs(x - y) < 5
    if frame or brace:
        base = (150, 96, 46)
    else:
        base = (196, 140, 76)
        if y % 16 == 0:  # the gaps between the planks
            base = (110, 70, 34)
    grain = ((x * 7 + y * 13) % 11) - 5  # a little grain, the same everywhere
    return tuple(max(0, min(255, c + grain)) for c in base)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


rows = b"".join(b"\0" + bytes(c for x in range(SIZE) for c in colour(x, y)) for y in range(SIZE))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
with open(sys.argv[1], "wb") as out:
    out.write(png)
