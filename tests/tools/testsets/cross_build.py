"""Runs the tools the sets are built with: any command (`run`), and the
sound and drive-board programs built with the system's cross tools: 68000
programs linked at the sound program ROM's 0x600000, with the sound-board
tests' sine table, and Z80 programs assembled with z80asm."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOUND_PROGRAMS = os.path.join(HERE, "..", "..", "hw", "sound", "programs")


def run(cmd):
    result = subprocess.run(cmd, capture_output=True, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stdout + result.stderr)
        raise SystemExit("build_sets: %s failed" % " ".join(cmd))
    return result.stdout


def m68k_program(source, origin=0x600000):
    """The 68000 program in the file `source` (which may include the sound
    programs' files and sine441.inc) as a flat image from `origin` (the
    Model 2 sound board's program ROM sits at 0x600000)."""
    with tempfile.TemporaryDirectory(prefix="testsets-m68k-") as work:
        run([sys.executable, os.path.join(SOUND_PROGRAMS, "make_sine.py"),
             os.path.join(work, "sine441.inc"), "441", "16000", "sine"])
        obj, elf, image = (os.path.join(work, "sound" + x) for x in (".o", ".elf", ".bin"))
        run(["m68k-linux-gnu-as", "-m68000", "-I", SOUND_PROGRAMS, "-I", work, "-o", obj, source])
        run(["m68k-linux-gnu-ld", "-e", "0x%x" % origin, "-Ttext=0x%x" % origin, "-o", elf, obj])
        run(["m68k-linux-gnu-objcopy", "-O", "binary", elf, image])
        with open(image, "rb") as f:
            return f.read()


def z80_program(source):
    """The Z80 program in the file `source`, assembled with z80asm."""
    z80asm = shutil.which("z80asm")
    if not z80asm:
        raise SystemExit("build_sets: z80asm is missing (it is in scripts/packages.txt)")
    with tempfile.TemporaryDirectory(prefix="testsets-z80-") as work:
        target = os.path.join(work, "firmware.bin")
        run([z80asm, "-o", target, source])
        with open(target, "rb") as f:
            return f.read()
