#!/usr/bin/env python3
"""Draws the application icon (quorvelline.ico): a database cylinder squeezed by two arrows.

Run from this folder: python3 make_icon.py. Pure Python, no imaging library."""
import struct

SIZES = (16, 24, 32, 48, 64)
SAMPLES = 4  # per axis, for smooth edges


def colour_at(x, y):
    """RGBA of the unit-square point (x, y), y downwards; None where transparent."""
    cx, rx, ry = 0.5, 0.30, 0.09
    top, bottom = 0.24, 0.80
    # Arrows left and right, pointing at the cylinder.
    for side in (-1, 1):
        ax = 0.5 + side * 0.47   # arrow tail end
        tip = 0.5 + side * 0.33  # arrow tip
        dx = (x - tip) * side    # >0 towards the tail
        head = 0 <= dx <= 0.09 and abs(y - 0.52) <= dx * 1.6
        shaft = 0.09 <= dx <= abs(ax - tip) and abs(y - 0.52) <= 0.05
        if head or shaft:
            return (236, 140, 30, 255)
    inside_body = abs(x - cx) <= rx and top <= y <= bottom
    in_top = ((x - cx) / rx) ** 2 + ((y - top) / ry) ** 2 <= 1
    in_bottom = ((x - cx) / rx) ** 2 + ((y - bottom) / ry) ** 2 <= 1
    if in_top:
        return (150, 200, 245, 255)
    if inside_body or in_bottom:
        # Shade across the body; two bands mark the stacked records.
        shade = 1.0 - 0.45 * abs(x - cx) / rx
        u = (x - cx) / rx
        for band in (0.43, 0.62):
            # The front edge of a disc at this height.
            if abs(y - band - ry * max(0.0, 1 - u * u) ** 0.5) <= 0.012:
                return (20, 60, 120, 255)
        return (int(30 + 40 * shade), int(90 + 70 * shade), int(160 + 80 * shade), 255)
    return None


def render(size):
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size,
                                  (py + (sy + 0.5) / SAMPLES) / size)
                    if c:
                        for i in range(3):
                            acc[i] += c[i] * c[3]
                        acc[3] += c[3]
            n = SAMPLES * SAMPLES
            alpha = acc[3] // n
            if acc[3]:
                row.append((acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], alpha))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def dib(size, pixels):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b''.join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = b''
    for row in reversed(pixels):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colour + mask


def main():
    images = [dib(s, render(s)) for s in SIZES]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(SIZES, images):
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open('quorvelline.ico', 'wb') as f:
        f.write(out + b''.join(images))


if __name__ == '__main__':
    main()
