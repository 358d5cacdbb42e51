"""The Model 1 scene set tv1_scene: the scene of scenes.py (the same models,
paths, camera and tile layers) through the Model 1 board's own path.

Every frame the V60 sends the TGP the camera's matrix and, object by
object, the object's own (model to world); the TGP's program answers each
with their product (model to eye), which the V60 writes into the display
list as a matrix command followed by the object command naming the model
in the polygon ROM and its colour. The display-list processor transforms
the models' triangle strips, lights them (a material per kind of object),
culls the faces turned away, sorts and clips them, and hands flat-shaded
polygons to the renderer. The board has no textures; its fog is chosen per
object, each colour held in four bands from its own to the fog colour, the
band given by the object's distance. The glass tubes are stippled.

The predicted picture takes the TGP's product in the order its program
works it out (every operation rounded to a single), then the display-list
processor's reference (m1list.py), the tile layers' (tiles.py, in the
board's direct-colour mode) and the software renderer's (raster.py).
"""
import os
import struct
import sys
from concurrent.futures import ProcessPoolExecutor
from functools import lru_cache

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "picref"))
import m1flat  # noqa: E402
import m1list  # noqa: E402
import scenes  # noqa: E402

W, H = scenes.W, scenes.H
FRAMES = scenes.FRAMES
PICTURED = scenes.PICTURED
f32, bits, from_bits = scenes.f32, scenes.bits, scenes.from_bits
mul, add = scenes.mul, scenes.add

PALETTE_RAM = 0x900000
XLAT_RAM = 0x910000
LIST_RAM = 0x600000
TILE_RAM = 0x700000
CHAR_RAM = 0x780000

FOCAL = scenes.FOCAL
ATTRIBUTES = 0x40000      # attribute address of entry 0
BANDS = 4                 # fog bands per colour
FOG_NEAR, FOG_FAR = 300.0, 900.0

# Materials by kind of object: diffuse, ambient (bytes, / 255).
MATERIALS = {"ground": (0xC0, 0x30), "ring": (0xE0, 0x28), "ball": (0xD0, 0x30),
             "tube": (0x90, 0x50)}
MATERIAL_INDEX = {name: k for k, name in enumerate(sorted(MATERIALS))}
# Object colours (RGB555 components), by the scene's colour numbers.
COLOURS = {1: (20, 17, 12), 2: (30, 20, 6), 3: (8, 24, 30), 4: (28, 10, 24), 5: (12, 30, 14),
           6: (24, 27, 30)}
FOG = (5, 7, 10)          # 5-bit fog colour


# ---------------------------------------------------------------------------
# Models: the scene's strips as the processor's triangle records.

def oriented(strip):
    """Whether the strip's corners (second, first, third) wind so that the
    processor's cross product points out of the model (its front faces are
    kept): checked on the strip's first triangle."""
    first, second = strip.start
    c, n, w, header = strip.triangles[0]
    e, f, p = second, first, c
    u = [f[k] - e[k] for k in range(3)]
    v = [p[k] - e[k] for k in range(3)]
    cross = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    return sum(cross[k] * n[k] for k in range(3)) >= 0


def model_records(name):
    """The model's polygon data: the first strip's two start corners, then
    per triangle its flags, normal and corner, and a restarting record (no
    polygon, two new corners) before each later strip."""
    strips = scenes.MODELS[name]()
    material = MATERIAL_INDEX[name]
    glass = name == "tube"
    base_flags = 2 | (1 << 10) | (material << 17)
    if glass:
        base_flags |= (1 << 13) | (1 << 14)
    out = []
    for k, s in enumerate(strips):
        first, second = s.start
        if not glass and not oriented(s):
            # The processor keeps faces by their winding: swap the rows.
            first, second = second, first
            tris = []
            seq = [first, second] + [t[0] for t in s.triangles]
            for j, t in enumerate(s.triangles):
                # Swapped start corners replace the other corner first.
                link = 1 if j % 2 == 0 else 3
                tris.append((seq[j + 2], t[1], t[2], link))
        else:
            tris = [(t[0], t[1], t[2], (t[3] >> 8) & 3) for t in s.triangles]
        if k == 0:
            out += [bits(first[0]), bits(first[1]), bits(first[2]),
                    bits(second[0]), bits(second[1]), bits(second[2])]
        else:
            # Link 0, a quadrilateral's two corners: F = A, E = B.
            out += [1, 0, 0, 0] + [bits(v) for v in first[:3]] + [bits(v) for v in second[:3]]
        for c, n, w, link in tris:
            out += [base_flags | (link << 8)] + [bits(v) for v in n] + \
                [bits(v) for v in c[:3]] + [0, 0, 0]
    out.append(0)
    return out


@lru_cache(maxsize=None)
def polygon_rom():
    """The "polygons" region (32-bit words) and each model's word address."""
    rom, placed = [], {}
    for name in sorted(scenes.MODELS):
        placed[name] = len(rom)
        rom += model_records(name)
    return rom, placed


def polygon_rom_bytes():
    rom, _ = polygon_rom()
    size = 1
    while size < len(rom):
        size *= 2
    rom = rom + [0] * (size - len(rom))
    return struct.pack("<%dI" % len(rom), *rom)


# ---------------------------------------------------------------------------
# Colours: attribute entry base + colour x BANDS + band, palette 0x1000 on.

def rgb555(rgb):
    r, g, b = rgb
    return 0x8000 | (b << 10) | (g << 5) | r


def band_colour(rgb, band):
    return tuple(c + (f - c) * band // BANDS for c, f in zip(rgb, FOG))


def attribute_index(colour, band):
    return (colour - 1) * BANDS + band


def palette():
    p = [0] * 0x2000
    for index, rgb in scenes.tile_pens().items():
        p[index] = rgb555(rgb)
    for colour, rgb in COLOURS.items():
        for band in range(BANDS):
            p[0x1000 + 1 + attribute_index(colour, band)] = rgb555(band_colour(rgb, band))
    return p


def xlat_components():
    comps = [set(), set(), set()]
    for rgb in COLOURS.values():
        for band in range(BANDS):
            for table, c in enumerate(band_colour(rgb, band)):
                comps[table].add(c)
    return comps


def xlat():
    """Per component value c of the colours, 64 shades rising to c."""
    x = [0] * 0x6000
    for table, values in enumerate(xlat_components()):
        for c in values:
            base = (c | (table << 5)) << 8
            x[base:base + 64] = [((c * (shade + 1)) >> 6) << 3 for shade in range(64)]
    return x


def attribute_words():
    """The attribute entries the list uploads: palette entry 1 + index."""
    return [1 + attribute_index(c, b) for c in sorted(COLOURS) for b in range(BANDS)]


# ---------------------------------------------------------------------------
# Matrices: the camera's and each object's, as the V60 sends them.

def camera_matrix(t):
    view, eye = scenes.camera(t)
    tr = scenes.apply(view, [-e for e in eye])
    return [view[r][c] for c in range(3) for r in range(3)] + tr


def object_matrix(k, t):
    rot, pos = scenes.object_pose(k, t)
    return [rot[r][c] for c in range(3) for r in range(3)] + list(pos)


def fog_band(k, t):
    """The band of object k at frame t, from its distance to the eye."""
    _, pos = scenes.object_pose(k, t)
    view, eye = scenes.camera(t)
    z = scenes.apply(view, [pos[i] - eye[i] for i in range(3)])[2]
    return max(0, min(BANDS - 1, int((z - FOG_NEAR) * BANDS / (FOG_FAR - FOG_NEAR))))


def frame_block(t):
    """The words the V60 reads for frame t: the camera's 12, then per
    object its 12, its attribute address and its data address."""
    _, placed = polygon_rom()
    words = [bits(v) for v in camera_matrix(t)]
    for k, (model, _, colour, _, _) in enumerate(scenes.OBJECTS):
        words += [bits(v) for v in object_matrix(k, t)]
        words += [ATTRIBUTES + attribute_index(colour, fog_band(k, t)), placed[model]]
    return words


BLOCK_WORDS = 12 + 14 * len(scenes.OBJECTS)


def tgp_product(c, o):
    """The TGP's product C x O, in the order its program works: each column
    of the rotation ((c_r a + c_3+r b) + c_6+r d), the translation as a
    point, ((c9+r + c_r x) + c_3+r y) + c_6+r z."""
    m = []
    for col in range(3):
        a, b, d = o[3 * col], o[3 * col + 1], o[3 * col + 2]
        for r in range(3):
            v = mul(c[r], a)
            v = add(mul(c[3 + r], b), v)
            v = add(mul(c[6 + r], d), v)
            m.append(v)
    return m + scenes.transform(c, o[9:12])


# ---------------------------------------------------------------------------
# The display list: its head (written once), then per object a matrix and
# an object command, then the end.

def list_head():
    dl = m1list.List()
    dl.viewport(248, 422 - 192, 0, 422 - 383, 495, 422)
    dl.focal(FOCAL / 4, FOCAL / 4)
    dl.light(0.35, 0.75, -0.55)
    dl.materials(0, [d | (a << 8) for d, a in (MATERIALS[n] for n in sorted(MATERIALS))])
    dl.attributes(ATTRIBUTES, attribute_words())
    return dl.w


def list_words(t):
    block = frame_block(t)
    fb = [from_bits(w) for w in block]
    c = fb[0:12]
    dl = m1list.List()
    dl.w = list(list_head())
    for k in range(len(scenes.OBJECTS)):
        at = 12 + 14 * k
        dl.matrix(tgp_product(c, fb[at:at + 12]))
        dl.object(block[at + 12], block[at + 13])
    return dl.words()


def scene_time(k):
    return k % FRAMES


def picture(t):
    pal, xl = palette(), xlat()
    scene_polys, overlay = m1list.run(list_words(t), pal, xl, rom=polygon_rom_bytes(),
                                      first_frame=t)[0]
    return m1flat.render(pal, xl, scene_polys, overlay, scenes.tile_ram(t), scenes.char_ram()), \
        len(scene_polys)


def _write_one(job):
    path, t = job
    pixels, _ = picture(t)
    scenes.write_ppm(path, pixels)
    return path


def write_expected(folder, name, frames=PICTURED):
    jobs = [(os.path.join(folder, "%s_f%03d.ppm" % (name, k)), scene_time(k)) for k in frames]
    with ProcessPoolExecutor(max_workers=len(jobs)) as pool:
        list(pool.map(_write_one, jobs))


# ---------------------------------------------------------------------------
# What the V60 copies before its first frame, and the tables it reads.

def copy_blocks():
    """(address, halfwords) blocks: palette, colour tables, characters,
    name tables and scroll words, the list's head."""
    blocks = []
    pal = palette()
    blocks.append((PALETTE_RAM, pal[0:64]))
    blocks.append((PALETTE_RAM + 2 * 0x1000, pal[0x1000:0x1000 + 1 + len(attribute_words())]))
    xl = xlat()
    for table, values in enumerate(xlat_components()):
        for c in sorted(values):
            base = (c | (table << 5)) << 8
            blocks.append((XLAT_RAM + 2 * base, xl[base:base + 64]))
    char = scenes.char_ram()
    for number in sorted(scenes.characters()):
        blocks.append((CHAR_RAM + number * 32,
                       list(struct.unpack("<16H", char[number * 32:number * 32 + 32]))))
    tile = scenes.tile_ram(0)
    for first, count in ((0, 48 * 64), (0x2000, 64 * 64), (0x5000, 8)):
        blocks.append((TILE_RAM + 2 * first,
                       list(struct.unpack("<%dH" % count, tile[2 * first:2 * (first + count)]))))
    blocks.append((LIST_RAM, list_head() + [0xFFFF, 0]))
    return blocks


def blocks_bytes(blocks):
    """As board1.s's copy_blocks reads them: address, halfword count, the
    halfwords padded to a word; an address of 0 ends them."""
    out = bytearray()
    for address, halves in blocks:
        out += struct.pack("<II", address, len(halves))
        out += struct.pack("<%dH" % len(halves), *halves)
        while len(out) % 4:
            out.append(0)
    out += struct.pack("<I", 0)
    return bytes(out)


def main_data():
    """The program's data at DATA_ORIGIN and its labels."""
    return scenes.pack_parts([
        ("SCENE_COPY", blocks_bytes(copy_blocks())),
        ("SCENE_STREAM", b"".join(struct.pack("<%dI" % BLOCK_WORDS, *frame_block(t))
                                  for t in range(FRAMES))),
        ("SCENE_SCROLL", scenes.scroll_bytes())])


def equates():
    return {"BLOCK_BYTES": 4 * BLOCK_WORDS, "OBJECT_COUNT": len(scenes.OBJECTS),
            "LIST_BODY_RAM": LIST_RAM + 2 * len(list_head()), "SCENE_FRAMES": FRAMES}

