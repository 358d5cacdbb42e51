#!/usr/bin/env python3
"""End-to-end checks of the ROM commands through the rom_cli driver.

- every fixture archive's index listing against `unzip -v` and `7z l -slt`;
- --dump-roms output against an independent rebuild of the regions in Python,
  for the test sets and for randomly generated region layouts (interleave,
  per-file interleave, copies, patches of every width and endianness, byte
  swap), from ZIP and from solid 7z;
- --list-games output and exit codes, with a good and a broken games.xml;
- the user texts of failed loads (clone without parent, missing and wrong
  chips, singular and plural).

Usage: rom_cli_check.py ROM_CLI SOURCE_DIR WORK_DIR
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile
import zlib

ROM_CLI, SOURCE, WORK = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
# The program itself, when given, answers the listing and dump commands the
# way a user meets them; its settings and log go to a folder of the check's.
PROGRAM = sys.argv[4] if len(sys.argv) > 4 else None
FIXTURES = os.path.join(os.path.dirname(WORK), "fixtures")
SEVEN_ZIP = shutil.which("7zz") or shutil.which("7z")
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def cli(*args, cwd=None):
    exe, env = ROM_CLI, None
    if PROGRAM and args and args[0] in ("--list-games", "--dump-roms"):
        exe = PROGRAM
        env = dict(os.environ, APPDATA=os.path.join(WORK, "appdata"))
        os.makedirs(env["APPDATA"], exist_ok=True)
    p = subprocess.run([exe] + list(args), cwd=cwd, capture_output=True, text=True,
                       errors="replace", env=env)
    check(p.returncode in (0, 1), f"rom_cli {args} ended with {p.returncode} (crash?)")
    check("Sanitizer" not in p.stderr and "runtime error:" not in p.stderr,
          f"rom_cli {args} tripped a sanitizer:\n{p.stderr}")
    return p


# ---------------------------------------------------------------- listings
def our_listing(path):
    p = cli("--list-archive", path)
    if p.returncode != 0:
        return None
    rows = []
    for line in p.stdout.splitlines():
        name, size, crc = line.split("\t")
        rows.append((name, int(size), int(crc, 16)))
    return sorted(rows)


def unzip_listing(path):
    p = subprocess.run(["unzip", "-v", path], capture_output=True, text=True, errors="replace")
    if p.returncode not in (0, 1):
        return None
    lines = p.stdout.splitlines()
    try:
        start = next(i for i, l in enumerate(lines) if l.startswith("--------")) + 1
    except StopIteration:
        return None
    rows = []
    for line in lines[start:]:
        if line.startswith("--------"):
            break
        fields = line.split(None, 7)
        name = fields[7]
        if name.endswith("/"):
            continue
        rows.append((name, int(fields[0]), int(fields[6], 16)))
    return sorted(rows)


def seven_zip_listing(path):
    p = subprocess.run([SEVEN_ZIP, "l", "-slt", path], capture_output=True, text=True,
                       errors="replace")
    if p.returncode != 0:
        return None
    body = p.stdout.split("----------\n", 1)
    if len(body) < 2:
        return None
    rows = []
    for block in body[1].split("\n\n"):
        props = dict(l.split(" = ", 1) for l in block.splitlines() if " = " in l)
        if "Path" not in props:
            continue
        if props.get("Folder") == "+" or "D" in props.get("Attributes", "").split(" ")[0]:
            continue
        rows.append((props["Path"], int(props.get("Size") or 0), int(props.get("CRC") or "0", 16)))
    return sorted(rows)


def check_listings():
    compared = 0
    for folder, _, files in os.walk(FIXTURES):
        for f in sorted(files):
            path = os.path.join(folder, f)
            if not (f.endswith(".zip") or f.endswith(".7z")):
                continue
            ours = our_listing(path)
            theirs = unzip_listing(path) if f.endswith(".zip") else seven_zip_listing(path)
            if ours is None or theirs is None:
                # A damaged archive may be refused by either side, but an
                # archive the reference tool lists must list here too unless
                # it is one of the damaged or hostile copies.
                check(ours is not None or theirs is None or "/corrupt" in path,
                      f"{path}: listed by the reference tool but refused here")
                continue
            compared += 1
            check(ours == theirs, f"{path}: listing differs\n  ours:   {ours}\n  theirs: {theirs}")
    check(compared >= 25, f"only {compared} archives were cross-checked")


# ---------------------------------------------------------------- regions
def integer(text, default=0):
    if text is None:
        return default
    text = text.strip(" \t")
    return int(text[2:], 16) if len(text) > 2 and text[:2].lower() == "0x" else int(text, 10)


def rebuild_region(region, files):
    """The region layout rules, written independently of the C++ builder."""
    stride = integer(region.get("stride"), 1)
    chunk = integer(region.get("chunk"), 1)
    specs = region.findall("file")
    placed = []
    needed = 0
    for spec, data in zip(specs, files):
        fs, fc = integer(spec.get("stride")), integer(spec.get("chunk"))
        s, c = (fs, fc) if fs else (stride, chunk)
        off = integer(spec.get("offset"))
        if data:
            n = len(data) // c
            if n:
                needed = max(needed, off + s * (n - 1) + c)
        placed.append((off, s, c, data))
    for cp in region.findall("copy"):
        needed = max(needed, integer(cp.get("to")) + integer(cp.get("size")))
    size = integer(region.get("size")) or needed
    out = bytearray([integer(region.get("fill"))] * size)
    for off, s, c, data in placed:
        for k in range(len(data) // c):
            out[off + k * s: off + k * s + c] = data[k * c:(k + 1) * c]
    for cp in region.findall("copy"):
        src, dst, n = integer(cp.get("from")), integer(cp.get("to")), integer(cp.get("size"))
        out[dst:dst + n] = bytes(out[src:src + n])

    def patch(p):
        bits = integer(p.get("bits"), 32)
        value = integer(p.get("value"))
        fmt = {8: "B", 16: "H", 32: "I", 64: "Q"}[bits]
        order = ">" if p.get("endian") == "big" else "<"
        off = integer(p.get("offset"))
        out[off:off + bits // 8] = struct.pack(order + fmt, value)

    patches = region.findall("patch")
    for p in patches:
        if p.get("endian") != "big":
            patch(p)
    if region.get("byte_swap") == "true":
        for i in range(0, len(out) - 1, 2):
            out[i], out[i + 1] = out[i + 1], out[i]
    for p in patches:
        if p.get("endian") == "big":
            patch(p)
    return bytes(out)


def chips_by_crc(folder):
    found = {}
    for root, _, files in os.walk(folder):
        for f in files:
            data = open(os.path.join(root, f), "rb").read()
            found.setdefault(zlib.crc32(data) & 0xFFFFFFFF, data)
    return found


def expected_regions(games_xml, set_name, chips):
    games = {g.get("name"): g for g in ET.parse(games_xml).getroot().findall("game")}
    game = games[set_name]
    regions = list(game.find("roms") or [])
    parent = game.get("parent")
    if parent:
        own = {r.get("name") for r in regions}
        regions += [r for r in games[parent].find("roms") if r.get("name") not in own]
    out = {}
    for region in regions:
        files = []
        for f in region.findall("file"):
            data = chips.get(integer(f.get("crc"), -1))
            if data is None and f.get("alt_crc"):
                data = chips.get(integer(f.get("alt_crc")))
            files.append(data or b"")
        required = region.get("required", "true") == "true"
        if not required and not region.get("size") and not any(files):
            continue
        out[region.get("name")] = rebuild_region(region, files)
    return out


def check_dump(rom, set_name, games_xml, chips, cwd, label):
    out = os.path.join(WORK, "dump_" + label)
    shutil.rmtree(out, ignore_errors=True)
    p = cli("--dump-roms", out, rom, cwd=cwd)
    check(p.returncode == 0, f"{label}: --dump-roms failed: {p.stderr}")
    if p.returncode != 0:
        return
    want = expected_regions(games_xml, set_name, chips)
    got = {f[:-4]: open(os.path.join(out, f), "rb").read() for f in os.listdir(out)}
    check(sorted(got) == sorted(want), f"{label}: regions {sorted(got)} != {sorted(want)}")
    for name in want:
        check(got.get(name) == want[name], f"{label}: region {name} differs from the rebuild")


def check_fixture_dumps():
    chips = chips_by_crc(os.path.join(FIXTURES, "chips"))
    xml = os.path.join(FIXTURES, "games.xml")
    for rom, set_name in [("sets/tvtest.zip", "tvtest"), ("solid/tvtest.7z", "tvtest"),
                          ("sets/tvclone.zip", "tvclone"), ("sets/tvneed.zip", "tvneed"),
                          ("sets/tvshare.zip", "tvshare"), ("revs/tvrev1.zip", "tvrev2"),
                          ("sets/tvalt.zip", "tvalt"), ("sets/tvm3.7z", "tvm3")]:
        check_dump(os.path.join(FIXTURES, rom), set_name, xml, chips, FIXTURES,
                   rom.replace("/", "_"))
    zip_dump = os.path.join(WORK, "dump_sets_tvtest.zip")
    solid_dump = os.path.join(WORK, "dump_solid_tvtest.7z")
    for f in os.listdir(zip_dump):
        check(open(os.path.join(zip_dump, f), "rb").read() ==
              open(os.path.join(solid_dump, f), "rb").read(), f"zip and solid 7z dumps differ: {f}")


LAYOUTS = [(1, 1), (2, 1), (2, 2), (4, 1), (4, 2), (4, 4), (8, 2), (8, 4)]


def random_game(rng, index):
    """One random game whose regions exercise every layout rule."""
    chips = {}
    regions = []
    for r in range(6):
        stride, chunk = rng.choice(LAYOUTS)
        swap = stride % 2 == 0 and rng.random() < 0.5
        attrs = {"name": f"r{r}", "stride": str(stride), "chunk": str(chunk),
                 "fill": hex(rng.randrange(256))}
        if swap:
            attrs["byte_swap"] = "true"
        children = []
        lanes = list(range(0, stride, chunk))
        rng.shuffle(lanes)
        needed = 0
        for k, lane in enumerate(lanes[:rng.randint(1, min(4, len(lanes)))]):
            name = f"g{index}_r{r}_f{k}.bin"
            fattrs = {"name": name}
            s, c = stride, chunk
            if rng.random() < 0.25:
                s, c = rng.choice(LAYOUTS)
                lane = 0
                fattrs.update(stride=str(s), chunk=str(c))
            base = rng.choice([0, 0, stride * rng.randint(1, 4)])
            offset = base + lane
            fattrs["offset"] = hex(offset)
            data = rng.randbytes(c * rng.randint(1, 64))
            chips[name] = data
            fattrs["crc"] = hex(zlib.crc32(data) & 0xFFFFFFFF)
            children.append(("file", fattrs))
            needed = max(needed, offset + s * (len(data) // c - 1) + c)
        size = needed + rng.choice([0, 0, 16, 100])
        if rng.random() < 0.5 or size != needed:
            attrs["size"] = hex(size)
        for _ in range(rng.randint(0, 2)):
            n = rng.randint(1, max(1, size // 2))
            children.append(("copy", {"from": hex(rng.randrange(size - n + 1)),
                                      "to": hex(rng.randrange(size - n + 1)), "size": hex(n)}))
        for _ in range(rng.randint(0, 3)):
            bits = rng.choice([8, 16, 32, 64])
            align = min(bits // 8, 4)
            if size < bits // 8:
                continue
            off = rng.randrange(0, size - bits // 8 + 1)
            off -= off % align
            children.append(("patch", {"offset": hex(off), "bits": str(bits),
                                       "value": hex(rng.getrandbits(bits)),
                                       "endian": rng.choice(["little", "big"])}))
        regions.append((attrs, children))
    return chips, regions


def check_random_layouts():
    rng = random.Random(20261226)
    folder = os.path.join(WORK, "random")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "chips"))
    root = ET.Element("games")
    all_chips = {}
    names = []
    for g in range(12):
        chips, regions = random_game(rng, g)
        all_chips.update(chips)
        game = ET.SubElement(root, "game", name=f"rnd{g}", board="model2a")
        roms = ET.SubElement(game, "roms")
        for attrs, children in regions:
            region = ET.SubElement(roms, "region", attrs)
            for tag, a in children:  # files first, then copies, then patches
                if tag == "file":
                    ET.SubElement(region, tag, a)
            for tag, a in children:
                if tag != "file":
                    ET.SubElement(region, tag, a)
        names.append((f"rnd{g}", list(chips)))
    xml = os.path.join(folder, "games.xml")
    ET.ElementTree(root).write(xml)
    for name, data in all_chips.items():
        open(os.path.join(folder, "chips", name), "wb").write(data)
    by_crc = {zlib.crc32(d) & 0xFFFFFFFF: d for d in all_chips.values()}
    for set_name, files in names:
        z = os.path.join(folder, set_name + ".zip")
        with zipfile.ZipFile(z, "w", zipfile.ZIP_DEFLATED) as out:
            for f in files:
                out.write(os.path.join(folder, "chips", f), f)
        check_dump(z, set_name, xml, by_crc, folder, "random_" + set_name)
        if SEVEN_ZIP:
            s = os.path.join(folder, "solid", set_name + ".7z")
            os.makedirs(os.path.dirname(s), exist_ok=True)
            subprocess.run([SEVEN_ZIP, "a", "-t7z", "-bd", "-bb0", "-ms=on", "-m0=LZMA2", s] + files,
                           cwd=os.path.join(folder, "chips"), check=True, stdout=subprocess.DEVNULL)
            check_dump(s, set_name, xml, by_crc, folder, "random_7z_" + set_name)


# ---------------------------------------------------------------- commands
def check_list_games():
    p = cli("--list-games", cwd=FIXTURES)
    check(p.returncode == 0, f"--list-games failed: {p.stderr}")
    games = ET.parse(os.path.join(FIXTURES, "games.xml")).getroot().findall("game")
    by_name = {g.get("name"): g for g in games}
    boards = {"model2": "Model 2", "model2a": "Model 2A-CRX", "model2b": "Model 2B-CRX",
              "model2c": "Model 2C-CRX", "model1": "Model 1", "model3": "Model 3"}
    want = ["%-12s %-14s %-34s %-6s %s" % ("SET", "BOARD", "TITLE", "YEAR", "NOTES")]
    for g in games:
        parent = by_name.get(g.get("parent"))
        pick = lambda attr: g.get(attr) or (parent.get(attr) if parent is not None else None)
        text = lambda tag: (g.findtext(tag) or (parent.findtext(tag) if parent is not None else "") or "")
        prelim = g.get("preliminary") == "true" or (parent is not None and parent.get("preliminary") == "true")
        notes = (g.findtext("version") or "")
        if prelim:
            notes += ", preliminary" if notes else "preliminary"
        want.append("%-12s %-14s %-34s %-6u %s" % (g.get("name"), boards[pick("board")],
                                                   text("title"), int(text("year") or 0), notes))
    check(p.stdout.splitlines() == want, "--list-games table differs:\n" + p.stdout)

    bad = os.path.join(WORK, "badcrc")
    os.makedirs(bad, exist_ok=True)
    open(os.path.join(bad, "games.xml"), "w").write(
        '<games>\n  <game name="b" board="model2">\n    <roms><region name="maincpu">\n'
        '      <file name="b.bin" crc="12ab34cd"/>\n    </region></roms>\n  </game>\n</games>\n')
    p = cli("--list-games", cwd=bad)
    check(p.returncode == 1, "--list-games with a bad crc must exit 1")
    check("game 'b', region 'maincpu': file 'b.bin' has an invalid crc '12ab34cd' (line 4)"
          in p.stderr, "bad crc message: " + p.stderr)
    check(p.stdout == "", "a failed --list-games prints no table")


def check_failures():
    cases = [
        ("lonely/tvclone.zip", "3 required ROM files are missing or do not match. This set is a "
         "clone, so tvtest.zip or .7z must be in the same folder."),
        ("partial/tvtest.zip", "3 required ROM files are missing or do not match."),
        ("wrongcrc/tvtest.zip", "1 required ROM file is missing or do not match."),
    ]
    for rom, message in cases:
        path = os.path.join(FIXTURES, rom)
        p = cli("--load", path, cwd=FIXTURES)
        check(p.returncode == 1 and f"message: {message}\n" in p.stdout, f"{rom}: {p.stdout}")
        out = os.path.join(WORK, "faildump")
        p = cli("--dump-roms", out, path, cwd=FIXTURES)
        check(p.returncode == 1, f"{rom}: --dump-roms must exit 1")
        check("required ROM file(s) missing from" in p.stderr, f"{rom}: {p.stderr}")
        check(not os.path.exists(out), f"{rom}: a failed dump wrote files")


def check_hostile_listing():
    # Records out of order once sent the reader past its folder list.
    path = os.path.join(FIXTURES, "corrupt/hostile_record_order.7z")
    p = cli("--list-archive", path)
    line = (f"could not open '{path}' as a 7z archive: the header's records are out of order or "
            "repeated")
    check(p.returncode == 1 and line in p.stderr and p.stdout == "",
          f"--list-archive of the out-of-order archive: {p.returncode} {p.stderr}")


def main():
    os.makedirs(WORK, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(SOURCE, "tests/tools/rom_fixtures/make_rom_fixtures.py"),
                    FIXTURES], check=True)
    check_listings()
    check_fixture_dumps()
    check_random_layouts()
    check_list_games()
    check_failures()
    check_hostile_listing()
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print("all ROM command checks passed")


if __name__ == "__main__":
    main()
