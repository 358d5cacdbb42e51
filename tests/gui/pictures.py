#!/usr/bin/env python3
"""Pictures of shaped text: text_view's rows against hb-view and pango-view.

pictures.py TEXT_VIEW LANG_DIR FONT_CONF OUT_DIR LANGUAGE...
For each language, text_view runs under Xvfb with the fixture catalogues;
an xwd shot of its window is cut into rows. Every shaped row's ink must
match hb-view's and pango-view's picture of the same text in the font the
set-up logged: ink boxes within 2 px in width and height, and ink overlap
at least 0.85 (each picture's ink pixels that lie within one pixel of the
other's, over both). Rows drawn unshaped, code point after code point, must
fail the same comparison for the complex-script catalogues. The shots and
the reference pictures are left in OUT_DIR as PNG for reading.
"""
import os
import re
import shutil
import struct
import subprocess
import sys

from PIL import Image, ImageFilter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from x_session import HANG, settled_shot  # noqa: E402

EM_RATIO = 0.95
BASE_PIXELS = 15.0


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        fail(f"{path}: {bits_per_pixel} bits a pixel")
    offset = header_size + ncolors * 12
    raw = data[offset:offset + bytes_per_line * height]
    mode = "BGRX" if byte_order == 0 else "XRGB"
    return Image.frombytes("RGB", (width, height), raw, "raw", mode, bytes_per_line)


def ink(image, dark_on_light):
    grey = image.convert("L")
    if dark_on_light:
        return grey.point(lambda v: 255 if v < 150 else 0)
    return grey.point(lambda v: 255 if v > 105 else 0)


def crop_ink(mask):
    box = mask.getbbox()
    return (mask.crop(box), box) if box else (None, None)


def overlap(a, b):
    w, h = max(a.width, b.width), max(a.height, b.height)
    pa, pb = Image.new("L", (w, h)), Image.new("L", (w, h))
    pa.paste(a, (0, 0))
    pb.paste(b, (0, 0))
    da, db = pa.filter(ImageFilter.MaxFilter(3)), pb.filter(ImageFilter.MaxFilter(3))
    a_px, b_px, da_px, db_px = pa.load(), pb.load(), da.load(), db.load()
    count_a = count_b = hit_a = hit_b = 0
    for y in range(h):
        for x in range(w):
            if a_px[x, y]:
                count_a += 1
                hit_a += db_px[x, y] > 0
            if b_px[x, y]:
                count_b += 1
                hit_b += da_px[x, y] > 0
    return (hit_a + hit_b) / max(1, count_a + count_b)


def compare(got, reference):
    dw, dh = abs(got.width - reference.width), abs(got.height - reference.height)
    return dw <= 2 and dh <= 2 and overlap(got, reference) >= 0.85, dw, dh, overlap(got, reference)


def reference_pictures(text, font_file, family, em_pixels, out_dir, stem):
    hb = os.path.join(out_dir, stem + ".hb-view.png")
    subprocess.run(["hb-view", "--font-file=" + font_file, f"--font-size={em_pixels:.2f}", "--margin=4",
                    "-O", "png", "-o", hb, "--text=" + text], check=True, capture_output=True)
    pango = os.path.join(out_dir, stem + ".pango-view.png")
    subprocess.run(["pango-view", "-q", "--pixels", f"--font={family} {em_pixels:.2f}px", "--margin=4",
                    "--hinting=none", "-o", pango, "--text=" + text], check=True, capture_output=True)
    return hb, pango


def run_language(text_view, lang_dir, conf, out_dir, language):
    work = os.path.join(out_dir, "cwd_" + language)
    os.makedirs(os.path.join(work, "data"), exist_ok=True)
    link = os.path.join(work, "data", "lang")
    if not os.path.exists(link):
        os.symlink(lang_dir, link)
    env = dict(os.environ, FONTCONFIG_FILE=conf)
    # The hold only guards a hang: the shot taken, the view is asked to quit.
    view = subprocess.Popen([text_view, "--language", language, "--hold", "600"], cwd=work, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rows = []
    for line in view.stdout:
        if line.startswith("ready"):
            break
        m = re.match(r"row (\d+) (shaped|raw) (\d+) (\d+) (\d+) (\d+) (.*)$", line.rstrip("\n"))
        if m:
            rows.append((int(m[1]), m[2], int(m[3]), int(m[4]), int(m[5]), int(m[6]), m[7]))
    shot = os.path.join(out_dir, language + ".xwd")
    shot_taken = settled_shot(shot, "text_view", env)
    view.terminate()
    _, log = view.communicate(timeout=HANG)
    if not shot_taken:
        fail(f"{language}: no shot of the view's window\n{log}")
    fonts = re.findall(r"gui: font (\S+) \(face (\d+)\)", log)
    picture = read_xwd(shot)
    picture.save(os.path.join(out_dir, language + ".png"))
    return rows, fonts, picture, log


def main():
    text_view, lang_dir, conf, out_dir = sys.argv[1:5]
    languages = sys.argv[5:]
    for tool in ("hb-view", "pango-view", "xwd"):
        if not shutil.which(tool):
            fail(f"{tool} is missing")
    os.makedirs(out_dir, exist_ok=True)
    font_dirs = [os.path.join(os.path.dirname(conf), "fonts", d) for d in ("base", "devanagari")]
    catalogue = {}
    bad = []
    for language in languages:
        rows, fonts, picture, log = run_language(text_view, lang_dir, conf, out_dir, language)
        if not fonts:
            fail(f"{language}: the set-up logged no font\n{log}")
        font_file = next(os.path.join(d, fonts[0][0]) for d in font_dirs if os.path.exists(os.path.join(d, fonts[0][0])))
        family = subprocess.run(["fc-query", "-f", "%{family[0]}", font_file], capture_output=True,
                                text=True).stdout
        # The rows' texts: the translation of each key, read with Python's gettext.
        mo = os.path.join(out_dir, language + ".mo")
        subprocess.run(["msgfmt", "-o", mo, os.path.join(lang_dir, language + ".po")], check=True)
        import gettext
        with open(mo, "rb") as f:
            translations = gettext.GNUTranslations(f)
        passed = failed_raw = 0
        for index, kind, x, y, width, pitch, key in rows:
            if "%" in key:
                continue  # formats are drawn with their conversions, not a reference text
            text = translations.gettext(key)
            strip = picture.crop((0, y - 2, picture.width, y + pitch - 2))
            got, box = crop_ink(ink(strip, False))
            if got is None:
                bad.append(f"{language} row {index} {kind}: no ink")
                continue
            stem = f"{language}_{index}"
            hb, pango = reference_pictures(text, font_file, family, BASE_PIXELS * EM_RATIO, out_dir, stem)
            for name, path in (("hb-view", hb), ("pango-view", pango)):
                reference, _ = crop_ink(ink(Image.open(path), True))
                ok, dw, dh, share = compare(got, reference)
                line = (f"{language} row {index} {kind:6} {name:10} box {got.width}x{got.height} vs "
                        f"{reference.width}x{reference.height}, overlap {share:.3f}  {key}")
                print(line)
                if kind == "shaped" and not ok:
                    bad.append(line)
                if kind == "raw":
                    failed_raw += not ok
                passed += ok and kind == "shaped"
        catalogue[language] = (passed, failed_raw)
        if failed_raw == 0:
            bad.append(f"{language}: no unshaped row failed the comparison")
    for line in bad:
        print("MISMATCH " + line)
    if bad:
        fail(f"{len(bad)} rows differ; pictures in {out_dir}")
    print(f"shaped rows match hb-view and pango-view; pictures in {out_dir}")


if __name__ == "__main__":
    if os.environ.get("DISPLAY") is None and "--inside" not in sys.argv:
        if not shutil.which("Xvfb"):
            print("FAILED: Xvfb is missing")
            sys.exit(1)
        under_xvfb = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "under_xvfb.py")
        sys.exit(subprocess.run([sys.executable, under_xvfb, sys.executable, __file__,
                                 "--inside"] + sys.argv[1:]).returncode)
    if "--inside" in sys.argv:
        sys.argv.remove("--inside")
    main()
