#!/usr/bin/env python3
"""Boots the built board test sets headless with the tovrin program, as a
user would, one scenario per call:

    tovrin_boot_test.py <tovrin> <sets folder> <scenario>

Each scenario runs in a fresh temporary working directory holding a copy of
the sets' games.xml and the archives it needs, with its own settings folder.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK_NV = os.path.join(HERE, "..", "tools", "testsets", "check_nv.py")
TOVRIN = None
SETS = None
FAILURES = []

# The report's lines in the order a 2A-CRX run prints them.
REPORT_ORDER = ["=== boot test ===", "frames run        : ", "instructions      : ",
                "master cycles     : ", "faulted           : ", "cpu state         : ",
                "interrupts        : intena ", "copro uploaded    : ", "copro instructions: ",
                "copro state       : ", "copro fifos       : in ", "copro work        : ",
                "copro memory      : display list ", "sound link        : ",
                "sound 68000       : ", "wall time         : "]
UNITS = ["sine", "cosine", "2/x", "1.5/sqrt", "arctangent"]
# The board sections of the 2B-CRX and 2C-CRX boards, between the
# interrupts line and the sound link.
SHARC_SECTION = ["interrupts        : intena ", "copro uploaded    : ", " 16-bit word(s)\n",
                 "copro instructions: ", "copro state       : PC=", "copro fifos       : in ",
                 "sound link        : "]
TGPX4_SECTION = ["interrupts        : intena ", "copro uploaded    : ", " host write(s), ",
                 " program word(s)\n", "copro instructions: ", "copro state       : PC=",
                 "copro faulted     : ", "copro fifos       : in ", "sound link        : "]


def check(condition, message):
    if not condition:
        FAILURES.append(message)


class Run:
    def __init__(self, sandbox, args):
        full = [TOVRIN, "--config", sandbox.cfg] + args
        p = subprocess.run(full, cwd=sandbox.cwd, env=sandbox.env, capture_output=True,
                           timeout=120)
        self.code = p.returncode
        self.out = p.stdout.decode("utf-8", "replace")
        self.err = p.stderr.decode("utf-8", "replace")
        self.label = " ".join(args)

    def expect(self, code, out_has=(), err_has=()):
        check(self.code == code, f"{self.label}: exit {self.code}, expected {code}\n{self.err}")
        for text in out_has:
            check(text in self.out, f"{self.label}: stdout lacks {text!r}:\n{self.out}")
        for text in err_has:
            check(text in self.err, f"{self.label}: stderr lacks {text!r}:\n{self.err}")
        return self


class Sandbox:
    def __init__(self, root):
        self.root = root
        self.cwd = os.path.join(root, "work")
        self.cfg = os.path.join(root, "cfg")
        os.makedirs(self.cwd)
        shutil.copy(os.path.join(SETS, "games.xml"), self.cwd)
        env = dict(os.environ)
        env["HOME"] = os.path.join(root, "home")
        env["XDG_CONFIG_HOME"] = os.path.join(root, "xdg")
        env["SDL_VIDEODRIVER"] = "dummy"
        env["SDL_AUDIODRIVER"] = "dummy"
        self.env = env

    def set(self, name):
        shutil.copy(os.path.join(SETS, name + ".zip"), self.cwd)
        return name + ".zip"

    def path(self, *parts):
        return os.path.join(self.cwd, *parts)

    def run(self, args):
        return Run(self, args)

    def read(self, *parts):
        with open(self.path(*parts), "rb") as f:
            return f.read()


def in_order(text, markers):
    at = 0
    for m in markers:
        found = text.find(m, at)
        if found < 0:
            return m
        at = found + len(m)
    return None


def report_lines_in_order(s):
    r = s.run(["--boot-test", "3", "--nvram", "nv", s.set("tv2a_tgp")]).expect(0)
    missing = in_order(r.out, REPORT_ORDER)
    check(missing is None, f"report line {missing!r} missing or out of order:\n{r.out}")
    check("frames run        : 3\n" in r.out, r.out)
    check("faulted           : no\n" in r.out, r.out)
    for unit in UNITS:
        check(any(line.startswith(unit + " ") and " pass (worst near " in line
                  for line in r.out.splitlines()), f"{unit} did not pass:\n{r.out}")
    # The diagnostics follow the report.
    check(in_order(r.out, ["wall time", "=== coprocessor mathematics ===", "=== geometry ===",
                           "=== tilemap control registers ===", "=== tilemap layers ==="])
          is None, r.out)
    check("running 3 frame(s) headless" in r.err, r.err)


def one_frame(s):
    s.run(["--boot-test", "1", "--nvram", "nv", s.set("tv2a_pict")]).expect(
        0, out_has=["frames run        : 1\n"])


def fault_on_frame_0(s):
    r = s.run(["--boot-test", "20", "--nvram", "nv", s.set("tv2a_fault")]).expect(
        1, err_has=["[ERROR] the CPU faulted on frame 0\n"],
        out_has=["frames run        : 1\n", "=== tilemap layers ==="])
    faulted = [l for l in r.out.splitlines() if l.startswith("faulted           : ")]
    check(faulted and faulted[0] != "faulted           : no", f"fault text: {faulted}")
    check("out of tolerance" not in r.err, "the fault is the only failure:\n" + r.err)
    missing = in_order(r.out, REPORT_ORDER)
    check(missing is None, f"the whole report, {missing!r} missing:\n{r.out}")


def bad_table_words(s):
    """tv2a_tgp with one wrong word in the table ROM for each maths unit."""
    with zipfile.ZipFile(os.path.join(SETS, "tv2a_tgp.zip")) as z:
        files = {n: z.read(n) for n in z.namelist()}
    table = bytearray(files["tgp_tables.bin"])
    old_crc = zlib.crc32(files["tgp_tables.bin"]) & 0xFFFFFFFF
    # The words the samples at angle 0 and at x = 1 read.
    for index, value in ((0x0000, 0x3F800000), (0x4000, 0x10001000), (0x8001, 0x40800000),
                         (0xE001, 0x00000000)):
        struct.pack_into("<I", table, 4 * index, value)
    files["tgp_tables.bin"] = bytes(table)
    new_crc = zlib.crc32(table) & 0xFFFFFFFF
    with zipfile.ZipFile(s.path("tv2a_tgp.zip"), "w") as z:
        for name, data in files.items():
            z.writestr(name, data)
    xml = s.read("games.xml").decode().replace("0x%08x" % old_crc, "0x%08x" % new_crc)
    with open(s.path("games.xml"), "w") as f:
        f.write(xml)
    r = s.run(["--boot-test", "2", "--nvram", "nv", "tv2a_tgp.zip"]).expect(
        1, err_has=["[ERROR] the coprocessor's mathematical units are out of tolerance"])
    for unit in UNITS:
        check(any(line.startswith(unit + " ") and " FAIL (worst near " in line
                  for line in r.out.splitlines()), f"{unit} did not fail:\n{r.out}")
        check(f"  {unit:<11s} at " in r.out, f"no sample line for {unit}:\n{r.out}")


def coin_at(s):
    """tv2a_pict keeps the bytes of its first two input ports, frame by
    frame, in backup RAM from offset 0x1000."""
    s.run(["--boot-test", "330", "--coin-at", "100", "--nvram", "nv",
           s.set("tv2a_pict")]).expect(0)
    nv = s.read("nv", "tv2a_pict.nv")
    for f in range(330):
        system, player = nv[0x1000 + 4 * f], nv[0x1000 + 4 * f + 1]
        pressed = 0
        if 100 <= f < 112 or 142 <= f < 154:
            pressed = 0x0001
        elif 184 <= f < 196 or 268 <= f < 280:
            pressed = 0x0010
        elif 304 <= f < 316:
            pressed = 0x0100
        check((system, player) == (~pressed & 0xFF, ~(pressed >> 8) & 0xFF),
              f"frame {f}: ports {system:02x} {player:02x}, pressed {pressed:04x}")


def poly_log(s):
    s.run(["--boot-test", "10", "--nvram", "nv", "--poly-log", "poly.txt",
           s.set("tv2a_pict")]).expect(0)
    lines = s.read("poly.txt").decode().splitlines()
    check(len(lines) == 11, f"{len(lines)} lines")
    check(lines[0] == "# frame seconds kept culled clipped read_start", lines[0])
    fields = lines[6].split() if len(lines) > 6 else []
    check(fields[:2] == ["5", "0.0869"], f"frame 5: {lines[6:7]}")
    check(len(fields) == 6 and int(fields[2]) >= 1, f"frame 5 keeps the quad: {fields}")
    # A log that cannot be opened is said and the run goes on.
    s.run(["--boot-test", "2", "--nvram", "nv", "--poly-log", "no/such/poly.txt",
           "tv2a_pict.zip"]).expect(0, err_has=["[WARN ] could not open --poly-log "
                                                "'no/such/poly.txt'"])


def dump_audio(s):
    s.run(["--boot-test", "5", "--nvram", "nv", "--dump-audio", "sound.wav",
           s.set("tv2a_pict")]).expect(0, err_has=["wrote sound.wav ("])
    with wave.open(s.path("sound.wav")) as w:
        check(w.getnchannels() == 2, "channels")
        check(w.getsampwidth() == 2, "sample width")
        check(w.getframerate() == 44100, f"rate {w.getframerate()}")
        frames = w.getnframes()
        w.readframes(frames)
    s.run(["--boot-test", "2", "--nvram", "nv", "--dump-audio", "no/such/sound.wav",
           "tv2a_pict.zip"]).expect(1, err_has=["could not open 'no/such/sound.wav' for writing"])


def dumps(s):
    r = s.run(["--boot-test", "3", "--nvram", "nv", "--soft-render", "--dump-tilemap", "out",
               "--screenshot-frames", "2", s.set("tv2a_pict")]).expect(0)
    headers = {
        "software_000002.ppm": b"P6\n496 384\n255\n", "software_frame.ppm": b"P6\n496 384\n255\n",
        "frame.ppm": b"P6\n496 384\n255\n", "frame_below.ppm": b"P6\n496 384\n255\n",
        "frame_above.ppm": b"P6\n496 384\n255\n", "wireframe.ppm": b"P6\n496 384\n255\n",
        "tilemap0.pgm": b"P5\n512 512\n255\n", "tilemap3.pgm": b"P5\n512 512\n255\n",
        "characters.pgm": b"P5\n512 2048\n255\n", "display_list.txt": b"# read start 00000, ",
    }
    for name, head in headers.items():
        path = s.path("out", name)
        check(os.path.exists(path), f"{name} missing")
        if os.path.exists(path):
            check(s.read("out", name).startswith(head), f"{name} header")
    for name in ("software_000000.ppm", "software_000001.ppm"):
        check(not os.path.exists(s.path("out", name)), f"{name} written for an unlisted frame")
    sizes = {"display_list.bin": 0x8000 * 4, "framebuffer_a.bin": 0x40000 * 2,
             "texture0.bin": 0x80000 * 4, "colorxlat.bin": 0x6000 * 2,
             "palette_ram.bin": 0x2000 * 2, "work_ram.bin": 0x100000,
             "tile_ram.bin": 0x10000, "char_ram.bin": 0x80000}
    for name, size in sizes.items():
        path = s.path("out", name)
        check(os.path.exists(path) and os.path.getsize(path) == size, f"{name} size")
    check("software renderer wrote " in r.err and " 3D pixel(s) to out/software_000002.ppm" in r.err,
          r.err)
    # The pictures are the reference's, byte for byte.
    expected = os.path.join(SETS, "expected", "tv2a_pict.ppm")
    with open(expected, "rb") as f:
        reference = f.read()
    check(s.read("out", "software_000002.ppm") == reference, "frame 2 differs from the reference")
    check(s.read("out", "software_frame.ppm") == reference, "the last frame differs")
    result = subprocess.run([sys.executable, CHECK_NV, s.path("nv", "tv2a_pict.nv")],
                            capture_output=True, text=True)
    check(result.returncode == 0 and result.stdout.rstrip().endswith("passed, 0 failed"),
          result.stdout)
    # Every frame with an interval; the list, when given, wins.
    s.run(["--boot-test", "3", "--nvram", "nv", "--soft-render", "--dump-tilemap", "every",
           "--screenshot-interval", "2", "tv2a_pict.zip"]).expect(0)
    for name, present in (("software_000000.ppm", True), ("software_000001.ppm", False),
                          ("software_000002.ppm", True)):
        check(os.path.exists(s.path("every", name)) == present, f"interval: {name}")
    # Without --soft-render no frame is pictured during the run.
    s.run(["--boot-test", "3", "--nvram", "nv", "--dump-tilemap", "plain",
           "--screenshot-frames", "2", "tv2a_pict.zip"]).expect(0)
    check(not os.path.exists(s.path("plain", "software_000002.ppm")), "shot without --soft-render")
    check(os.path.exists(s.path("plain", "software_frame.ppm")), "final frame")


def dump_textures(s):
    """--dump-textures fills the set's texture dump folder; the setting alone
    does not start it in a boot test."""
    folder = s.path("nv", "textures", "tv2a_pict", "dump")
    s.run(["--boot-test", "2", "--nvram", "nv", s.set("tv2a_pict")]).expect(0)
    check(not os.path.exists(folder), "a dump without --dump-textures")
    with open(os.path.join(s.root, "cfg", "tovrin.ini"), "a") as f:
        f.write("\n[video]\ndump_textures = true\n")
    s.run(["--boot-test", "2", "--nvram", "nv", "tv2a_pict.zip"]).expect(0)
    check(not os.path.exists(folder), "the dump_textures setting started a dump")
    s.run(["--boot-test", "2", "--nvram", "nv", "--dump-textures", "tv2a_pict.zip"]).expect(
        0, err_has=["texture dump: collecting into '"])
    for name in ("index.html", os.path.join("frames", "sheet0.png"),
                 os.path.join("frames", "sheet1.png")):
        check(os.path.exists(os.path.join(folder, name)), f"{name} missing from the dump")


def echo_set(s, name, section):
    """An echo set end to end: its report section, its result block and its
    picture against the builder's prediction."""
    r = s.run(["--boot-test", "120", "--nvram", "nv", "--soft-render", "--dump-tilemap", "out",
               "--screenshot-frames", "119", s.set(name)]).expect(0)
    missing = in_order(r.out, section)
    check(missing is None, f"{name}: report line {missing!r} missing or out of order:\n{r.out}")
    check("faulted           : no\n" in r.out, r.out)
    check("copro work" not in r.out and "copro memory" not in r.out, r.out)
    check("=== coprocessor mathematics ===" not in r.out, "no TGP maths test on this board")
    uploaded = [l for l in r.out.splitlines() if l.startswith("copro uploaded    : ")]
    check(uploaded and not uploaded[0].startswith("copro uploaded    : 0 "), f"{uploaded}")
    result = subprocess.run([sys.executable, CHECK_NV, s.path("nv", name + ".nv")],
                            capture_output=True, text=True)
    check(result.returncode == 0 and result.stdout.rstrip().endswith("passed, 0 failed"),
          result.stdout)
    with open(os.path.join(SETS, "expected", name + ".ppm"), "rb") as f:
        check(s.read("out", "software_000119.ppm") == f.read(), f"{name}: frame 119 differs")
    return r


def sharc_echo(s):
    echo_set(s, "tv2b_echo", SHARC_SECTION)


def tgpx4_echo(s):
    r = echo_set(s, "tv2c_echo", TGPX4_SECTION)
    check("copro faulted     : no\n" in r.out, r.out)


def tgpx4_fault(s):
    """The TGPx4 faults on its group-3 word; the main CPU runs on."""
    r = s.run(["--boot-test", "30", "--nvram", "nv", s.set("tv2c_fault")]).expect(
        0, out_has=["frames run        : 30\n", "faulted           : no\n",
                    "copro faulted     : unimplemented opcode type at pc=002"],
        err_has=["mb86235: unimplemented opcode type"])
    missing = in_order(r.out, TGPX4_SECTION)
    check(missing is None, f"report line {missing!r} missing or out of order:\n{r.out}")
    result = subprocess.run([sys.executable, CHECK_NV, s.path("nv", "tv2c_fault.nv")],
                            capture_output=True, text=True)
    check(result.returncode == 0, result.stdout)


def refused(s):
    s.run(["--boot-test", "3", "missing.zip"]).expect(1, err_has=["missing.zip' does not exist"])
    s.run(["--boot-test", "3"]).expect(1, err_has=["[ERROR] --boot-test needs a ROM"])
    s.run(["--load-state", "x.tstate"]).expect(1, err_has=["[ERROR] --load-state needs a ROM"])
    s.run(["--boot-test", "3", "--nvram", "nv", "--load-state", "x.tstate",
           s.set("tv2a_idle")]).expect(1, err_has=["[ERROR] --load-state: failed to load 'x.tstate'"])
    # A Model 3 set: the database knows it, nothing here boots it.
    chip = bytes(range(256)) * 16
    with zipfile.ZipFile(s.path("tvm3.zip"), "w") as z:
        z.writestr("tvm3.ic1", chip)
    xml = s.read("games.xml").decode().replace(
        "</games>",
        '  <game name="tvm3" board="model3">\n    <title>Model 3 Test</title>\n'
        "    <manufacturer>Tovrin</manufacturer>\n    <year>2026</year>\n    <roms>\n"
        '      <region name="crom">\n'
        f'        <file name="tvm3.ic1" offset="0" crc="0x{zlib.crc32(chip) & 0xFFFFFFFF:08x}"/>\n'
        "      </region>\n    </roms>\n  </game>\n</games>")
    with open(s.path("games.xml"), "w") as f:
        f.write(xml)
    r = s.run(["--boot-test", "3", "tvm3.zip"]).expect(1)
    check("--boot-test needs a ROM" in r.err or "no machine can be built for 'tvm3'" in r.err,
          r.err)
    check("=== boot test ===" not in r.out, r.out)


def coin_at_mask(f, first, start_mask=0x0010):
    """The --coin-at script's pressed bits on frame f, as the program's
    rule gives them: coins at 0 and 42, start at 84, 168, 252 and 336,
    button 1 at 204, then start every 84 frames from 420 for 3360 frames,
    each held 12 frames."""
    if f < first:
        return 0
    t = f - first

    def held(start):
        return start <= t < start + 12

    if held(0) or held(42):
        return 0x0001
    if any(held(s) for s in (84, 168, 252, 336)):
        return start_mask
    if held(204):
        return 0x0100
    if 420 <= t < 420 + 3360 and (t - 420) % 84 < 12:
        return start_mask
    return 0


def model2o_run(s, name, board_line, adc):
    """The base Model 2 board's I/O-board set: booted with --coin-at 20, its
    checks pass, and its log of the ports the Z80 copies into shared RAM
    (one word a frame at 0x400 of backup RAM: ports in bits 0-23, the
    analog byte above) follows the script at most a frame late."""
    frames = 200
    r = s.run(["--boot-test", str(frames), "--coin-at", "20", "--nvram", "nv",
               s.set(name)]).expect(0, out_has=[board_line])
    for unit in UNITS:
        check(any(line.startswith(unit + " ") and " pass (worst near " in line
                  for line in r.out.splitlines()), f"{unit} did not pass:\n{r.out}")
    checked = subprocess.run([sys.executable, CHECK_NV, s.path("nv", name + ".nv")],
                             capture_output=True, text=True)
    last = checked.stdout.strip().splitlines()[-1:] or [""]
    check(checked.returncode == 0 and last[0].endswith(" passed, 0 failed"),
          f"check_nv: {checked.stdout}")
    nv = s.read("nv", name + ".nv")
    log = struct.unpack_from("<%dI" % frames, nv, 0x400)

    def expected(f):
        mask = coin_at_mask(f, 20)
        return (~mask & 0xFF) | (~(mask >> 8) & 0xFF) << 8 | 0xFF << 16 | adc << 24

    for f in range(frames):
        allowed = {expected(f)} | ({expected(f - 1)} if f > 0 else set())
        check(log[f] in allowed, f"frame {f}: logged {log[f]:08x}, expected {expected(f):08x}")
    return r


def model2o_io(s):
    model2o_run(s, "tv2o_io", "io board          : Model 1 I/O, firmware loaded", 0x5A)


def model2o_io2(s):
    r = model2o_run(s, "tv2o_io2", "io board          : Model 1 I/O (advanced), firmware loaded",
                    0xFF)
    gun = [l for l in r.out.splitlines() if l.startswith("io board gun fpga : ")]
    check(len(gun) == 1 and not gun[0].endswith(" 0 timer interrupt(s)"),
          f"the CTC's interrupts: {gun}")


def main():
    global TOVRIN, SETS
    TOVRIN = os.path.abspath(sys.argv[1])
    SETS = os.path.abspath(sys.argv[2])
    scenario = globals().get(sys.argv[3])
    if scenario is None:
        print(f"unknown scenario {sys.argv[3]}")
        return 2
    with tempfile.TemporaryDirectory(prefix="tovrin_boot_") as root:
        scenario(Sandbox(root))
    for f in FAILURES:
        print("FAIL:", f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
