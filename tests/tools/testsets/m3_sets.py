"""The Model 3 test sets: their PowerPC programs (in ppc/), the numbers
each board step must show, as the board's description tables them, and the
drive-board programs (z80asm).

Steps are given as the stepping byte: 0x10, 0x15, 0x20, 0x21."""
import os
import struct
import subprocess
import sys

import cross_build
import r3d_script

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, "ppc")
M68K = os.path.join(HERE, "m68k")

STEP_NAMES = {0x10: "1.0", 0x15: "1.5", 0x20: "2.0", 0x21: "2.1"}
CLOCK = {0x10: 66_000_000, 0x15: 100_000_000, 0x20: 166_000_000, 0x21: 166_000_000}

# JTAG identification codes by device and step (devices without one: none).
JTAG_CODES = {
    0: {0x10: 0x116C7057, 0x15: 0x316C7057, 0x20: 0x416C7057, 0x21: 0x516C7057},
    1: {0x10: 0x216C3057, 0x15: 0x316C3057, 0x20: 0x416C3057, 0x21: 0x416C3057},
    2: {0x10: 0x116C4057, 0x15: 0x216C4057, 0x20: 0x316C4057, 0x21: 0x316C4057},
    3: {0x10: 0x216C5057, 0x15: 0x316C5057, 0x20: 0x416C5057, 0x21: 0x516C5057},
    5: {0x10: 0x116C6057, 0x15: 0x216C6057, 0x20: 0x316C6057, 0x21: 0x316C6057},
    6: {0x10: 0x116C6057, 0x15: 0x216C6057, 0x20: 0x316C6057, 0x21: 0x316C6057},
    10: {0x20: 0x416C5057, 0x21: 0x516C5057},
    12: {0x20: 0x316C6057, 0x21: 0x316C6057},
    13: {0x20: 0x316C6057, 0x21: 0x316C6057},
}
HAS_IDCODE = {0, 1, 2, 3, 5, 6, 10, 12, 13}


def timing(step):
    """Cycles per frame and per line, and core cycles per time-base tick."""
    hz = CLOCK[step]
    # The clock as a single-precision float over 57.52416, truncated.
    f32 = lambda v: struct.unpack("<f", struct.pack("<f", v))[0]
    per_frame = int(f32(f32(hz) / f32(57.52416)))
    per_line = per_frame // 424
    tb_div = max(1, hz * 4 // 66_000_000)
    return per_frame, per_line, tb_div


def step_equates(step):
    per_frame, per_line, tb_div = timing(step)
    devices = 17 if step >= 0x20 else 10
    bits = sum(32 if d in HAS_IDCODE else 1 for d in range(devices))
    ones = sum(bin(JTAG_CODES[d].get(step, 0)).count("1") for d in range(devices) if d in HAS_IDCODE)
    real3d_id = 0x178611DB if step >= 0x20 else 0x16C311DB
    return {
        "STEP": step,
        "EXPECT_PVR": 0x00060103 if step == 0x15 else 0x00071202,
        "EXPECT_BRIDGE": 0x57100200 if step >= 0x20 else 0x57100100,
        "EXPECT_REAL3D": int.from_bytes(real3d_id.to_bytes(4, "little"), "big"),
        "EXPECT_CHAIN_BITS": bits,
        "EXPECT_CHAIN_ONES": ones,
        "EXPECT_JTAG_DEVICE0": JTAG_CODES[0][step],
        # One steady frame: 40 blanking and 384 visible lines.
        "EXPECT_TICKS": (424 * per_line * 2 + tb_div) // (2 * tb_div),
    }


def busy_expect(rounds):
    """The integer state of tv3_busy after `rounds` rounds."""
    m = 0xFFFFFFFF
    x, y = 12345, 0x9E3779B9
    for n in range(rounds):
        x = (x * 1664525 + 1013904223) & m
        y ^= x >> 7
        r3 = (((y << 5) | (y >> 27)) & m) + n
        y = (y + r3) & m
        y = (y + 0xFF) & m  # port 1 with nothing held
    return x, y


def sound_program(name):
    """A 68000 program of m68k/, linked at the sound program ROM's
    0x600000, as a flat image."""
    return lambda: cross_build.m68k_program(os.path.join(M68K, name + ".s"))


def z80_program(name):
    """A drive-board program of z80/, assembled with z80asm."""
    return lambda: cross_build.z80_program(os.path.join(HERE, "z80", name + ".asm"))


def game(step, extra=""):
    return '    <model3 step="%s"%s/>' % (STEP_NAMES[step], extra)


BUSY_ROUNDS = 50000


def sets():
    out = []
    for step in (0x10, 0x15, 0x20, 0x21):
        out.append(dict(name="tv3_%x" % step, board="model3",
                        title="Tovrin Model 3 Step %s Test" % STEP_NAMES[step],
                        program=["tv3_steps.s"], elements=game(step), equates=step_equates(step)))
    x, y = busy_expect(BUSY_ROUNDS)
    out.append(dict(name="tv3_busy", board="model3", title="Tovrin Model 3 Busy Test",
                    program=["tv3_busy.s"], elements=game(0x21),
                    equates={"ROUNDS": BUSY_ROUNDS, "EXPECT_X": x, "EXPECT_Y": y}))
    out.append(dict(name="tv3_io", board="model3", title="Tovrin Model 3 I/O Test",
                    program=["tv3_io.s"], elements=game(0x21)))
    out.append(dict(name="tv3_sound", board="model3", title="Tovrin Model 3 Sound Test",
                    program=["tv3_sound.s"], elements=game(0x21),
                    regions={"sound_program": sound_program("tv3_tone")}))
    out.append(dict(name="tv3_wheel", board="model3", title="Tovrin Model 3 Wheel Test",
                    program=["tv3_wheel.s"], elements=game(0x21, ' drive_board="wheel"'),
                    regions={"driveboard_program": z80_program("tv3_wheel")}))
    # Linked cabinets: the set names select the net board's variants.
    for name, variant in (("scud", 0), ("lemans24", 1)):
        out.append(dict(name=name, board="model3", title="Tovrin Model 3 Link Test %d" % variant,
                        program=["vbl_count.s", "tv3_net.s"], elements=game(0x21, ' netboard="true"'),
                        equates={"VARIANT": variant}))
    out.append(dict(name="tv3_idle", board="model3", title="Tovrin Model 3 Idle Test",
                    program=["vbl_count.s", "tv3_idle.s"], elements=game(0x21)))
    out.append(dict(name="tv3_fault", board="model3", title="Tovrin Model 3 Fault Test",
                    program=["tv3_fault.s"], elements=game(0x21)))
    out.append(dict(name="tv3_hostile", board="model3", title="Tovrin Model 3 Hostile Guest Test",
                    program=["tv3_hostile.s"], elements=game(0x21)))
    for make, title, pictured in ((r3d_script.r3d10, "Real3D Step 1.0", True),
                                  (r3d_script.r3d20, "Real3D Step 2.0", True),
                                  (r3d_script.busy, "Real3D Busy", False)):
        out.append(real3d_set(make(), title, pictured))
    return out


# The frame whose software picture a pictured script set expects: well
# inside the steady scene.
PICTURED_FRAME = 20


def numpy_python():
    """An interpreter with numpy for the reference rasteriser: this one, or
    the system's (Debian's python3-numpy)."""
    for exe in (sys.executable, "/usr/bin/python3"):
        if exe and subprocess.run([exe, "-c", "import numpy"], capture_output=True).returncode == 0:
            return exe
    raise SystemExit("m3_sets: the expected Model 3 pictures need numpy (python3-numpy)")


def real3d_set(script, title, pictured=False):
    """A script-player set: the table in the program, its VROM region and
    the script's text beside the zip; a pictured one also has its expected
    software picture and mask (expected/NAME.ppm, expected/NAME.mask.pgm)."""
    body = script.end()
    seed, words = script.vrom

    def beside(folder):
        with open(os.path.join(folder, script.name + ".script"), "w", encoding="utf-8") as f:
            f.write(body)

    def expected(folder):
        subprocess.run([numpy_python(), os.path.join(HERE, "m3_expected.py"),
                        os.path.join(os.path.dirname(folder), script.name + ".script"), str(PICTURED_FRAME),
                        os.path.join(folder, script.name + ".ppm"),
                        os.path.join(folder, script.name + ".mask.pgm")], check=True)
    return dict(name=script.name, board="model3", title="Tovrin Model 3 %s Test" % title,
                program=["tv3_r3d.s"], elements=game(script.step),
                generated=lambda: r3d_script.table_source(script.step, script.ops),
                regions={"vrom": lambda: r3d_script.vrom_bytes(seed, words)}, beside=beside,
                expected=expected if pictured else None)
