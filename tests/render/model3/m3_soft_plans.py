"""Frame plans made up for the software rasteriser's checks, written as
render_probe --save-plan files (P.m3p), so that render_probe draws them with
the rasteriser and m3raster.py predicts them from the drawing rules.

Each case is a function returning a Plan; `CASES` maps its name to it and to
how its picture is compared: "exact" (every pixel identical: flat colours,
exact arithmetic) or "rule" (mask pixels identical, every channel within 1
level).

Vertices are given in target pixels: with the "screen" projection a vertex
(X, Y, w) lands on pixel position (X, Y) of its viewport with clip w = w and
clip z = NEAR, so its depth is NEAR / w (larger is nearer).
"""
import math
import random
import struct
import zlib

import numpy as np

import m3raster

NEAR = 0.001


def identity():
    return [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]


def screen_projection(z_scale=0.0, near=NEAR):
    """clip = (x, y, near + z_scale * view z, -view z)."""
    return [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, z_scale, -1.0, 0, 0, near, 0]


# The Real3D texel formats: shift, mask, scale, divide, alpha invert.
BY31, BY15 = 1.0 / 31.0, 1.0 / 15.0
FORMATS = [
    ((10, 5, 0, 15), (31, 31, 31, 1), (BY31, BY31, BY31, 1.0), 0, 1),
    ((0, 0, 0, 4), (15,) * 4, (BY15,) * 4, 0, 0),
    ((4, 4, 4, 0), (15,) * 4, (BY15,) * 4, 0, 0),
    ((8, 8, 8, 12), (15,) * 4, (BY15,) * 4, 0, 0),
    ((12, 12, 12, 8), (15,) * 4, (BY15,) * 4, 0, 0),
    ((0, 0, 0, 0), (255,) * 4, (255.0,) * 4, 1, 1),
    ((8, 8, 8, 8), (255,) * 4, (255.0,) * 4, 1, 1),
    ((12, 8, 4, 0), (15,) * 4, (BY15,) * 4, 0, 0),
    ((0, 0, 0, 0), (15,) * 4, (15.0,) * 4, 1, 1),
    ((4, 4, 4, 4), (15,) * 4, (15.0,) * 4, 1, 1),
    ((8, 8, 8, 8), (15,) * 4, (15.0,) * 4, 1, 1),
    ((12, 12, 12, 12), (15,) * 4, (15.0,) * 4, 1, 1),
]


class Plan:
    def __init__(self, width=496, height=384, serial=1):
        self.serial = serial
        self.width, self.height = width, height
        self.no_3d = 0
        self.display = [0, 0, width, height]
        self.layers = [([0, 0, width, height], 496.0 / 512.0, 0.0, 1.0)] * 2
        self.fogs, self.groups, self.draws, self.uniforms, self.models, self.rects = [], [], [], [], [], []
        self.vertices = []  # the per-frame pool
        self.texture = np.zeros((2048, 2048), np.uint16)
        self.surfaces = [np.zeros(512 * 384, np.uint32), np.zeros(512 * 384, np.uint32)]
        self.model()
        self.rect()

    def uniform(self, **fields):
        u = np.zeros(1, m3raster.UNIFORM_DTYPE)[0]
        u["projMat"] = screen_projection()
        u["lighting"] = [0, 0, 1, 0, 0.5, 0.5, 0, 0]
        u["baseTexInfo"] = [0, 0, 64, 64]
        u["fragCoordYTransform"] = [-1.0, float(self.height)]
        u["spotEllipse"] = [0, 0, 1, 1]
        u["hardwareStep"] = 0x20
        u["texShift"], u["texMask"], u["texScale"] = FORMATS[7][:3]
        u["cota"] = 1.0
        for k, v in fields.items():
            if k == "format":
                shift, mask, scale, divide, invert = FORMATS[v] if isinstance(v, int) else v
                u["baseTexType"] = v if isinstance(v, int) else 7
                u["texShift"], u["texMask"], u["texScale"] = shift, mask, scale
                u["texDivide"], u["texAlphaInvert"] = divide, invert
            else:
                u[k] = v
        self.uniforms.append(u.tobytes())
        return len(self.uniforms) - 1

    def model(self, matrix=None, scale=1.0, alpha=1.0, translator=0):
        self.models.append(struct.pack("<18fII", *(matrix or identity()), scale, alpha, translator, 0))
        return len(self.models) - 1

    def rect(self, viewport=None, scissor=None):
        viewport = viewport or [0, 0, self.width, self.height]
        scissor = scissor if scissor is not None else viewport
        self.rects.append(struct.pack("<8i", *viewport, *scissor))
        return len(self.rects) - 1

    def vertex(self, x, y, w, colour=(255, 255, 255, 255), uv=(0.0, 0.0), normal=(0.0, 0.0, 1.0), shade=0.0,
               face=(0.0, 0.0, 1.0), np_=1.0, rect=0, z=None):
        """A vertex at target pixel (x, y) of viewport `rect`, clip w = w."""
        vx, vy, vw, vh = struct.unpack_from("<4i", self.rects[rect])
        hx, hy = max(vw, 0) / 2.0, max(vh, 0) / 2.0
        xv = (x - vx - hx) / hx * w
        yv = (vy + hy - y) / hy * w
        return struct.pack("<4f3f2ff3f4Bf", xv, yv, -w if z is None else z, 1.0, *normal, *uv, shade, *face,
                           *colour, np_)

    def variant(self, uniform):
        """The pipeline a draw of uniform record `uniform` takes, as the frame
        builder gives it: bits 0-6 textured, micro texture, texture alpha,
        alpha test, lit, specular, replaced."""
        u = np.frombuffer(self.uniforms[uniform], m3raster.UNIFORM_DTYPE)[0]
        flags = ("b_textureEnabled", "b_microTexture", "b_textureAlpha", "b_alphaTest", "b_lightEnabled",
                 "b_specularEnabled")
        return sum(1 << k for k, name in enumerate(flags) if u[name]) | (64 if u["replaceInfo"] else 0)

    def draw(self, uniform, vertices, model=0, rect=0, fill=0, mask=0, first=None, count=None):
        at = len(self.vertices)
        self.vertices.extend(vertices)
        first = at if first is None else first
        count = len(vertices) if count is None else count
        self.draws.append(struct.pack("<6I4B", uniform, self.variant(uniform), model, rect, first, count, 1, fill,
                                      mask, 0))
        return len(self.draws) - 1

    def group(self, opaque, t1=(0, 0), t2=(0, 0), los=0, read=(0, 0), priority=0):
        self.groups.append(struct.pack("<IB3x6IB3x2i", priority, 0, *opaque, *t1, *t2, los, *read))

    def one_group(self, opaque_draws, t1_draws=0, t2_draws=0, **kw):
        """A group over the draws made so far: the opaque ones, then t1, then t2."""
        n = len(self.draws)
        o = n - opaque_draws - t1_draws - t2_draws
        self.group((o, o + opaque_draws), (o + opaque_draws, o + opaque_draws + t1_draws),
                   (n - t2_draws, n), **kw)

    def bytes(self):
        def section(tag, data):
            return tag + struct.pack("<I", len(data)) + data

        head = struct.pack("<QQIIBBBB4i4iI", self.serial, 1, self.width, self.height, self.no_3d, 0, 0, 0,
                           *self.display, 0, 0, self.width, self.height, 512)
        layers = b"".join(struct.pack("<4i3f", *r, s, c0, c1) for r, s, c0, c1 in self.layers)
        body = (b"TVM3PLN1" + section(b"HEAD", head) + section(b"LAYR", layers) +
                section(b"FOGS", b"".join(self.fogs)) + section(b"GRPS", b"".join(self.groups)) +
                section(b"DRAW", b"".join(self.draws)) + section(b"UNIF", b"".join(self.uniforms)) +
                section(b"MODL", b"".join(self.models)) + section(b"RECT", b"".join(self.rects)) +
                section(b"VCAC", b"") + section(b"VFRM", b"".join(self.vertices)) +
                section(b"TEXR", self.texture.astype("<u2").tobytes()) +
                section(b"SRF0", self.surfaces[0].astype("<u4").tobytes()) +
                section(b"SRF1", self.surfaces[1].astype("<u4").tobytes()))
        return zlib.compress(body, 1)


def flat(rng):
    return (rng.randrange(40, 256), rng.randrange(40, 256), rng.randrange(40, 256), 255)


def grid(rng, lo, hi):
    """A coordinate on a 1/16-pixel grid."""
    return rng.randrange(int(lo * 16), int(hi * 16)) / 16.0


# ---------------------------------------------------------------------------
# Coverage


def flat_triangles(p, seed, count, reach):
    """`count` triangles of one colour and depth each, corners on the
    1/16-pixel grid within `reach` pixels of a point anywhere on the target."""
    rng = random.Random(seed)
    u = p.uniform()
    vs = []
    for _ in range(count):
        c, w = flat(rng), 1.0 + rng.randrange(0, 16) / 4.0
        x, y = grid(rng, -10, p.width + 10), grid(rng, -10, p.height + 10)
        vs += [p.vertex(x + grid(rng, -reach, reach), y + grid(rng, -reach, reach), w, c) for _ in range(3)]
    p.draw(u, vs)
    p.one_group(1)
    return p


def random_triangles():
    return flat_triangles(Plan(160, 120), 55, 300, 30)


def fan():
    """64 triangles round one centre, each its own colour."""
    rng = random.Random(64)
    p = Plan(96, 96)
    u = p.uniform()
    vs = []
    cx, cy = 47.3, 48.6
    for k in range(64):
        a0, a1 = 2 * math.pi * k / 64, 2 * math.pi * (k + 1) / 64
        c = flat(rng)
        vs += [p.vertex(cx, cy, 1.0, c), p.vertex(cx + 40 * math.cos(a0), cy + 40 * math.sin(a0), 1.0, c),
               p.vertex(cx + 40 * math.cos(a1), cy + 40 * math.sin(a1), 1.0, c)]
    p.draw(u, vs)
    p.one_group(1)
    return p


def shared_edges():
    """Cells of 5 pixels split along alternating diagonals, and a fan of 16
    triangles, every corner on a pixel centre: horizontal, vertical and
    diagonal edges run through pixel centres, each owned by one side."""
    rng = random.Random(5)
    p = Plan(80, 48)
    u = p.uniform()
    vs = []
    for cy in range(8):
        for cx in range(10):
            x0, y0, x1, y1 = 1.5 + 5 * cx, 1.5 + 5 * cy, 6.5 + 5 * cx, 6.5 + 5 * cy
            a, b = flat(rng), flat(rng)
            if (cx + cy) % 2:
                vs += [p.vertex(x0, y0, 1.0, a), p.vertex(x1, y0, 1.0, a), p.vertex(x1, y1, 1.0, a),
                       p.vertex(x0, y0, 1.0, b), p.vertex(x1, y1, 1.0, b), p.vertex(x0, y1, 1.0, b)]
            else:
                vs += [p.vertex(x1, y0, 1.0, a), p.vertex(x0, y1, 1.0, a), p.vertex(x0, y0, 1.0, a),
                       p.vertex(x1, y0, 1.0, b), p.vertex(x1, y1, 1.0, b), p.vertex(x0, y1, 1.0, b)]
    rim = [(8, 0), (8, 4), (8, 8), (4, 8), (0, 8), (-4, 8), (-8, 8), (-8, 4), (-8, 0), (-8, -4), (-8, -8),
           (-4, -8), (0, -8), (4, -8), (8, -8), (8, -4)]
    for k in range(16):
        c = flat(rng)
        (ax, ay), (bx, by) = rim[k], rim[(k + 1) % 16]
        vs += [p.vertex(66.5, 24.5, 1.0, c), p.vertex(66.5 + ax, 24.5 + ay, 1.0, c),
               p.vertex(66.5 + bx, 24.5 + by, 1.0, c)]
    p.draw(u, vs)
    p.one_group(1)
    return p


def clips():
    """Triangles cut at z = 0 and at z = w, and one reaching 5000 pixels
    left of its viewport's centre; colours vary across them."""
    p = Plan(200, 150)
    u = p.uniform(projMat=screen_projection(z_scale=0.5, near=1.0))
    # clip z = 1 - 0.5 w: below 0 past w = 2, above w below w = 2/3.
    red, green, blue = (255, 40, 40, 255), (40, 255, 40, 255), (40, 40, 255, 255)
    vs = [p.vertex(20, 20, 0.4, red), p.vertex(180, 40, 3.0, green), p.vertex(60, 130, 1.0, blue),
          p.vertex(100 - 5000, 75, 1.0, red), p.vertex(190, 60, 1.2, green), p.vertex(190, 140, 1.2, blue)]
    p.draw(u, vs)
    p.one_group(1)
    return p


def equal_depths():
    """Opaque draws at equal depth: the later wins; translucent ones: the
    earlier."""
    p = Plan(64, 64)
    uo = p.uniform()
    ut = p.uniform(colourLayer=1)
    tri = lambda dx, c: [p.vertex(4 + dx, 4, 1.0, c), p.vertex(40 + dx, 8, 1.0, c), p.vertex(8 + dx, 40, 1.0, c)]  # noqa
    p.draw(uo, tri(0, (255, 0, 0, 255)))
    p.draw(uo, tri(6, (0, 255, 0, 255)))
    p.draw(ut, tri(14, (0, 0, 255, 128)))
    p.draw(ut, tri(20, (255, 255, 0, 128)))
    p.one_group(2, 2)
    return p


def stencil_count():
    """Fill-mask draws reach a pixel once a group, counting it where their
    depth test fails; the second group starts from a clear stencil."""
    p = Plan(64, 64)
    u = p.uniform()
    tri = lambda dx, w, c: [p.vertex(4 + dx, 4, w, c), p.vertex(44 + dx, 8, w, c), p.vertex(8 + dx, 44, w, c)]  # noqa
    p.draw(u, tri(0, 1.0, (200, 0, 0, 255)))
    p.draw(u, tri(8, 2.0, (0, 200, 0, 255)), fill=1)  # behind the first: counted, not drawn
    p.draw(u, tri(12, 0.5, (0, 0, 200, 255)), fill=1, mask=1)  # reaches only where the count is 0
    p.one_group(3)
    p.draw(u, tri(16, 0.5, (200, 200, 0, 255)), fill=1)
    p.one_group(1)
    return p


def scissors_and_caps():
    """A draw whose scissor has width 0; a scissor cutting a triangle; a
    vertex range running past the end of its pool."""
    p = Plan(64, 64)
    u = p.uniform()
    empty = p.rect([0, 0, 64, 64], [10, 10, 0, 30])
    cut = p.rect([0, 0, 64, 64], [20, 12, 30, 25])
    tri = lambda c, r: [p.vertex(2, 2, 1.0, c, rect=r), p.vertex(60, 6, 1.0, c, rect=r), p.vertex(6, 60, 1.0, c, rect=r)]  # noqa
    p.draw(u, tri((250, 0, 0, 255), empty), rect=empty)
    p.draw(u, tri((0, 250, 0, 255), cut), rect=cut)
    # Runs 7 vertices past the pool: only its first whole triangle is drawn.
    vs = [p.vertex(30, 40, 0.5, (0, 0, 250, 255)), p.vertex(62, 40, 0.5, (0, 0, 250, 255)),
          p.vertex(30, 62, 0.5, (0, 0, 250, 255)), p.vertex(40, 30, 0.5, (250, 250, 250, 255)),
          p.vertex(62, 62, 0.5, (250, 250, 250, 255))]
    p.draw(u, vs, count=12)
    p.one_group(3)
    return p


def short_band():
    """A target whose height is not a multiple of 8."""
    return flat_triangles(Plan(50, 37), 3, 20, 25)


# ---------------------------------------------------------------------------
# Shading


def noise_texture(p, seed):
    rng = np.random.default_rng(seed)
    p.texture[:, :] = rng.integers(0, 65536, (2048, 2048), dtype=np.uint16)


def quad(p, x, y, w, h, uv0, uv1, ww=1.0, colour=(255, 255, 255, 255), **kw):
    (u0, v0), (u1, v1) = uv0, uv1
    a = p.vertex(x, y, ww, colour, (u0, v0), **kw)
    b = p.vertex(x + w, y, ww, colour, (u1, v0), **kw)
    c = p.vertex(x + w, y + h, ww, colour, (u1, v1), **kw)
    d = p.vertex(x, y + h, ww, colour, (u0, v1), **kw)
    return [a, b, c, a, c, d]


def formats_and_wraps():
    """Each of the 12 texel formats under each of the 4 wrap modes, the
    texture coordinates running past both ends."""
    p = Plan(12 * 24, 4 * 24)
    noise_texture(p, 12)
    for f in range(12):
        for wrap in range(4):
            u = p.uniform(b_textureEnabled=1, format=f, textureWrapMode=[wrap, 3 - wrap],
                          baseTexInfo=[64 * f, 32 * wrap, 16, 16], texturePage=f & 1)
            p.draw(u, quad(p, 24 * f + 1, 24 * wrap + 1, 22, 22, (-1.3, -0.7), (2.2, 1.9), np_=0.7))
    p.one_group(48)
    return p


def constant_texture():
    """A texture of one texel value: exact through every filter step."""
    p = Plan(64, 64)
    p.texture[:, :] = 0x7A5C
    us = [p.uniform(b_textureEnabled=1, format=f, textureWrapMode=[f % 4, f % 4]) for f in range(4)]
    for k, u in enumerate(us):
        p.draw(u, quad(p, 32 * (k % 2) + 2, 32 * (k // 2) + 2, 28, 28, (-0.5, 0.25), (1.75, 3.0), ww=1.0 + k, np_=0.3))
    p.one_group(4)
    return p


def levels():
    """A 64 x 16 texture from far away (levels clamp at 3), at an integer
    level of detail, and a micro texture mixed in only below level 0."""
    p = Plan(192, 64)
    noise_texture(p, 16)
    u = p.uniform(b_textureEnabled=1, baseTexInfo=[128, 64, 64, 16])
    micro = p.uniform(b_textureEnabled=1, b_microTexture=1, baseTexInfo=[256, 64, 64, 64], microTextureID=5,
                      microTextureMinLOD=1.0)
    vs = []
    # lod = -log2(w^-2 x lod base); lod base = back-face value x -cota x NP.
    # With w = 1 everywhere, lod = -log2(NP): past the last level, 0, -2,
    # 2 and 1.5.
    for k, npv in enumerate((0.015625, 1.0, 4.0, 0.25, 0.35355339)):
        vs += quad(p, 2 + 36 * k, 2, 32, 28, (0, 0), (1, 1), np_=npv)
    p.draw(u, vs)
    vs = []
    # lod 0, 1, -2 and -0.5: the micro texture only in the last two.
    for k, npv in enumerate((1.0, 0.5, 4.0, 1.41421356)):
        vs += quad(p, 2 + 36 * k, 34, 32, 28, (0, 0), (2, 2), np_=npv)
    p.draw(micro, vs)
    p.one_group(2)
    return p


def alpha_edges():
    """Alpha test at 31/255 and 32/255; polygon alpha just below and at 1/32;
    texture alpha in the opaque pass and in a translucent one.

    The textured quads are drawn at level of detail -1 (NP 2), which clamps
    to level 0: at lod 0 itself the interpolated lod falls either side of
    the integer, and a second level, blended in by a hair, would take a
    texel alpha on the threshold below it."""
    p = Plan(128, 64)
    byte_alpha = ((0, 0, 0, 8), (255, 255, 255, 255), (1 / 255.0,) * 4, 0, 0)
    p.texture[0:64, 0:32] = 0x1F80
    p.texture[0:64, 32:64] = 0x2080
    at = p.uniform(b_textureEnabled=1, b_alphaTest=1, format=byte_alpha, baseTexInfo=[0, 0, 64, 64],
                   textureWrapMode=[1, 1])
    ta = p.uniform(b_textureEnabled=1, b_textureAlpha=1, b_discardAlpha=1, format=byte_alpha,
                   baseTexInfo=[0, 0, 64, 64], textureWrapMode=[1, 1])
    t1 = p.uniform(colourLayer=1)
    t2 = p.uniform(colourLayer=2, b_textureEnabled=1, b_textureAlpha=1, format=byte_alpha,
                   baseTexInfo=[0, 0, 64, 64], textureWrapMode=[1, 1])
    p.draw(at, quad(p, 2, 2, 60, 28, (0, 0), (1, 1), np_=2.0))
    p.draw(ta, quad(p, 66, 2, 60, 28, (0, 0), (1, 1), np_=2.0))
    p.draw(t1, quad(p, 2, 34, 28, 28, (0, 0), (1, 1), colour=(255, 0, 0, 7)) +
           quad(p, 34, 34, 28, 28, (0, 0), (1, 1), colour=(0, 255, 0, 8)))
    p.draw(t2, quad(p, 66, 34, 60, 28, (0, 0), (1, 1), colour=(0, 0, 255, 200), np_=2.0))
    p.one_group(2, 1, 1)
    return p


def lighting():
    """Step 1.5 brightening with and without fixed shading, sun lighting
    with both clamps, specular of both kinds, the spotlight and fog."""
    p = Plan(160, 80)
    cases = [
        dict(hardwareStep=0x15),
        dict(hardwareStep=0x15, b_fixedShading=1),
        dict(b_lightEnabled=1),
        dict(b_lightEnabled=1, b_sunClamp=1, b_intensityClamp=1),
        dict(b_lightEnabled=1, b_specularEnabled=1, specularValue=0.8, b_smoothShading=1, shininess=2.0),
        dict(b_lightEnabled=1, b_specularEnabled=1, specularValue=0.6),
        dict(b_lightEnabled=1, b_fixedShading=1, b_specularEnabled=1, specularValue=0.5, b_smoothShading=1,
             shininess=7.5),
        dict(b_lightEnabled=1, spotEllipse=[60, 40, 50, 30], spotRange=[0.5, 3.0], spotColor=[0.8, 0.6, 0.2, 0]),
        dict(fogIntensity=0.9, fogDensity=0.5, fogStart=0.1, fogColour=[0.2, 0.4, 0.9, 0], fogAmbient=0.8),
        dict(fogIntensity=1.0, fogDensity=0.3, fogColour=[0.9, 0.8, 0.1, 0], fogAmbient=1.0,
             spotFogColor=[0.5, 0.2, 0.1, 0], fogAttenuation=0.7, spotEllipse=[100, 30, 40, 40]),
    ]
    for k, fields in enumerate(cases):
        u = p.uniform(lighting=[0.3, 0.5, 0.81, 0, 0.7, 0.3, 0, 0], **fields)
        x, y = 32 * (k % 5), 40 * (k // 5)
        vs = [p.vertex(x + 1, y + 1, 1.0, (200, 120, 60, 255), normal=(-0.6, 0.2, 0.77), shade=0.2),
              p.vertex(x + 31, y + 3, 2.0, (90, 200, 120, 255), normal=(0.5, 0.5, 0.7), shade=0.9),
              p.vertex(x + 4, y + 39, 3.0, (60, 90, 220, 255), normal=(0.1, -0.8, 0.6), shade=-0.3)]
        p.draw(u, vs)
    p.one_group(len(cases))
    return p


# ---------------------------------------------------------------------------
# Frames


def two_ranges():
    """Two translucent ranges: the second is tested against the opaque depth
    only, not against the first; a line-of-sight request under them."""
    p = Plan(64, 64)
    uo = p.uniform()
    u1 = p.uniform(colourLayer=1)
    u2 = p.uniform(colourLayer=2)
    p.draw(uo, quad(p, 0, 0, 40, 40, (0, 0), (1, 1), ww=4.0, colour=(100, 100, 100, 255)))
    p.draw(u1, quad(p, 10, 10, 40, 40, (0, 0), (1, 1), ww=1.0, colour=(255, 0, 0, 150)))
    p.draw(u2, quad(p, 20, 20, 40, 40, (0, 0), (1, 1), ww=2.0, colour=(0, 0, 255, 100)))
    p.one_group(1, 1, 1, los=1, read=(30, 30), priority=2)
    return p


def no_3d():
    """No 3D: white inside the clip, black outside, the top layer over it."""
    p = Plan(64, 48)
    p.no_3d = 1
    p.display = [5, 3, 50, 40]
    p.layers = [([0, 0, 64, 48], 1.0, 0.0, 1.0), ([0, 0, 64, 48], 1.0, 0.0, 1.0)]
    rng = np.random.default_rng(7)
    top = rng.integers(0, 1 << 32, 512 * 384, dtype=np.uint32)
    top[::3] &= 0x00FFFFFF
    p.surfaces[1] = top
    return p


def layers():
    """Both layers over and under some 3D, placed off the origin with clip
    ranges; drawn with nearest and with bilinear filtering."""
    p = Plan(120, 90)
    p.display = [4, 4, 112, 82]
    p.layers = [([-6, 3, 130, 80], 496.0 / 512.0, 0.05, 0.9), ([10, -4, 100, 100], 496.0 / 512.0, 0.0, 0.97)]
    rng = np.random.default_rng(9)
    for k in range(2):
        s = rng.integers(0, 1 << 32, 512 * 384, dtype=np.uint32)
        s[rng.random(512 * 384) < 0.5] &= 0x00FFFFFF
        p.surfaces[k] = s
    u = p.uniform()
    p.draw(u, [p.vertex(10, 10, 1.0, (250, 20, 20, 255)), p.vertex(110, 30, 1.0, (20, 250, 20, 255)),
               p.vertex(40, 85, 1.0, (20, 20, 250, 255))])
    p.one_group(1)
    return p


def scroll_fog():
    p = Plan(96, 64)
    p.rect([0, 0, 96, 64], [4, 2, 88, 58])
    fog = struct.pack("<I12x16f", 1, 0.3, 0.5, 0.9, 0.75, 40, 30, 30, 20, 0.8, 0.4, 0.2, 0, -1.0, 64.0, 0.9, 0.6)
    p.fogs.append(fog)
    u = p.uniform(colourLayer=1)
    p.draw(u, [p.vertex(10, 10, 1.0, (250, 250, 20, 120)), p.vertex(90, 20, 1.0, (250, 250, 20, 120)),
               p.vertex(30, 60, 1.0, (250, 250, 20, 120))])
    p.one_group(0, 1, los=1, read=(50, 30), priority=1)
    return p


CASES = {
    "random_triangles": (random_triangles, "exact"),
    "fan": (fan, "exact"),
    "shared_edges": (shared_edges, "exact"),
    "clips": (clips, "rule"),
    "equal_depths": (equal_depths, "exact"),
    "stencil_count": (stencil_count, "exact"),
    "scissors_and_caps": (scissors_and_caps, "exact"),
    "short_band": (short_band, "exact"),
    "formats_and_wraps": (formats_and_wraps, "rule"),
    "constant_texture": (constant_texture, "exact"),
    "levels": (levels, "rule"),
    "alpha_edges": (alpha_edges, "rule"),
    "lighting": (lighting, "rule"),
    "two_ranges": (two_ranges, "exact"),
    "no_3d": (no_3d, "exact"),
    "layers": (layers, "rule"),
    "scroll_fog": (scroll_fog, "rule"),
}
