#!/usr/bin/env python3
"""Reads and writes the Model 3 NVRAM file: a chain of chunks
{u32 total, u32 name length, u32 creator length, name NUL, creator NUL,
data}, little-endian, the first named "Tovrin NVRAM State" (data: u32 0 and
the set name), then "93C46" (128 EEPROM bytes and 38 fixed bytes),
"Backup RAM" (0x20000 bytes, each 32-bit word little-endian) and
"Tovrin RTC" (u64 seconds since 1970).

Usage: m3_nv.py read FILE            prints the chunks and the clock
       m3_nv.py write FILE SET [--rtc SECONDS] [--backup FILE]
"""
import argparse
import struct
import sys

FIRST = "Tovrin NVRAM State"

BACKUP_SIZE = 0x20000


def chunks(data):
    """(name, data) of each chunk up to the first bad one."""
    out, at = [], 0
    while len(data) - at >= 12:
        total, name_length, creator_length = struct.unpack_from("<3I", data, at)
        if total == 0 or total > len(data) - at or total < 12 + name_length + creator_length:
            break
        name = data[at + 12:at + 12 + name_length].rstrip(b"\0").decode("latin-1")
        start = at + 12 + name_length + creator_length
        out.append((name, data[start:at + total]))
        at += total
    return out


def is_nvram(data):
    found = chunks(data)
    return bool(found) and found[0][0] == FIRST and found[0][1][:4] == b"\0\0\0\0"


def chunk(name, body):
    raw = name.encode("ascii") + b"\0"
    creator = b"Tovrin\0"
    return struct.pack("<3I", 12 + len(raw) + len(creator) + len(body), len(raw), len(creator)) + \
        raw + creator + body


def image(set_name, rtc=946684800, backup=None, eeprom=None):
    backup = bytes(backup or bytes(BACKUP_SIZE))[:BACKUP_SIZE].ljust(BACKUP_SIZE, b"\0")
    eeprom = bytes(eeprom or b"\xff" * 128)[:128].ljust(128, b"\xff")
    fixed = struct.pack("<7IB2IB", 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1)
    return (chunk(FIRST, b"\0\0\0\0" + set_name.encode("ascii") + b"\0") +
            chunk("93C46", eeprom + fixed) + chunk("Backup RAM", backup) +
            chunk("Tovrin RTC", struct.pack("<Q", rtc)))


def backup_ram(data):
    """The backup RAM bytes as the file holds them (words little-endian)."""
    for name, body in chunks(data):
        if name == "Backup RAM":
            return body
    return b""


def main(argv):
    parser = argparse.ArgumentParser(description="Model 3 NVRAM files.")
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("read")
    r.add_argument("file")
    w = sub.add_parser("write")
    w.add_argument("file")
    w.add_argument("set")
    w.add_argument("--rtc", type=int, default=946684800)
    w.add_argument("--backup")
    args = parser.parse_args(argv)
    if args.command == "read":
        with open(args.file, "rb") as f:
            data = f.read()
        for name, body in chunks(data):
            extra = ""
            if name == "Tovrin RTC" and len(body) >= 8:
                extra = " seconds %d" % struct.unpack_from("<Q", body)[0]
            print("%-20s %6d byte(s)%s" % (name, len(body), extra))
        return 0 if is_nvram(data) else 1
    backup = None
    if args.backup:
        with open(args.backup, "rb") as f:
            backup = f.read()
    with open(args.file, "wb") as f:
        f.write(image(args.set, args.rtc, backup))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
