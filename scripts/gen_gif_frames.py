#!/usr/bin/env python3
"""Generates export/gif_frames.cpp: the four GIF89a images that frame each picture
of the preset gallery page.

    top.gif     94 x 2   125 bytes
    left.gif     3 x 88  155 bytes
    right.gif    3 x 88  154 bytes
    bottom.gif  94 x 5   224 bytes

Each file is a plain GIF89a: header, logical screen descriptor with a 16-colour
global palette, one image descriptor, LZW data in one sub-block, trailer. The frames
have fixed byte sizes, so the shading carries a small deterministic grain (a 32-bit
xorshift, one seed per frame) and the generator walks the seeds from 1 upward until
the LZW stream has the length that gives the wanted size.

Usage: scripts/gen_gif_frames.py [OUTPUT]   (default: export/gif_frames.cpp beside
this script's folder). Running it again reproduces the committed file byte for byte.
"""
import os
import sys

# A soft grey-blue ramp: index 0 is the page's white, 15 the darkest edge.
PALETTE = [
    (255, 255, 255), (244, 246, 250), (233, 237, 244), (222, 228, 238),
    (211, 219, 232), (200, 210, 226), (189, 200, 219), (176, 189, 211),
    (163, 177, 202), (150, 165, 193), (137, 152, 183), (122, 138, 171),
    (107, 123, 158), (92, 108, 144), (76, 92, 128), (60, 74, 108),
]

FRAMES = [
    # name, width, height, wanted size, one pixel in `grain` nudged a step
    ("top", 94, 2, 125, 10),
    ("left", 3, 88, 155, 8),
    ("right", 3, 88, 154, 8),
    ("bottom", 94, 5, 224, 10),
]


def xorshift32(state):
    state ^= (state << 13) & 0xFFFFFFFF
    state ^= state >> 17
    state ^= (state << 5) & 0xFFFFFFFF
    return state & 0xFFFFFFFF


def shade(name, width, height, seed, grain):
    """Palette indices, row by row: a light bevel around the picture, a shadow below."""
    state = seed * 2654435761 & 0xFFFFFFFF or 1
    pixels = []
    for y in range(height):
        for x in range(width):
            if name == "top":
                base = 9 if y == 0 else 5            # outer edge, then a lighter inner line
            elif name == "left":
                base = (10, 6, 3)[x]
            elif name == "right":
                base = (3, 7, 11)[x]
            else:  # bottom: inner line, edge, then a shadow fading into the page
                base = (5, 11, 8, 4, 2)[y]
                if x < 3 or x >= width - 3:
                    base = max(1, base - 2)          # the shadow's corners are softer
            state = xorshift32(state)
            roll = (state >> 8) % grain
            if roll == 0:
                base = min(15, base + 1)
            elif roll == 1:
                base = max(0, base - 1)
            pixels.append(base)
    return pixels


def lzw_encode(pixels, min_code_size):
    """Variable-width LZW as GIF stores it: clear code first, LSB-first bit packing."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bitbuf = 0
    bitcount = 0

    def emit(code, width):
        nonlocal bitbuf, bitcount
        bitbuf |= code << bitcount
        bitcount += width
        while bitcount >= 8:
            out.append(bitbuf & 0xFF)
            bitbuf >>= 8
            bitcount -= 8

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    prefix = (pixels[0],)
    for p in pixels[1:]:
        candidate = prefix + (p,)
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            # The decoder widens one code later than it adds the entry.
            if next_code - 1 == (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = reset()
        prefix = (p,)
    emit(table[prefix], width)
    emit(end, width)
    if bitcount:
        out.append(bitbuf & 0xFF)
    return bytes(out)


def gif_bytes(width, height, pixels):
    min_code_size = 4  # 16 colours
    data = lzw_encode(pixels, min_code_size)
    out = bytearray(b"GIF89a")
    out += width.to_bytes(2, "little") + height.to_bytes(2, "little")
    out += bytes([0xF3, 0, 0])  # global table of 2^(3+1) = 16 colours, 4 bits of colour resolution
    for rgb in PALETTE:
        out += bytes(rgb)
    out += b"\x2C" + (0).to_bytes(2, "little") * 2
    out += width.to_bytes(2, "little") + height.to_bytes(2, "little") + b"\x00"
    out.append(min_code_size)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00\x3B"
    return bytes(out)


def make_frame(name, width, height, wanted, grain):
    for seed in range(1, 100000):
        data = gif_bytes(width, height, shade(name, width, height, seed, grain))
        if len(data) == wanted:
            return seed, data
    raise SystemExit(f"no seed gives {name}.gif {wanted} bytes")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "export", "gif_frames.cpp")
    lines = [
        "// gif_frames.cpp - the four frame images of the gallery page.",
        "// Generated by scripts/gen_gif_frames.py; do not edit, run the script instead.",
        "#include \"export/gif_frames.h\"",
        "",
        "namespace {",
    ]
    entries = []
    for name, width, height, wanted, grain in FRAMES:
        seed, data = make_frame(name, width, height, wanted, grain)
        lines.append(f"// {name}.gif {width} x {height}, grain seed {seed}")
        lines.append(f"const uint8_t k_{name}[{len(data)}] = {{")
        for i in range(0, len(data), 16):
            lines.append("    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ",")
        lines.append("};")
        entries.append(f"    {{\"{name}.gif\", {width}, {height}, k_{name}, sizeof k_{name}}},")
    lines.append("} // namespace")
    lines.append("")
    lines.append("const GifFrame kGifFrames[kGifFrameCount] = {")
    lines.extend(entries)
    lines.append("};")
    with open(target, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
