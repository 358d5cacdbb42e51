#!/usr/bin/env python3
"""Content hashes of seeded textures, computed from the hardware-naming rules
alone (not from the C++ code). Prints the golden table the texture identity
test holds; run it again after changing a seed."""

M64 = (1 << 64) - 1


def model2_texel(i):
    # The seed both sides use: texel k of a texture, row-major.
    return ((i * 7) ^ (i >> 5) ^ (i >> 9)) & 15


def model2_hash(width, height, texels):
    prime = 0x100000001B3
    h = ((0xCBF29CE484222325 ^ ((width << 16) | height)) * prime) & M64
    for k in range(0, len(texels) - 1, 2):
        h = ((h ^ (texels[k] | (texels[k + 1] << 4))) * prime) & M64
    return h


def model3_texel(row, col):
    return (((row * 2048 + col) * 2654435761) & 0xFFFFFFFF) >> 16


def model3_hash(page, x, y, width, height, fmt):
    k = 0x9E3779B97F4A7C15
    h = ((0xCBF29CE484222325 ^ ((fmt << 32) | (width << 16) | height)) * k) & M64
    h ^= h >> 29
    for i in range(height):
        row = ((y + i) & 1023) + page * 1024
        first = min(2048 - x, width)
        texels = [model3_texel(row, x + j) for j in range(first)]
        texels += [model3_texel(row, j) for j in range(width - first)]
        n = 0
        while n + 4 <= len(texels):
            four = texels[n] | texels[n + 1] << 16 | texels[n + 2] << 32 | texels[n + 3] << 48
            h ^= four
            h = (h * k) & M64
            h ^= h >> 29
            n += 4
        for t in texels[n:]:
            h = ((h ^ t) * k) & M64
            h ^= h >> 29
    return h


def main():
    for w, h in [(32, 32), (64, 32), (32, 1024), (1024, 1024)]:
        texels = [model2_texel(i) for i in range(w * h)]
        print("model2 %dx%d 0x%016x" % (w, h, model2_hash(w, h, texels)))
    # An odd texel count leaves the last one out.
    print("model2 odd3 0x%016x" % model2_hash(1, 3, [1, 2, 3]))
    for region in [(0, 0, 0, 32, 32, 0), (1, 2040, 1000, 16, 30, 7), (0, 5, 7, 3, 2, 11)]:
        print("model3 %s 0x%016x" % (region, model3_hash(*region)))


if __name__ == "__main__":
    main()
