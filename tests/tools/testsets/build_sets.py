#!/usr/bin/env python3
"""Builds the neutral board test sets: OUT/games.xml and one zip per set.

Usage: build_sets.py OUT [--tools DIR] [--i960-asm FILE] [--tgp-asm FILE]
                    [--sharc-asm FILE] [--tgpx4-asm FILE] [--v60-asm FILE]

Each set is a small test program for one board, written for that board's
main CPU (i960 programs assembled with tests/tools/i960_asm, V60 programs
for Model 1 with tests/tools/v60_asm) with, where the
board has one, microcode for its geometry coprocessor (TGP programs
assembled with the front end over tests/tools/mb86233_asm, SHARC programs
with the one over tests/tools/sharc_asm, TGPx4 programs with the one over
tests/tools/mb86235_asm) and the TGP's table ROM made by tgp_tables.py. The programs report through a result block at the start of
backup RAM that check_nv.py reads from the saved NVRAM file.

The assemblers are looked for under DIR (default: the folder above OUT,
which is the build tree when OUT is build/sets): tests/tools/i960_asm/i960_asm,
tests/tools/mb86233_asm/mb86233_asm, tests/tools/sharc_asm/sharc_asm and
tests/tools/mb86235_asm/mb86235_asm (and tests/tools/v60_asm/v60_asm);
--i960-asm, --tgp-asm, --sharc-asm and --tgpx4-asm (and --v60-asm) name
them directly.

Boards add their sets to SETS below, one entry per set naming its board,
its program sources, its microcode and any game attributes; a new board
adds its entry to BOARDS (assembler, prelude, regions) and, for a new
processor, its assembler to TOOLS.
"""
import argparse
import os
import re
import shutil
import struct
import sys
import tempfile
import zipfile
import zlib
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
sys.path.insert(0, HERE)
import cross_build  # noqa: E402
import m1_tables  # noqa: E402
import m1flat  # noqa: E402
import pict  # noqa: E402
import quads  # noqa: E402
import m3_sets  # noqa: E402
import scenes  # noqa: E402
import scenes_m1  # noqa: E402
import tgp_tables  # noqa: E402
from cross_build import run  # noqa: E402


@dataclass
class Tool:
    """An assembler the builder runs: its command-line option and where it
    sits in a build tree's tests/tools, or, for a system tool, its program
    name on PATH."""
    option: str
    path: str
    system: bool = False


# Assemblers by name; a board's `assembler` and the microcode name one.
TOOLS = {
    "i960": Tool("--i960-asm", "i960_asm/i960_asm"),
    "tgp": Tool("--tgp-asm", "mb86233_asm/mb86233_asm"),
    "sharc": Tool("--sharc-asm", "sharc_asm/sharc_asm"),
    "tgpx4": Tool("--tgpx4-asm", "mb86235_asm/mb86235_asm"),
    "v60": Tool("--v60-asm", "v60_asm/v60_asm"),
    # PowerPC programs: the cross binutils, linked at 0xFFF00000 into a 1 MB
    # "crom" (see assemble_ppc).
    "ppc": Tool("--ppc-as", "powerpc-linux-gnu-as", system=True),
}


@dataclass
class Board:
    """What every set of one board shares."""
    assembler: str        # key of TOOLS for the main CPU's programs
    prelude: list         # sources placed before each set's own
    program_region: str   # the region the program image goes to
    data_region: str      # the region of microcode and data, or ""
    data_base: int        # where the main CPU sees that region
    # Labels the prelude refers to and a program may leave out, with the
    # value each one then takes.
    defaults: dict = field(default_factory=dict)
    # The coprocessor's assembler (a key of TOOLS) and where its programs
    # go: "data" puts each one's 32-bit words in the data region, seen by
    # the main program at <PREFIX>_<NAME> with <PREFIX>_<NAME>_WORDS words;
    # "half" places its 16-bit upload words in the main program itself as
    # .half data at the label <PREFIX>_<NAME>, <PREFIX>_<NAME>_HALVES of them.
    copro_tool: str = "tgp"
    copro_form: str = "data"
    copro_prefix: str = "TGP"
    # "region" (above): the one program is the region `copro_region`.
    copro_region: str = ""
    # The program region's declared size and fill byte (0: as long as the
    # image), and a reset stub assembled at its own origin into it.
    program_size: int = 0
    program_fill: int = 0
    reset_stub: str = ""
    reset_origin: int = 0
    # Where the board's sources live, and the text of its <game> element's
    # board-specific child, e.g. <model3 step="2.1"/>.
    sources: str = PROGRAMS
    # Boards without a data region: where a set's data (TestSet.data) goes
    # in the program region, by CPU address.
    data_origin: int = 0
    # How the main CPU's assembler defines a symbol.
    equate: str = ".equ %s, 0x%x"


HANDLERS = {"vblank_handler": "unexpected_handler",
            "timer_handler": "unexpected_handler",
            "serial_handler": "unexpected_handler"}

BOARDS = {
    "model2": Board("i960", ["common.s"], "maincpu", "main_data", 0x2000000, HANDLERS),
    "model2a": Board("i960", ["common.s"], "maincpu", "main_data", 0x2000000, HANDLERS),
    "model2b": Board("i960", ["common.s", "board2b.s"], "maincpu", "main_data", 0x2000000,
                     HANDLERS, copro_tool="sharc", copro_form="half", copro_prefix="SHARC"),
    "model2c": Board("i960", ["common.s", "board2c.s"], "maincpu", "main_data", 0x2000000,
                     HANDLERS, copro_tool="tgpx4", copro_prefix="TGPX4"),
    # Model 1: a 32 MiB "maincpu" by CPU address, the program at 0 and the
    # reset branch at 0xFFFFF0; the TGP's program is its own region.
    "model1": Board("v60", ["board1.s"], "maincpu", "", 0, copro_form="region",
                    copro_region="tgp_copro", program_size=0x2000000, program_fill=0xFF,
                    reset_stub="reset1.s", reset_origin=0xFFFFF0, data_origin=0x200000,
                    equate="%s = 0x%x"),
    "model3": Board("ppc", ["m3_common.s"], "crom", "", 0, {"irq_handler": "unexpected"},
                    sources=m3_sets.SOURCES),
}


@dataclass
class Microcode:
    """A coprocessor program, placed as its board's `copro_form` says."""
    name: str
    source: str


@dataclass
class TestSet:
    name: str
    board: str            # key of BOARDS
    title: str
    # The set's own sources, after the board's prelude.
    program: list
    microcode: list = field(default_factory=list)
    tables: bool = False  # the TGP table ROM as "copro_tgp_tables"
    # Text inserted into the <game> element's attributes, e.g. 'gearbox="true"'.
    attributes: str = ""
    # Extra elements inside <game>, e.g. analog channels.
    elements: str = ""
    # Generated source appended to the program: a function of no arguments.
    generated: object = None
    # Further regions: name to a function of no arguments giving the bytes.
    regions: dict = field(default_factory=dict)
    # False: the set's own sources are the whole image, boot record and all,
    # without the board's prelude and its default labels.
    prelude: bool = True
    # Writes what the set must show into the output folder's "expected"
    # folder: a function given that folder.
    expected: object = None
    # Symbols defined before the sources: name to value (or a function of
    # no arguments giving them).
    equates: dict = field(default_factory=dict)
    # Writes files kept beside the set's zip: a function given the output
    # folder.
    beside: object = None
    # Data placed in the data region after the microcode: a function of no
    # arguments giving the bytes and {label: offset}; each label becomes an
    # equate of the address the main CPU sees it at.
    data: object = None


def stamp_blocks(count, table):
    """Straight-line code that reads timer 3 once every 128 cycles and keeps
    each value at `table`: a 4-cycle load, a 2-cycle store and 122 one-cycle
    additions. With slices of 128 cycles, each slice holds one load."""
    lines = ["stamp_slices:", "    lda %s, r8" % table]
    for i in range(count):
        lines.append("    ld TIMER3, r4")
        lines.append("    st r4, %d(r8)" % (4 * i))
        lines.extend(["    addo 1, r9, r9"] * 122)
    lines.append("    ret")
    return "\n".join(lines) + "\n"


def sound_program(source):
    """The Model 2 sound board's 68000 program `source` of the sound-board
    tests (with its sine table), linked at the program ROM's 0x600000."""
    return cross_build.m68k_program(os.path.join(cross_build.SOUND_PROGRAMS, source))


def z80_firmware(source):
    """A function giving the firmware assembled from programs/SOURCE with
    the system's z80asm, for a set's `regions`."""
    return lambda: cross_build.z80_program(os.path.join(PROGRAMS, source))


# The base Model 2 sets' analog channel 0 and the advanced I/O board's
# device and gun calibration.
IO_ANALOG = ('    <analog>\n      <channel index="0" control="steer" rest="0x5a"/>\n'
             '    </analog>')
IO2_DEVICES = ('    <devices>\n      <device name="model1io2"/>\n    </devices>\n'
               '    <lightgun>\n'
               '      <axis name="p1y" min="0x20" max="0x1e0"/>\n'
               '      <axis name="p1x" min="0x40" max="0x3c0"/>\n'
               '      <axis name="p2y" min="0x20" max="0x1e0"/>\n'
               '      <axis name="p2x" min="0x40" max="0x3c0"/>\n'
               '    </lightgun>')


# 32-bit words per texture sheet, by board.
TEXTURE_WORDS = {"model2b": 0x40000, "model2c": 0x80000}


def quarter_turn_matrix():
    """A 3 x 3 rotation by a quarter turn about z, row by row, as singles:
    (x, y, z) becomes (-y, x, z)."""
    return struct.pack("<9f", 0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0)


# Every set the builder makes, in games.xml order.
SETS = [
    TestSet("tv2a_idle", "model2a", "Tovrin 2A-CRX Idle Test", ["tv2a_idle.s"]),
    TestSet("tv2a_timing", "model2a", "Tovrin 2A-CRX Timing Test", ["tv2a_timing.s"],
            generated=lambda: stamp_blocks(20, "SLICE_STAMPS")),
    TestSet("tv2a_frames", "model2a", "Tovrin 2A-CRX Geometrizer Frames Test", ["tv2a_frames.s"]),
    TestSet("tv2a_tgp", "model2a", "Tovrin 2A-CRX Coprocessor Test", ["tv2a_tgp.s"],
            microcode=[Microcode("ECHO", "echo.tgp"), Microcode("MATHS", "maths.tgp"),
                       Microcode("BUSY", "busy.tgp")],
            tables=True),
    TestSet("tv2a_fault", "model2a", "Tovrin 2A-CRX Fault Test", ["tv2a_fault.s"],
            prelude=False, tables=True),
    TestSet("tv2a_pict", "model2a", "Tovrin 2A-CRX Picture Test",
            ["tv2a_pict.s", "copy_blocks.s"],
            tables=True, generated=pict.copy_table_source,
            expected=lambda folder: pict.write_ppm(os.path.join(folder, "tv2a_pict.ppm"),
                                                   pict.picture())),
    TestSet("tv2a_play", "model2a", "Tovrin 2A-CRX Play Test",
            ["tv2a_play.s", "copy_blocks.s"],
            tables=True, generated=pict.copy_table_source,
            regions={"audiocpu": lambda: sound_program("m2_tone.s")}),
    TestSet("tv2a_keys", "model2a", "Tovrin 2A-CRX Keys Test", ["tv2a_keys.s"]),
    TestSet("tv2b_idle", "model2b", "Tovrin 2B-CRX Idle Test", ["tv2b_idle.s"],
            microcode=[Microcode("ECHO", "echo.sharc")]),
    TestSet("tv2b_busy", "model2b", "Tovrin 2B-CRX Busy Coprocessor Test", ["tv2b_busy.s"],
            microcode=[Microcode("BUSY", "busy.sharc")],
            regions={"copro_data": lambda: quarter_turn_matrix()}),
    TestSet("tv2b_echo", "model2b", "Tovrin 2B-CRX Coprocessor Echo Test",
            ["tv2b_echo.s", "quads.s", "copy_blocks.s"],
            microcode=[Microcode("ECHO", "echo.sharc")],
            generated=lambda: quads.copy_table_source(TEXTURE_WORDS["model2b"]),
            expected=lambda folder: pict.write_ppm(os.path.join(folder, "tv2b_echo.ppm"),
                                                    quads.picture(TEXTURE_WORDS["model2b"]))),
    TestSet("tv2c_idle", "model2c", "Tovrin 2C-CRX Idle Test", ["tv2c_idle.s"],
            microcode=[Microcode("ECHO", "echo.tgpx4")]),
    TestSet("tv2c_busy", "model2c", "Tovrin 2C-CRX Busy Coprocessor Test", ["tv2c_busy.s"],
            microcode=[Microcode("BUSY", "busy.tgpx4")],
            regions={"copro_data": lambda: quarter_turn_matrix()}),
    TestSet("tv2c_echo", "model2c", "Tovrin 2C-CRX Coprocessor Echo Test",
            ["tv2c_echo.s", "quads.s", "copy_blocks.s"],
            microcode=[Microcode("ECHO", "echo.tgpx4")],
            generated=lambda: quads.copy_table_source(TEXTURE_WORDS["model2c"]),
            expected=lambda folder: pict.write_ppm(os.path.join(folder, "tv2c_echo.ppm"),
                                                    quads.picture(TEXTURE_WORDS["model2c"]))),
    TestSet("tv2c_fault", "model2c", "Tovrin 2C-CRX Coprocessor Fault Test", ["tv2c_fault.s"],
            microcode=[Microcode("FAULT", "fault.tgpx4")]),
    TestSet("tv2o_io", "model2", "Tovrin Model 2 I/O Board Test", ["tv2o_io_plain.s", "tv2o_io.s"],
            tables=True, elements=IO_ANALOG, regions={"ioboard": z80_firmware("ioboard.asm")}),
    TestSet("tv2o_io2", "model2", "Tovrin Model 2 Advanced I/O Board Test",
            ["tv2o_io_adv.s", "tv2o_io.s"], tables=True, elements=IO2_DEVICES,
            regions={"ioboard": z80_firmware("ioboard2.asm")}),
    TestSet("tv2o_idle", "model2", "Tovrin Model 2 Idle Test", ["tv2a_idle.s"],
            regions={"ioboard": z80_firmware("ioboard.asm")}),
    TestSet("tv2o_timing", "model2", "Tovrin Model 2 Timing Test", ["tv2a_timing.s"],
            generated=lambda: stamp_blocks(20, "SLICE_STAMPS"),
            regions={"ioboard": z80_firmware("ioboard.asm")}),
    TestSet("tv2o_tgp", "model2", "Tovrin Model 2 Coprocessor Test", ["tv2a_tgp.s"],
            microcode=[Microcode("ECHO", "echo.tgp"), Microcode("MATHS", "maths.tgp"),
                       Microcode("BUSY", "busy.tgp")],
            tables=True, regions={"ioboard": z80_firmware("ioboard.asm")}),
]


# The scene sets: a game's load on each board, predicted by the references.
# A Model 3 scene set (tv3_scene, 10,000 triangles a frame) belongs beside
# m3_sets.py once the Model 3 renderer can draw its pictures; its program
# would walk the same scenes.py paths through the Real3D's scene memory.
# Each board's coprocessor program and the file of the main program that
# boots it.
SCENE_COPRO = {"model2a": ("scene.tgp", "scene_tgp.s"), "model2": ("scene.tgp", "scene_tgp.s"),
               "model2b": ("scene.sharc", "scene_sharc.s"),
               "model2c": ("scene.tgpx4", "scene_tgpx4.s")}


# The sound program of the scene sets: SCSP voices on the Model 2 sound
# board, FM voices on the Model 1 sound board of the base Model 2 board.
def scene_sound(board):
    if board == "model2":
        return {"m1audio:sndcpu": lambda: cross_build.m68k_program(
            os.path.join(HERE, "m68k", "m1_chord.s"), origin=0)}
    return {"audiocpu": lambda: sound_program(os.path.join(HERE, "m68k", "m2_chord.s"))}


def scene_set(name, board, title, extra_regions=None):
    regions = {"copro_data": scenes.data_rom_bytes, "textures": scenes.param_rom_bytes}
    regions.update(scene_sound(board))
    regions.update(extra_regions or {})
    microcode, boot = SCENE_COPRO[board]
    return TestSet(name, board, title, [boot, "scene.s", "copy_blocks.s"],
                   microcode=[Microcode("SCENE", microcode)], tables=board in ("model2a", "model2"),
                   data=lambda: scenes.main_data(board), equates=lambda: scenes.equates(board),
                   regions=regions,
                   expected=lambda folder: scenes.write_expected(folder, name, board))


SETS += [
    scene_set("tv2a_scene", "model2a", "Tovrin 2A-CRX Scene Test"),
    scene_set("tv2o_scene", "model2", "Tovrin Model 2 Scene Test",
              {"ioboard": z80_firmware("ioboard.asm")}),
    scene_set("tv2b_scene", "model2b", "Tovrin 2B-CRX Scene Test"),
    scene_set("tv2c_scene", "model2c", "Tovrin 2C-CRX Scene Test"),
]

# The Model 1 sets (V60 programs), after the Model 2 ones.
SETS += [
    TestSet("tv1_flat", "model1", "Tovrin Model 1 Flat Shading Test", ["tv1_flat.s"],
            microcode=[Microcode("ECHO", "echo1.tgp")],
            regions={"copro_tables": m1_tables.tables},
            generated=m1flat.copy_table_source,
            expected=lambda folder: m1flat.write_expected(folder, pict.write_ppm)),
    TestSet("tv1_idle", "model1", "Tovrin Model 1 Idle Test", ["tv1_idle.s"],
            microcode=[Microcode("ECHO", "echo1.tgp")],
            regions={"copro_tables": m1_tables.tables}),
    TestSet("tv1_tgp", "model1", "Tovrin Model 1 Busy TGP Test", ["tv1_tgp.s"],
            microcode=[Microcode("BUSY", "busy1.tgp")],
            regions={"copro_tables": m1_tables.tables}),
    TestSet("tv1_scene", "model1", "Tovrin Model 1 Scene Test", ["tv1_scene.s"],
            microcode=[Microcode("SCENE", "scene1.tgp")],
            regions={"copro_tables": m1_tables.tables, "polygons": scenes_m1.polygon_rom_bytes,
                     "m1audio:sndcpu": scene_sound("model2")["m1audio:sndcpu"]},
            data=scenes_m1.main_data, equates=scenes_m1.equates,
            expected=lambda folder: scenes_m1.write_expected(folder, "tv1_scene")),
]

# The Model 3 sets (PowerPC programs), after the Model 1 ones.
SETS += [TestSet(**m) for m in m3_sets.sets()]


def read(path):
    with open(path, "r", encoding="utf-8") as f:
        return f.read()


def assemble_ppc(as_path, source, target):
    """A flat 1 MB image of the program, linked at 0xFFF00000: the top of
    CROM, where the reset vector 0xFFF00100 lies."""
    prefix = as_path[:-len("as")] if as_path.endswith("as") else "powerpc-linux-gnu-"
    obj, elf = target + ".o", target + ".elf"
    run([as_path, "-mregnames", "-a32", "-mppc", "-o", obj, source])
    run([prefix + "ld", "-Ttext=0xFFF00000", "-e", "0xFFF00100", "--no-warn-rwx-segments",
         "-o", elf, obj])
    run([prefix + "objcopy", "-O", "binary", "-j", ".text", elf, target])
    with open(target, "rb") as f:
        image = f.read()
    if len(image) > 0x100000:
        raise SystemExit("build_sets: %s is larger than 1 MB" % source)
    return image + bytes(0x100000 - len(image))


def id_equates(source):
    """`.equ ID_xxxx` for every check id the source names: the four
    characters as the little-endian word the result block holds."""
    names = sorted(set(re.findall(r"\bID_([A-Za-z0-9_]{4})\b", source)))
    return "".join(".equ ID_%s, 0x%08x\n" % (n, struct.unpack("<I", n.encode("ascii"))[0])
                   for n in names)


def assemble(tools, tool, source, target):
    if tool == "ppc":
        return assemble_ppc(tools[tool], source, target)
    run([tools[tool], "-o", target, source])
    with open(target, "rb") as f:
        return f.read()


def half_block(label, halves):
    """16-bit words as .half data after an aligned label."""
    lines = [".align 4", "%s:" % label]
    for i in range(0, len(halves), 16):
        lines.append("    .half " + ", ".join("0x%04x" % h for h in halves[i:i + 16]))
    return "\n".join(lines) + "\n"


def build_set(s, tools, work):
    """Returns {file name in the zip: bytes} and the regions, each a name
    and its files in order."""
    board = BOARDS[s.board]
    files, regions = {}, []
    equates, placed = [], ""
    data = bytearray()
    for m in s.microcode:
        code = assemble(tools, board.copro_tool, os.path.join(PROGRAMS, m.source),
                        os.path.join(work, "%s_%s.bin" % (s.name, m.name)))
        symbol = "%s_%s" % (board.copro_prefix, m.name)
        if board.copro_form == "region":
            if len(s.microcode) != 1:
                raise SystemExit("build_sets: %s needs exactly one coprocessor program" % s.name)
            files[s.name + ".tgp"] = code
            regions.append((board.copro_region, [s.name + ".tgp"]))
        elif board.copro_form == "half":
            halves = struct.unpack("<%dH" % (len(code) // 2), code[:len(code) // 2 * 2])
            equates.append(".equ %s_HALVES, %d" % (symbol, len(halves)))
            placed += half_block(symbol, halves)
        else:
            equates.append(".equ %s, 0x%x" % (symbol, board.data_base + len(data)))
            equates.append(".equ %s_WORDS, %d" % (symbol, len(code) // 4))
            data += code
    blob = None
    if s.data:
        blob, labels = s.data()
        if board.data_region:
            while len(data) % 16:
                data += b"\0"
            base, data = board.data_base + len(data), data + blob
            blob = None
        else:
            base = board.data_origin
        for label, offset in sorted(labels.items()):
            equates.append(board.equate % (label, base + offset))
    set_equates = s.equates() if callable(s.equates) else s.equates
    equates += [board.equate % (k, v) for k, v in sorted(set_equates.items())]
    source = "\n".join(equates) + "\n"
    for part in (board.prelude if s.prelude else []) + s.program:
        source += read(os.path.join(board.sources, part)) + "\n"
    if s.generated:
        source += s.generated()
    source += placed
    for label, default in board.defaults.items() if s.prelude else ():
        if "\n%s:" % label not in source:
            source += "%s = %s\n" % (label, default)
    if board.assembler == "ppc":
        source = id_equates(source) + source
    program_source = os.path.join(work, s.name + ".s")
    with open(program_source, "w", encoding="utf-8") as f:
        f.write(source)
    files[s.name + ".ic1"] = assemble(tools, board.assembler, program_source,
                                      os.path.join(work, s.name + ".bin"))
    if board.program_size:
        members = [(s.name + ".ic1", 0)]
        if board.reset_stub:
            stub = os.path.join(work, s.name + "_reset.bin")
            run([tools[board.assembler], "-o", stub, "--origin", str(board.reset_origin),
                 os.path.join(PROGRAMS, board.reset_stub)])
            with open(stub, "rb") as f:
                files[s.name + ".rst"] = f.read()
            members.append((s.name + ".rst", board.reset_origin))
        if blob is not None:
            files[s.name + ".dat"] = blob
            members.append((s.name + ".dat", board.data_origin))
        regions.insert(0, (board.program_region, members,
                           {"size": board.program_size, "fill": board.program_fill}))
    else:
        regions.append((board.program_region, [s.name + ".ic1"]))
    if data:
        if not board.data_region:
            raise SystemExit("build_sets: %s has microcode but its board no data region" % s.name)
        files[s.name + ".ic2"] = bytes(data)
        regions.append((board.data_region, [s.name + ".ic2"]))
    if s.tables:
        files["tgp_tables.bin"] = tgp_tables.tables()
        regions.append(("copro_tgp_tables", ["tgp_tables.bin"]))
    for k, (name, make) in enumerate(sorted(s.regions.items())):
        member = "%s.r%d" % (s.name, k + 1)
        files[member] = bytes(make())
        regions.append((name, [member]))
    return files, regions


def game_xml(s, files, regions):
    lines = ['  <game name="%s" board="%s"%s>' % (s.name, s.board,
                                                  (" " + s.attributes) if s.attributes else ""),
             "    <title>%s</title>" % s.title,
             "    <manufacturer>Tovrin</manufacturer>",
             "    <year>2026</year>"]
    if s.elements:
        lines.append(s.elements)
    lines.append("    <roms>")
    for region in regions:
        name, members = region[0], region[1]
        # A third item: the declared size and fill, and members placed at
        # their own offsets.
        attrs = region[2] if len(region) > 2 else None
        if attrs:
            lines.append('      <region name="%s" size="0x%x" fill="0x%02x">' %
                         (name, attrs["size"], attrs["fill"]))
        else:
            lines.append('      <region name="%s">' % name)
        offset = 0
        for member in members:
            if isinstance(member, tuple):
                member, offset = member
            crc = zlib.crc32(files[member]) & 0xFFFFFFFF
            lines.append('        <file name="%s" offset="0x%x" crc="0x%08x"/>' % (member, offset, crc))
            offset += len(files[member])
        lines.append("      </region>")
    lines.append("    </roms>")
    lines.append("  </game>")
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description="Builds the board test sets.")
    parser.add_argument("out")
    parser.add_argument("--tools", help="tests/tools of the build tree (default: OUT/../tests/tools)")
    for name, tool in TOOLS.items():
        parser.add_argument(tool.option, dest="tool_" + name, help="the %s assembler" % name)
    args = parser.parse_args(argv)
    out = os.path.abspath(args.out)
    tools_dir = os.path.abspath(args.tools) if args.tools else os.path.join(os.path.dirname(out), "tests", "tools")
    tools = {}
    for name, tool in TOOLS.items():
        given = getattr(args, "tool_" + name)
        if tool.system:
            tools[name] = given or shutil.which(tool.path) or tool.path
        else:
            tools[name] = given or os.path.join(tools_dir, tool.path)
        if not os.access(tools[name], os.X_OK):
            raise SystemExit("build_sets: no %s assembler at %s (build the tree first, or pass "
                             "--tools or %s)" % (name, tools[name], tool.option))
    os.makedirs(out, exist_ok=True)
    games = ['<?xml version="1.0" encoding="UTF-8"?>',
             "<!-- Board test sets made by tests/tools/testsets/build_sets.py. -->",
             "<games>"]
    with tempfile.TemporaryDirectory(prefix="testsets-") as work:
        for s in SETS:
            files, regions = build_set(s, tools, work)
            games.append(game_xml(s, files, regions))
            # Written beside and renamed, so a reader never sees half a zip.
            target = os.path.join(out, s.name + ".zip")
            partial = target + ".partial"
            with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
                for name in sorted(files):
                    info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
                    info.compress_type = zipfile.ZIP_DEFLATED
                    z.writestr(info, files[name])
            os.replace(partial, target)
            if s.beside:
                s.beside(out)
            if s.expected:
                expected = os.path.join(out, "expected")
                os.makedirs(expected, exist_ok=True)
                s.expected(expected)
    games.append("</games>")
    xml = os.path.join(out, "games.xml")
    with open(xml + ".partial", "w", encoding="utf-8") as f:
        f.write("\n".join(games) + "\n")
    os.replace(xml + ".partial", xml)
    print("build_sets: %d set(s) in %s" % (len(SETS), out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
