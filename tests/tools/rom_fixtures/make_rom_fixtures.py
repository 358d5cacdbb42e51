#!/usr/bin/env python3
"""Builds the ROM-set test fixtures: chip dumps, the test games.xml, the sets'
archives made with the real tools (Info-ZIP zip, Python's zipfile, 7-Zip), the
same set in every archive flavour, damaged copies and hand-built hostile 7z
containers.

Usage: make_rom_fixtures.py OUT_DIR

Test processes started in parallel take a lock: one builds (in a temporary
folder renamed into place at the end), the others wait and reuse the tree,
which stays valid as long as it was made by this same script.
"""
import fcntl
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

SEVEN_ZIP = shutil.which("7zz") or shutil.which("7z") or "7zz"


def chip(name, size):
    """Deterministic chip contents, the same on every machine and Python."""
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{name}:{counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])


# Chip name -> size. The contents follow from the name alone.
CHIPS = {
    "tv_p0.bin": 0x1000, "tv_p1.bin": 0x1000, "tv_g0.bin": 0x800, "tv_g1.bin": 0x800,
    "tv_d.bin": 0x400, "tv_s.bin": 0x200,
    "tc_p0.bin": 0x1000, "tc_p1.bin": 0x1000,
    "dv.bin": 0x100, "tn.bin": 0x300,
    "ts.bin": 0x200, "shared.bin": 0x200, "to.bin": 0x200,
    "rc.bin": 0x100, "r1.bin": 0x100, "r2.bin": 0x100,
    "ta_new.bin": 0x100, "tm3.bin": 0x800,
    "nocrc.bin": 0x80,
}
# Files of the parent test set; tv_x.bin is declared but never shipped.
TVTEST_FILES = ["tv_p0.bin", "tv_p1.bin", "tv_g0.bin", "tv_g1.bin", "tv_d.bin", "tv_s.bin"]


def crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def games_xml():
    c = {name: crc(chip(name, size)) for name, size in CHIPS.items()}
    h = lambda name: f"0x{c[name]:08x}"
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<!-- Test sets made by tests/tools/rom_fixtures/make_rom_fixtures.py; every
     chip is generated from its name, so the CRCs below never change. -->
<games>
  <game name="tvtest" board="model2a">
    <title>Tovrin Test Board</title>
    <manufacturer>Tovrin</manufacturer>
    <year>2026</year>
    <roms>
      <region name="maincpu" stride="4" chunk="2">
        <file name="tv_p0.bin" offset="0" crc="{h('tv_p0.bin')}"/>
        <file name="tv_p1.bin" offset="2" crc="{h('tv_p1.bin')}"/>
      </region>
      <region name="gfx" size="0x2000" fill="0xff" stride="2" chunk="2" byte_swap="true">
        <file name="tv_g0.bin" offset="0" crc="{h('tv_g0.bin')}"/>
        <file name="tv_g1.bin" offset="0x1000" stride="2" chunk="1" crc="{h('tv_g1.bin')}"/>
        <patch offset="0" bits="16" value="0x1234"/>
        <patch offset="4" bits="32" value="0xdeadbeef" endian="big"/>
        <patch offset="8" bits="32" value="0x11223344"/>
      </region>
      <region name="data" size="0x1000" fill="0x5a">
        <file name="tv_d.bin" crc="{h('tv_d.bin')}"/>
        <copy from="0" to="0x400" size="0x400"/>
        <patch offset="0x800" bits="64" value="0x0102030405060708" endian="big"/>
      </region>
      <region name="sound" required="false">
        <file name="tv_s.bin" crc="{h('tv_s.bin')}"/>
      </region>
      <region name="extra" required="false">
        <file name="tv_x.bin" crc="0x0badf00d"/>
      </region>
    </roms>
  </game>
  <game name="tvclone" parent="tvtest" preliminary="true">
    <version>Rev B</version>
    <roms>
      <region name="maincpu" stride="4" chunk="2">
        <file name="tc_p0.bin" offset="0" crc="{h('tc_p0.bin')}"/>
        <file name="tc_p1.bin" offset="2" crc="{h('tc_p1.bin')}"/>
      </region>
    </roms>
  </game>
  <game name="tvdev" board="model1">
    <title>Tovrin Test Device</title>
    <roms><region name="devrom"><file name="dv.bin" crc="{h('dv.bin')}"/></region></roms>
  </game>
  <game name="tvneed" board="model1">
    <title>Tovrin Needs A Device</title>
    <devices><device name="tvdev"/></devices>
    <roms>
      <region name="maincpu"><file name="tn.bin" crc="{h('tn.bin')}"/></region>
      <region name="devrom"><file name="dv.bin" crc="{h('dv.bin')}"/></region>
    </roms>
  </game>
  <game name="tvshare" board="model2b">
    <title>Tovrin Shares A Chip</title>
    <roms><region name="maincpu">
      <file name="ts.bin" crc="{h('ts.bin')}"/>
      <file name="shared.bin" offset="0x200" crc="{h('shared.bin')}"/>
    </region></roms>
  </game>
  <game name="tvother" board="model2b">
    <title>Tovrin Other Set</title>
    <roms><region name="maincpu">
      <file name="to.bin" crc="{h('to.bin')}"/>
      <file name="shared.bin" offset="0x200" crc="{h('shared.bin')}"/>
    </region></roms>
  </game>
  <game name="tvrev1" board="model2c">
    <title>Tovrin Revisions</title>
    <version>Rev A</version>
    <roms><region name="maincpu">
      <file name="rc.bin" crc="{h('rc.bin')}"/>
      <file name="r1.bin" offset="0x100" crc="{h('r1.bin')}"/>
    </region></roms>
  </game>
  <game name="tvrev2" parent="tvrev1">
    <version>Rev B</version>
    <roms><region name="maincpu">
      <file name="rc.bin" crc="{h('rc.bin')}"/>
      <file name="r2.bin" offset="0x100" crc="{h('r2.bin')}"/>
    </region></roms>
  </game>
  <game name="tvalt" board="model2">
    <title>Tovrin Alternative Dump</title>
    <roms><region name="maincpu">
      <file name="ta.bin" crc="0x12345678" alt_crc="{h('ta_new.bin')}"/>
    </region></roms>
  </game>
  <game name="tvm3" board="model3" preliminary="true">
    <title>Tovrin Model 3 Test</title>
    <year>2026</year>
    <model3 step="2.0"/>
    <roms><region name="crom"><file name="tm3.bin" crc="{h('tm3.bin')}"/></region></roms>
  </game>
  <game name="tvnocrc" board="model2a">
    <title>Tovrin Name Match</title>
    <roms><region name="maincpu"><file name="Folder/NoCrc.BIN"/></region></roms>
  </game>
</games>
"""


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def info_zip(out, cwd, files, store=False):
    os.makedirs(os.path.dirname(out), exist_ok=True)
    run(["zip", "-q", "-X", "-0" if store else "-9", out] + files, cwd)


def seven_zip(out, cwd, files, *switches):
    run([SEVEN_ZIP, "a", "-t7z", "-bd", "-bb0", "-y", out] + list(switches) + files, cwd)


def py_zip(out, chips_dir, files, method):
    with zipfile.ZipFile(out, "w", compression=method) as z:
        for f in files:
            z.write(os.path.join(chips_dir, f), f)


# Hand-built 7z containers: a signature header pointing at a given header.
def seven_zip_container(packed, header, next_offset=None, next_size=None):
    next_offset = len(packed) if next_offset is None else next_offset
    next_size = len(header) if next_size is None else next_size
    start = struct.pack("<QQI", next_offset, next_size, crc(header))
    return b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", crc(start)) + start + packed + header


def number(v):
    """The 7z header's variable-length number."""
    if v < 0x80:
        return bytes([v])
    return b"\xff" + struct.pack("<Q", v)


def hostile_archives(out):
    # A count of pack streams no header could hold.
    write(f"{out}/hostile_pack_count.7z",
          seven_zip_container(b"", b"\x01\x04\x06\x00" + number(1 << 40) + b"\x00\x00\x00"))
    # A folder count far beyond the header's bytes.
    write(f"{out}/hostile_folder_count.7z",
          seven_zip_container(b"", b"\x01\x04\x07\x0b" + number(1 << 40) + b"\x00\x00\x00"))
    # A stored block claiming 1 TiB of output from four packed bytes.
    folder = b"\x01\x01\x00"  # one coder, id size 1, id 00 (copy)
    header = (b"\x01\x04" + b"\x06\x00\x01\x09\x04\x00" + b"\x07\x0b\x01\x00" + folder +
              b"\x0c" + number(1 << 30) + b"\x00" + b"\x00" +
              b"\x05\x01\x11" + number(1 + 6 + 2) + b"\x00" + "a.b".encode("utf-16-le") + b"\x00\x00" +
              b"\x00" + b"\x00")
    write(f"{out}/hostile_unpack_size.7z", seven_zip_container(b"ABCD", header))
    # The same block claiming 8 bytes over four: the data runs out.
    header_short = header.replace(number(1 << 30), number(8))
    write(f"{out}/hostile_short_stream.7z", seven_zip_container(b"ABCD", header_short))
    # A header said to lie far past the end of the file.
    write(f"{out}/hostile_header_offset.7z",
          seven_zip_container(b"", b"\x01\x00", next_offset=1 << 50))
    # A packed header that would unpack to 1 GiB.
    encoded = (b"\x17" + b"\x06\x00\x01\x09\x04\x00" + b"\x07\x0b\x01\x00" + folder +
               b"\x0c" + number(1 << 30) + b"\x00" + b"\x00")
    write(f"{out}/hostile_packed_header.7z", seven_zip_container(b"ABCD", encoded))
    # Substreams before the folders they split, and a second folder record
    # with more folders than the substream record counted.
    names = b"\x11" + number(1 + 10 + 2) + b"\x00" + "a.bin".encode("utf-16-le") + b"\x00\x00"
    write(f"{out}/hostile_record_order.7z", seven_zip_container(
        bytes(range(12)),
        bytes.fromhex("01 04 06 00 01 09 0C 00 08 00 07 0B 01 00 01 01 00 0C 0C 00 00 05 01") +
        names + b"\x00\x00"))
    two = b"\x11" + number(1 + 20 + 4) + b"\x00" + "a.bin".encode("utf-16-le") + b"\x00\x00" + \
        "b.bin".encode("utf-16-le") + b"\x00\x00"
    write(f"{out}/hostile_repeated_folders.7z", seven_zip_container(
        bytes(range(12)),
        bytes.fromhex("01 04 06 00 02 09 06 06 00 07 0B 01 00 01 01 00 0C 06 00 08 00"
                      "07 0B 02 00 01 01 00 01 01 00 0C 06 06 00 00 05 02") + two + b"\x00\x00"))
    # A file count of 2^40.
    write(f"{out}/hostile_file_count.7z",
          seven_zip_container(b"", b"\x01\x05" + number(1 << 40) + b"\x00\x00"))


def build(out, root):
    chips_dir = f"{out}/chips"
    for name, size in CHIPS.items():
        write(f"{chips_dir}/{name}", chip(name, size))
    # The alternative dump of tvalt ships under the record's own name.
    write(f"{chips_dir}/alt/ta.bin", chip("ta_new.bin", CHIPS["ta_new.bin"]))
    write(f"{chips_dir}/folder/nocrc.BIN", chip("nocrc.bin", CHIPS["nocrc.bin"]))
    write(f"{out}/games.xml", games_xml().encode())

    sets = f"{out}/sets"
    os.makedirs(sets)
    info_zip(f"{sets}/tvtest.zip", chips_dir, TVTEST_FILES)
    info_zip(f"{sets}/tvclone.zip", chips_dir, ["tc_p0.bin", "tc_p1.bin"])
    info_zip(f"{sets}/tvdev.zip", chips_dir, ["dv.bin"])
    info_zip(f"{sets}/tvneed.zip", chips_dir, ["tn.bin"])
    info_zip(f"{sets}/tvshare.zip", chips_dir, ["ts.bin"])
    info_zip(f"{sets}/tvother.zip", chips_dir, ["to.bin", "shared.bin"])
    seven_zip(f"{sets}/tvm3.7z", chips_dir, ["tm3.bin"], "-m0=LZMA2")
    run(["zip", "-q", "-X", f"{sets}/tvalt.zip", "ta.bin"], f"{chips_dir}/alt")
    run(["zip", "-q", "-X", f"{sets}/tvnocrc.zip", "folder/nocrc.BIN"], chips_dir)
    # An archive holding one revision's chips under another revision's name.
    info_zip(f"{out}/revs/tvrev1.zip", chips_dir, ["rc.bin", "r2.bin"])
    # A clone's chips kept inside its parent's archive.
    info_zip(f"{out}/merged/tvtest.zip", chips_dir, TVTEST_FILES + ["tc_p0.bin", "tc_p1.bin"])
    # Load failures: a clone without its parent, missing chips, a wrong chip,
    # a set whose device archive is absent.
    info_zip(f"{out}/lonely/tvclone.zip", chips_dir, ["tc_p0.bin", "tc_p1.bin"])
    info_zip(f"{out}/partial/tvtest.zip", chips_dir, ["tv_p0.bin", "tv_g1.bin", "tv_s.bin"])
    write(f"{out}/stage_wrong/tv_p0.bin", chip("not the real tv_p0", 0x1000))
    for f in TVTEST_FILES[1:]:
        write(f"{out}/stage_wrong/{f}", chip(f, CHIPS[f]))
    info_zip(f"{out}/wrongcrc/tvtest.zip", f"{out}/stage_wrong", TVTEST_FILES)
    info_zip(f"{out}/nodev/tvneed.zip", chips_dir, ["tn.bin"])
    # The same set as a solid 7z, for dumps that must match the zip's.
    seven_zip(f"{out}/solid/tvtest.7z", chips_dir, TVTEST_FILES, "-m0=LZMA2", "-ms=on")
    # A set under a name that says nothing about it.
    info_zip(f"{out}/anonymous/whatever.zip", chips_dir, TVTEST_FILES)

    # The parent set in every archive flavour the index reads.
    v = f"{out}/variants"
    os.makedirs(v)
    info_zip(f"{v}/infozip_deflate.zip", chips_dir, TVTEST_FILES)
    info_zip(f"{v}/infozip_store.zip", chips_dir, TVTEST_FILES, store=True)
    run(["zip", "-q", "-r", "-X", f"{v}/infozip_folder.zip", "tvtest"],
        _staged(out, chips_dir, "tvtest", TVTEST_FILES))
    py_zip(f"{v}/python_deflate.zip", chips_dir, TVTEST_FILES, zipfile.ZIP_DEFLATED)
    py_zip(f"{v}/python_stored.zip", chips_dir, TVTEST_FILES, zipfile.ZIP_STORED)
    py_zip(f"{v}/python_bzip2.zip", chips_dir, TVTEST_FILES, zipfile.ZIP_BZIP2)
    seven_zip(f"{v}/lzma_nonsolid.7z", chips_dir, TVTEST_FILES, "-m0=LZMA", "-ms=off")
    seven_zip(f"{v}/lzma_solid_plainheader.7z", chips_dir, TVTEST_FILES, "-m0=LZMA", "-ms=on",
              "-mhc=off")
    seven_zip(f"{v}/lzma2_solid.7z", chips_dir, TVTEST_FILES, "-m0=LZMA2", "-ms=on", "-mhc=on")
    seven_zip(f"{v}/lzma2_nonsolid_plainheader.7z", chips_dir, TVTEST_FILES, "-m0=LZMA2",
              "-ms=off", "-mhc=off")
    seven_zip(f"{v}/bcj_lzma_solid.7z", chips_dir, TVTEST_FILES, "-m0=BCJ", "-m1=LZMA", "-ms=on")
    seven_zip(f"{v}/bcj_lzma2_nonsolid.7z", chips_dir, TVTEST_FILES, "-m0=BCJ", "-m1=LZMA2",
              "-ms=off", "-mhc=off")
    for name, flt in (("delta", "Delta:4"), ("arm64", "ARM64"), ("ppc", "PPC"), ("arm", "ARM"),
                      ("armt", "ARMT"), ("sparc", "SPARC"), ("ia64", "IA64")):
        seven_zip(f"{v}/{name}_lzma2_solid.7z", chips_dir, TVTEST_FILES, f"-m0={flt}", "-m1=LZMA2",
                  "-ms=on")
    seven_zip(f"{v}/deflate.7z", chips_dir, TVTEST_FILES, "-m0=Deflate", "-ms=off")
    seven_zip(f"{v}/copy.7z", chips_dir, TVTEST_FILES, "-m0=Copy", "-ms=off")
    seven_zip(f"{v}/folder.7z", _staged(out, chips_dir, "tvtest7", TVTEST_FILES, empty=True),
              ["tvtest7"], "-m0=LZMA2")

    # Names outside ASCII and Latin-1 (the index keeps them as UTF-8).
    stage = f"{out}/stage_names"
    write(f"{stage}/\u00e9t\u00e9.bin", chip("dv.bin", CHIPS["dv.bin"]))
    write(f"{stage}/\u03c8.bin", chip("tn.bin", CHIPS["tn.bin"]))
    seven_zip(f"{out}/names/names.7z", stage, ["\u00e9t\u00e9.bin", "\u03c8.bin"], "-m0=LZMA2")

    # Damaged copies.
    c = f"{out}/corrupt"
    os.makedirs(c)
    stored = open(f"{v}/infozip_store.zip", "rb").read()
    at = stored.index(chip("tv_p0.bin", 0x1000)[:64]) + 100
    write(f"{c}/tvtest_badcrc.zip", stored[:at] + bytes([stored[at] ^ 0xFF]) + stored[at + 1:])
    write(f"{c}/tvtest_truncated.zip", stored[: len(stored) // 2])
    # The first file's uncompressed size in the central directory, made huge
    # (beyond any chip) and merely too large (beyond the data stored).
    cd = stored.index(b"PK\x01\x02")
    for name, size in (("tvtest_hugesize.zip", 0xFFFFFFF0), ("tvtest_longsize.zip", 0x2000)):
        write(f"{c}/{name}", stored[: cd + 24] + struct.pack("<I", size) + stored[cd + 28:])
    # tv_g1.bin claiming twice its size: more than its place in a sized region.
    at = stored.index(b"PK\x01\x02")
    while stored[at + 46:at + 46 + 9] != b"tv_g1.bin":
        at = stored.index(b"PK\x01\x02", at + 4)
    size = struct.unpack("<I", stored[at + 24:at + 28])[0]
    write(f"{c}/tvtest_g1size.zip", stored[: at + 24] + struct.pack("<I", size * 2) + stored[at + 28:])
    copy7 = open(f"{v}/copy.7z", "rb").read()
    at = copy7.index(chip("tv_p0.bin", 0x1000)[:64]) + 100
    write(f"{c}/tvtest_badcrc.7z", copy7[:at] + bytes([copy7[at] ^ 0xFF]) + copy7[at + 1:])
    lz = open(f"{v}/lzma2_solid.7z", "rb").read()
    write(f"{c}/tvtest_truncated.7z", lz[: len(lz) // 2])
    # Packed data damaged while the header stays intact.
    write(f"{c}/tvtest_baddata.7z", lz[:40] + bytes(b ^ 0x5A for b in lz[40:200]) + lz[200:])
    # Entries the zip reader lists but cannot unpack: encrypted, and a method
    # (LZMA inside zip) outside what it decodes.
    run(["zip", "-q", "-X", "-P", "secret", f"{c}/tvtest_encrypted.zip"] + TVTEST_FILES, chips_dir)
    py_zip(f"{c}/tvtest_zip_lzma.zip", chips_dir, TVTEST_FILES, zipfile.ZIP_LZMA)
    # An empty entry carrying a real chip's CRC: no bytes have CRC 0.
    forged = f"{c}/tvtest_emptyforged.zip"
    with zipfile.ZipFile(forged, "w", compression=zipfile.ZIP_STORED) as z:
        z.writestr("tv_p0.bin", b"")
        for f in TVTEST_FILES[1:]:
            z.write(os.path.join(chips_dir, f), f)
    data = bytearray(open(forged, "rb").read())
    want = struct.pack("<I", crc(chip("tv_p0.bin", CHIPS["tv_p0.bin"])))
    data[14:18] = want  # the first local header
    cd = data.index(b"PK\x01\x02")
    data[cd + 16:cd + 20] = want
    write(forged, bytes(data))
    # Three chips whose directory entries claim 1 GiB each.
    huge = f"{c}/huge_entries.zip"
    py_zip(huge, chips_dir, ["tv_g0.bin", "tv_g1.bin", "tv_d.bin"], zipfile.ZIP_STORED)
    data = bytearray(open(huge, "rb").read())
    at = data.index(b"PK\x01\x02")
    while at >= 0:
        data[at + 24:at + 28] = struct.pack("<I", 1 << 30)
        at = data.find(b"PK\x01\x02", at + 4)
    write(huge, bytes(data))
    write(f"{c}/three_bytes.zip", b"PK\x03")
    write(f"{c}/not_an_archive.zip", b"this is plain text, not an archive\n")
    hostile_archives(c)


def _staged(out, chips_dir, folder, files, empty=False):
    """A staging folder holding `folder/` with the chips (and an empty file
    and an empty sub-folder when asked), for archives that keep folders."""
    stage = f"{out}/stage_{folder}"
    for f in files:
        write(f"{stage}/{folder}/{f}", open(f"{chips_dir}/{f}", "rb").read())
    if empty:
        write(f"{stage}/{folder}/empty.bin", b"")
        os.makedirs(f"{stage}/{folder}/sub", exist_ok=True)
    return stage


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit("usage: make_rom_fixtures.py OUT_DIR")
    out = os.path.abspath(sys.argv[1])
    stamp = hashlib.sha256(open(__file__, "rb").read()).hexdigest()
    stamp_path = os.path.join(out, "stamp")
    parent = os.path.dirname(out)
    os.makedirs(parent, exist_ok=True)
    # Test processes start in parallel: one builds, the others wait and reuse.
    with open(os.path.join(parent, ".rom_fixtures.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(stamp_path) and open(stamp_path).read() == stamp:
            return
        build_into(out, parent, stamp)


def build_into(out, parent, stamp):
    work = tempfile.mkdtemp(prefix=".rom_fixtures_", dir=parent)
    try:
        build(work, parent)
        with open(os.path.join(work, "stamp"), "w") as f:
            f.write(stamp)
        old = None
        if os.path.exists(out):
            old = tempfile.mkdtemp(prefix=".rom_fixtures_old_", dir=parent)
            try:
                os.rename(out, os.path.join(old, "x"))
            except OSError:
                pass
        os.rename(work, out)
        work = None
        if old:
            shutil.rmtree(old, ignore_errors=True)
    finally:
        if work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
