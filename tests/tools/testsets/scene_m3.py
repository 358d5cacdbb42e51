"""The Model 3 scene set (tv3_scene): a scene a game would draw on the
Real3D, played by the script player (ppc/tv3_r3d.s) and predicted by the
board model (real3d.py) and the reference rasteriser.

The models sit in VROM, as a game's do: a ground grid, a torus, a ball and
a glass lattice, 10,000 triangles a frame over eleven instances. Frame 1
sets up the tile layers, uploads four textures with their mip levels
(ARGB1555, ARGB4444, 8-bit and 4-bit texels), writes the viewport (sun,
ambient, fog), the node tree and the level-of-detail table, and sends the
sound board the MIDI message its program answers with a tone. Every frame
after it moves each instance on its seeded path (a translation node and a
turn about the vertical in the matrix table) and scrolls both tile layers, the lower one
with a sheared band in its row-scroll table; the 600 frames loop.

Frames are counted from reset: frame 1 is the setup, frame n > 1 shows
phase n - 2 of the loop."""
import array
import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "picref"))
import m3scene  # noqa: E402
import r3d_script  # noqa: E402
from m3scene import MODEL, Poly, model_xyz  # noqa: E402
from r3d_script import bswap, header, texels  # noqa: E402

NAME = "tv3_scene"
STEP = 0x21
SEED = 6603
FRAMES = 600
PICTURED = (100, 300, 599)
VRAM, TILEGEN = r3d_script.VRAM, r3d_script.TILEGEN
HIGH, LOW = 0x8C000000, 0x8E000000
SOUND_PORT = 0xF0080000

# Culling RAM high: the node tree from ROOT, the matrix table, the LOD table.
ROOT, MATRICES, LOD_TABLE = 0x100, 0x2000, 0x8000
# VROM: the models from word 0x100000 on (addresses with bits 20-23 set).
VROM_MODELS = 0x100000

# Textures: (x, y, size code, format) in page 0; each uploaded with its
# mip levels.
TEXTURES = {"ground": (0, 0, 2, 0), "torus": (128, 0, 1, 7), "ball": (192, 0, 1, 5), "glass": (256, 0, 1, 2)}
LOD_FACTOR = 256 * 16384


def texture_of(name):
    x, y, code, fmt = TEXTURES[name]
    return (x // 32, y // 32, code, code, fmt, 0), 32 << code


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def unit(v):
    n = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) or 1.0
    return (v[0] / n, v[1] / n, v[2] / n)


def surface(nu, nv, point, uv_of, outward, **kw):
    """Triangles of a (u, v) grid: point(u, v) -> (x, y, z), corners wound
    to face `outward(centre)`; each lit with its face normal."""
    polys = []
    for j in range(nv):
        for i in range(nu):
            quad = [(i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)]
            for tri in ((quad[0], quad[1], quad[2]), (quad[0], quad[2], quad[3])):
                ps = [point(u / nu, v / nv) for u, v in tri]
                n = cross(sub(ps[1], ps[0]), sub(ps[2], ps[0]))
                c = tuple(sum(p[k] for p in ps) / 3 for k in range(3))
                want = outward(c)
                if n[0] * want[0] + n[1] * want[1] + n[2] * want[2] < 0:
                    tri, ps, n = (tri[0], tri[2], tri[1]), [ps[0], ps[2], ps[1]], (-n[0], -n[1], -n[2])
                corners = [p + ((0, 0, 0), uv_of(u / nu, v / nv)) for p, (u, v) in zip(ps, tri)]
                polys.append(Poly(corners, normal=model_xyz(unit(n)), lit=True, uv_scale_one=True,
                                  np=LOD_FACTOR, **kw))
    return polys


def ground():
    tex, n = texture_of("ground")
    return surface(36, 32, lambda u, v: (-18.0 + 36.0 * u, 0.0, -36.0 * v), lambda u, v: (int(n * u), int(n * v)),
                   lambda c: (0.0, 1.0, 0.0), colour=0xFFFFFF, texture=tex, fog=31)


def torus():
    tex, n = texture_of("torus")
    big, small = 1.2, 0.45

    def point(u, v):
        a, b = 2 * math.pi * u, 2 * math.pi * v
        r = big + small * math.cos(b)
        return (r * math.cos(a), small * math.sin(b), r * math.sin(a))

    def outward(c):
        r = math.hypot(c[0], c[2]) or 1.0
        return (c[0] - big * c[0] / r, c[1], c[2] - big * c[2] / r)
    return surface(24, 20, point, lambda u, v: (int(n * u), int(n * v)), outward, colour=0xFFFFFF, texture=tex,
                   fog=31)


def ball():
    tex, n = texture_of("ball")

    def point(u, v):
        a, b = 2 * math.pi * u, math.pi * (v - 0.5)
        return (math.cos(b) * math.cos(a), math.sin(b), math.cos(b) * math.sin(a))
    return surface(24, 20, point, lambda u, v: (int(n * u), int(n * v)), lambda c: c, colour=0xFFE0C0, texture=tex,
                   fog=31)


def glass():
    """A curved glass sheet, seen from both sides, half transparent."""
    tex, n = texture_of("glass")
    return surface(16, 10, lambda u, v: (-2.0 + 4.0 * u, -1.2 + 2.4 * v, 0.6 * math.sin(math.pi * u)),
                   lambda u, v: (int(n * u), int(n * v)), lambda c: (0.0, 0.0, 1.0), colour=0x80C0FF, texture=tex,
                   translucent=True, alpha=14, double=True, fog=31)


MODELS = (("ground", ground), ("torus", torus), ("ball", ball), ("glass", glass))
# The instances: model, the centre of its path, its swing and its speeds.
INSTANCES = ["ground"] + ["torus"] * 5 + ["ball"] * 3 + ["glass"] * 2


def vrom_region():
    """The VROM region's words and each model's address."""
    sc = m3scene.Scene(vrom=array.array("I", bytes(4 * VROM_MODELS)))
    at, where = VROM_MODELS, {}
    for name, make in MODELS:
        where[name] = at
        at = sc.model("vrom", at, make())
        at = (at + 0xFF) & ~0xFF
    return sc.vrom, where


def triangles():
    counts = {name: len(make()) for name, make in MODELS}
    return sum(counts[m] for m in INSTANCES)


def paths():
    """Per instance a function of the phase: (position, rotation rows), in
    view terms."""
    rng = random.Random(SEED)
    out = []
    for k, model in enumerate(INSTANCES):
        if model == "ground":
            out.append(lambda t: ((0.0, -2.5, -2.0), None))
            continue
        cx, cy, cz = rng.uniform(-5, 5), rng.uniform(-1.0, 2.0), rng.uniform(-16, -7)
        ax, ay, az = rng.uniform(1, 3), rng.uniform(0.3, 1.0), rng.uniform(1, 4)
        # Whole turns per 600 frames, so the loop closes.
        fx, fy, fz, spin = (rng.randint(1, 3) for _ in range(4))

        def path(t, c=(cx, cy, cz), a=(ax, ay, az), f=(fx, fy, fz), spin=spin):
            w = 2 * math.pi * t / FRAMES
            pos = (c[0] + a[0] * math.sin(f[0] * w), c[1] + a[1] * math.sin(f[1] * w + 1.0),
                   c[2] + a[2] * math.cos(f[2] * w))
            return pos, rotation(spin * w)
        out.append(path)
    return out


def rotation(angle):
    """The four changing words of a turn by `angle` about the vertical (the
    model's z): rows 0 and 1, columns 0 and 1."""
    c, s = math.cos(angle), math.sin(angle)
    return (c, -s, s, c)


def node_at(k):
    """The instance's translation node and its rotation node."""
    return ROOT + 0x20 * k, ROOT + 0x20 * k + 0x10


def scene_memories(where):
    sc = m3scene.Scene(high=LOD_TABLE)
    sc.viewport(0, root=node_at(0)[0], lod=LOD_TABLE, matrices=MATRICES, sun=(0.4, 0.8, 0.45), intensity=0.7,
                ambient=0x38, fog=0x8898B0, fog_density=0.012, fog_start=0, fog_ambient=0xFF)
    mats = [((0.0, 0.0, 0.0), ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)))]
    for k, model in enumerate(INSTANCES):
        a, b = node_at(k)
        sibling = node_at(k + 1)[0] if k + 1 < len(INSTANCES) else 0
        sc.node(a, child=b, translate=(0.0, 0.0, -10.0), sibling=sibling)
        sc.node(b, child=MODEL | where[model], matrix=k + 1)
        mats.append(((0.0, 0.0, 0.0), ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))))
    sc.matrices(MATRICES, mats)
    high = {}
    for at, n in [(ROOT, 0x20 * len(INSTANCES)), (MATRICES, 12 * len(mats)), (LOD_TABLE, 1024)]:
        for i in range(at, at + n):
            high[i] = sc.high[i]
    low = {i: sc.low[i] for i in range(38)}
    return high, low


# Tile layers: layer 0 (under the 3D, row scroll) a sky of bands, layer 3
# (over it, row scroll) a sparse banner strip whose colour 0 is clear.
def tile_layers():
    tg = m3scene.Tilegen()
    # A 4-bit name entry e below 16 takes the pattern at tile 2e and
    # palette block 0, whose colour 0 is clear.
    for t in range(4):
        tg.tile4(2 * t, [[1 + t * 3 + ((x + y + t) // 3) % 3 for x in range(8)] for y in range(8)])
    tg.tile4(8, [[0 if (x + y) % 8 else 13 + (y % 3) for x in range(8)] for y in range(8)])
    tg.tile4(10, [[0] * 8 for _ in range(8)])
    tg.colour(0, 0, 0, 0, clear=True)
    for i in range(1, 16):
        tg.colour(i, 4 + i, 8 + i, 16 + i // 2)
    tg.names(0, lambda r, c: ((r // 4 + c) % 4, (r // 4 + c + 1) % 4))
    tg.names(3, lambda r, c: (4 if 40 <= r < 44 and c % 3 else 5, 4 if 40 <= r < 44 else 5))
    tg.layer(0, table=True, y=0, surface=0)
    tg.layer(3, table=True, y=0, surface=1)
    words = {}
    for i in list(range(8 * 11)) + list(range(0x40000, 0x40010)):
        words[i] = tg.get(i)
    for layer in (0, 3):
        for i in range(0x800):
            words[0x3E000 + 0x800 * layer + i] = tg.get(0x3E000 + 0x800 * layer + i)
    return words, {0x20: tg.regs[0x20 // 4], 0x60: tg.regs[0x60 // 4], 0x6C: tg.regs[0x6C // 4]}


# Layer 0's band of lines 160-223 (32 table words, two lines each) shears
# on top of the whole table's scroll: line 160 + j scrolls by a + j. Its
# values stay below 256, so the words the PowerPC stores (the table's 16-bit
# pairs byte-swapped) step by one constant.
BAND, BAND_WORDS = 160, 32


def scroll_fills(layer, phase):
    """(first word, count, stored value, step) of the row-scroll fills a
    phase writes: the whole table at the layer's speed, then layer 0's band."""
    table = 0x3D800 + 0x100 * layer
    base = (phase * (1 if layer == 0 else 3)) & 0x3FF
    out = [(table, m3scene.LINES // 2, bswap(base << 16 | base), 0)]
    if layer == 0:
        a = (2 * phase) % 128
        out.append((table + BAND // 2, BAND_WORDS, (a + 1) << 24 | a << 8, 2 << 24 | 2 << 8))
    return out


def setup(s, where):
    s.add("W32", TILEGEN + 8, bswap(r3d_script.FLIP_LINE))
    words, regs = tile_layers()
    for i, w in sorted(words.items()):
        if i >= 0x3E000:
            continue
        s.store(VRAM + 4 * i, w)
    # The name tables: whole runs of equal words as fills.
    names = sorted((i, w) for i, w in words.items() if i >= 0x3E000)
    k = 0
    while k < len(names):
        j = k
        while j + 1 < len(names) and names[j + 1][1] == names[k][1] and names[j + 1][0] == names[j][0] + 1:
            j += 1
        s.add("FILL", VRAM + 4 * names[k][0], 4, j - k + 1, bswap(names[k][1]), 1, 0)
        k = j + 1
    s.add("FILL", VRAM + 4 * 0x3DC00, 4, m3scene.LINES, bswap(0xFFFF0000), 1, 0)
    for r, v in sorted(regs.items()):
        s.store(TILEGEN + r, v)
    # Textures with their mip levels: two seeded, two ramps.
    for name, (x, y, code, _) in sorted(TEXTURES.items()):
        h = header(x=x, y=y, wl=code, hl=code, kind=0)
        n = texels(h)
        s.store(0x94000000, 8 * (2 + n) - 4)
        s.store(0x94000000, h)
        if name in ("torus", "glass"):
            s.fill(0x94000000, 0, n)
        else:
            s.add("FILL", 0x94000000, 0, n, 0x10421042, 1, 0x00210843)
    s.store(0x88000000, 0)
    high, low = scene_memories(where)
    for base, mem in ((HIGH, high), (LOW, low)):
        for i, w in sorted(mem.items()):
            s.store(base + 4 * i, w)
    # The sound board's MIDI message: its program answers with its tone.
    for b in (0x90, 0x40, 0x7F):
        s.add("W8", SOUND_PORT, b)


def phase_ops(s, phase, moves):
    for k, move in enumerate(moves):
        pos, rows = move(phase)
        a, _ = node_at(k)
        for i, v in enumerate(model_xyz(pos)):
            s.store(HIGH + 4 * (a + 4 + i), m3scene.fbits(v))
        if rows is not None:
            at = MATRICES + 12 * (k + 1) + 3
            for i, v in zip((0, 1, 3, 4), rows):
                s.store(HIGH + 4 * (at + i), m3scene.fbits(v))
    for layer in (0, 3):
        for at, count, value, step in scroll_fills(layer, phase):
            s.add("FILL", VRAM + 4 * at, 4, count, value, 1, step)


def script():
    """The set's script (r3d_script.Script) and its VROM region."""
    vrom, where = vrom_region()
    s = r3d_script.Script(NAME, STEP, SEED, len(vrom))
    setup(s, where)
    moves = paths()
    s.frame()
    top = len(s.ops)
    for phase in range(FRAMES):
        phase_ops(s, phase, moves)
        s.flip()
        s.frame()
    s.add("LOOP", top)
    return s, vrom


_BUILT = {}


def built():
    """(script text, VROM region words), made once."""
    if not _BUILT:
        s, vrom = script()
        _BUILT["text"], _BUILT["ops"], _BUILT["vrom"] = s.end(), s.ops, vrom
    return _BUILT


def table_source():
    return r3d_script.table_source(STEP, built()["ops"])


def vrom_bytes():
    return built()["vrom"].tobytes()


def write_expected(folder):
    """expected/tv3_scene_fNNN.ppm and .mask.pgm for the pictured frames
    (needs numpy: run as a program by a Python that has it)."""
    import m3_expected
    wanted = {f: (os.path.join(folder, "%s_f%03d.ppm" % (NAME, f)),
                  os.path.join(folder, "%s_f%03d.mask.pgm" % (NAME, f))) for f in PICTURED}
    m3_expected.write_pictures(r3d_script.parse(built()["text"]), wanted, built()["vrom"])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("scene_m3.py EXPECTED_FOLDER: writes the set's expected pictures")
    write_expected(sys.argv[1])
