#!/usr/bin/env python3
"""An independent reader and writer of state files, built from the format
alone (zlib and struct only). It checks a file the program wrote byte by byte
and writes files of its own for the program to load back.

usage: state_file_reader.py <state_tool> <scratch folder>
"""
import os
import struct
import subprocess
import sys
import zlib

HOST_TAG = 0x54534F48
BOARD_MODEL2B = 2


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short read at %d (+%d of %d)" % (self.pos, n, len(self.data)))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def left(self):
        return len(self.data) - self.pos


def parse_file(raw):
    """The container: magic, u64 image size, one zlib stream."""
    assert raw[:8] == b"TOVRINSZ", raw[:8]
    (size,) = struct.unpack_from("<Q", raw, 8)
    assert raw[16] == 0x78, "not a zlib stream header"
    d = zlib.decompressobj()
    image = d.decompress(raw[16:])
    assert d.eof, "zlib stream does not end"
    assert d.unused_data == b"", "bytes after the zlib stream"
    assert len(image) == size, (len(image), size)
    return image


def parse_image(image):
    """The image and the test board's body, then the host section."""
    r = Reader(image)
    assert r.take(8) == b"TOVRINST"
    out = {"version": r.u32()}
    name_length = r.u32()
    out["set"] = r.take(name_length).decode()
    out["board"] = r.u32()
    out["frame"] = r.u32()
    out["bank"] = r.u8()
    out["status"] = r.u16()
    out["ram"] = r.take(r.u32()).hex()
    fifo_count = r.u32()
    out["fifo"] = ",".join(str(r.u32()) for _ in range(fifo_count))
    out["extra"] = r.u32() if out["version"] > 2 else None
    assert r.u32() == HOST_TAG, "no host section"
    section = Reader(r.take(r.u32()))
    assert section.u8() == 1, "host format byte"
    out["force"] = section.u32()
    assert section.left() == 0, "host section longer than its fields"
    assert r.left() == 0, "bytes after the host section"
    return out


def build_image(fields, version=4, magic=b"TOVRINST", host=True):
    name = fields["set"].encode()
    body = struct.pack("<I", fields["frame"]) + bytes([fields["bank"]])
    body += struct.pack("<H", fields["status"])
    ram = bytes.fromhex(fields["ram"])
    body += struct.pack("<I", len(ram)) + ram
    fifo = [int(x) for x in fields["fifo"].split(",") if x]
    body += struct.pack("<I", len(fifo)) + b"".join(struct.pack("<I", x) for x in fifo)
    if version > 2:
        body += struct.pack("<I", fields["extra"])
    image = magic + struct.pack("<II", version, len(name)) + name
    image += struct.pack("<I", fields["board"]) + body
    if host:
        section = bytes([1]) + struct.pack("<I", fields["force"])
        image += struct.pack("<II", HOST_TAG, len(section)) + section
    return image


def build_file(image, magic=b"TOVRINSZ", level=9):
    return magic + struct.pack("<Q", len(image)) + zlib.compress(image, level)


def tool_fields(line):
    fields = dict(kv.split("=", 1) for kv in line.split())
    for key in ("frame", "bank", "status", "extra", "force"):
        fields[key] = int(fields[key])
    return fields


def run(tool, *args):
    p = subprocess.run([tool, *args], capture_output=True, text=True)
    return p.returncode, tool_fields(p.stdout.strip()) if p.stdout.strip() else None


def main():
    tool, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    failures = []

    def check(cond, what):
        print(("ok   " if cond else "FAIL ") + what)
        if not cond:
            failures.append(what)

    # 1. A file the program writes parses field by field.
    path = os.path.join(scratch, "written.tstate")
    code, printed = run(tool, "write", path, "skytargt", "5")
    check(code == 0, "program writes a state file")
    with open(path, "rb") as f:
        parsed = parse_image(parse_file(f.read()))
    check(parsed["version"] == 4, "version field is 4")
    check(parsed["set"] == "skytargt", "set name field")
    check(parsed["board"] == BOARD_MODEL2B, "board kind field")
    for key in ("frame", "bank", "status", "ram", "fifo", "extra", "force"):
        check(parsed[key] == printed[key], "body field %s matches the board" % key)

    # 2. Files this reader writes load back into the program.
    mine = {"set": "skytargt", "board": BOARD_MODEL2B, "frame": 77, "bank": 3,
            "status": 0xBEEF, "ram": bytes(range(48)).hex(), "fifo": "9,8,7",
            "extra": 5, "force": 0xCAFE}
    cases = [
        ("current format", build_file(build_image(mine)), True, mine["extra"]),
        ("older magics", build_file(build_image(mine, magic=b"VRNSTATE"), magic=b"VRNSTATZ"),
         True, mine["extra"]),
        ("version 2 body", build_file(build_image(mine, version=2)), True, 0),
        ("bare image, no container", build_image(mine), True, mine["extra"]),
    ]
    for what, data, loads, extra in cases:
        path = os.path.join(scratch, "mine.tstate")
        with open(path, "wb") as f:
            f.write(data)
        code, loaded = run(tool, "check", path, "skytargt")
        check(code == 0, "program loads: " + what)
        expected = dict(mine, extra=extra)
        for key in ("frame", "bank", "status", "ram", "fifo", "extra", "force"):
            check(loaded[key] == expected[key], "%s: field %s" % (what, key))

    # 3. Damaged files are refused and the board stays in its power-on state.
    image = build_image(mine)
    bank_at = 16 + len(mine["set"]) + 4 + 4
    damaged = [
        ("body cut short", build_file(image[:40])),
        ("bank out of range", build_file(image[:bank_at] + bytes([4]) + image[bank_at + 1:])),
        ("raw size lies", b"TOVRINSZ" + struct.pack("<Q", len(image) + 1) + zlib.compress(image)),
        ("raw size zero", b"TOVRINSZ" + struct.pack("<Q", 0) + zlib.compress(image)),
        ("other set", build_file(build_image(dict(mine, set="skytargx")))),
    ]
    for what, data in damaged:
        path = os.path.join(scratch, "bad.tstate")
        with open(path, "wb") as f:
            f.write(data)
        code, loaded = run(tool, "check", path, "skytargt")
        check(code == 1, "program refuses: " + what)
        check(loaded is not None and loaded["frame"] == 0 and loaded["force"] == 0,
              "board unchanged after: " + what)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
