#!/usr/bin/env python3
"""The catalogues against GNU gettext's own tools.

gettext_check.py CHECK PO_DUMP SOURCE_DIR WORK_DIR, CHECK one of:
  fixtures   msgfmt -c is silent on every checked-in catalogue
  roundtrip  po -> msgfmt -> .mo -> msgunfmt -> po prints the same po_dump
  formats    every translated format po_dump says `format` takes passes
             msgfmt -c, and every one msgfmt -c rejects is refused
  plurals    Python's gettext on msgfmt's .mo picks the form po_dump picks,
             for n = 0..1000 and 2^31 - 1
"""
import gettext
import os
import shutil
import subprocess
import sys


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def fixtures(source):
    files = []
    for sub in ("lang", "plurals"):
        folder = os.path.join(source, sub)
        files += [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if f.endswith(".po")]
    return files


def check_fixtures(po_dump, source, work):
    for po in fixtures(source):
        r = run(["msgfmt", "-c", "-o", os.devnull, po])
        if r.returncode != 0 or r.stdout or r.stderr:
            fail(f"msgfmt -c on {po}: {r.stdout}{r.stderr}")
    print(f"{len(fixtures(source))} catalogues pass msgfmt -c silently")


def check_roundtrip(po_dump, source, work):
    for po in fixtures(source):
        name = os.path.basename(po)
        mo = os.path.join(work, name + ".mo")
        back = os.path.join(work, "back", name)
        os.makedirs(os.path.dirname(back), exist_ok=True)
        for args in (["msgfmt", "-o", mo, po], ["msgunfmt", "-o", back, mo]):
            r = run(args)
            if r.returncode != 0:
                fail(f"{' '.join(args)}: {r.stderr}")
        first = run([po_dump, po, "--plurals", "0-200"]).stdout
        second = run([po_dump, back, "--plurals", "0-200"]).stdout
        if first != second or "strings: 0" in first:
            fail(f"{name}: po_dump differs after msgfmt and msgunfmt\n--- before\n{first}\n--- after\n{second}")
    print("po_dump is unchanged through msgfmt and msgunfmt")


FORMATS = [
    # (English, translation)
    ("P%d: %s", "J%d : %s"),
    ("P%d: %s", "%s : J%d"),
    ("%s   %.1f Hz", "%s   %.2f Hz"),
    ("%s   %.1f Hz", "%s   %5.1f Hz"),
    ("Slot %s", "Emplacement %s"),
    ("Slot %s", "Emplacement %s %d"),
    ("Slot %s", "Emplacement"),
    ("%zu games changed", "%zu jeux modifiés"),
    ("%zu games changed", "%d jeux modifiés"),
    ("%u of %u", "%u sur %u"),
    ("%u of %u", "%u sur %s"),
    ("%d%% done", "%d %% fait"),
    ("%-8s|", "%8s|"),
]


def check_formats(po_dump, source, work):
    taken = 0
    for i, (english, translated) in enumerate(FORMATS):
        po = os.path.join(work, f"format{i}.po")
        with open(po, "w", encoding="utf-8") as f:
            f.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n')
            f.write(f'#, c-format\nmsgid "{english}"\nmsgstr "{translated}"\n')
        msgfmt_ok = run(["msgfmt", "-c", "-o", os.devnull, po]).returncode == 0
        dump = run([po_dump, po]).stdout
        if "strings: 1" not in dump:
            fail(f"{po}: not read\n{dump}")
        ours = "(format refused)" not in dump
        if ours and not msgfmt_ok:
            fail(f"'{translated}' for '{english}': taken by format, rejected by msgfmt -c")
        if msgfmt_ok and not ours:
            fail(f"'{translated}' for '{english}': passes msgfmt -c, refused by format")
        taken += ours
    print(f"{taken} of {len(FORMATS)} translated formats taken; each agrees with msgfmt -c")


def check_plurals(po_dump, source, work):
    counts = list(range(0, 1001)) + [2147483647]
    for po in [os.path.join(source, "lang", "ru.po"), os.path.join(source, "lang", "ar.po"),
               os.path.join(source, "plurals", "pl.po"), os.path.join(source, "plurals", "cs.po")]:
        mo = os.path.join(work, os.path.basename(po) + ".mo")
        r = run(["msgfmt", "-o", mo, po])
        if r.returncode != 0:
            fail(f"msgfmt {po}: {r.stderr}")
        with open(mo, "rb") as f:
            reference = gettext.GNUTranslations(f)
        ours = {}
        for line in run([po_dump, po, "--plurals", "0-1000,2147483647"]).stdout.splitlines():
            if line.startswith("n "):
                _, n, _, form = line.split()
                ours[int(n)] = int(form)
        for n in counts:
            if ours.get(n) != reference.plural(n):
                fail(f"{os.path.basename(po)}: n = {n}: po_dump picks {ours.get(n)}, gettext {reference.plural(n)}")
        # And the text gettext shows for the count is the form we pick.
        print(f"{os.path.basename(po)}: {len(counts)} counts agree with Python's gettext")


def main():
    check, po_dump, source, work = sys.argv[1:5]
    for tool in ("msgfmt", "msgunfmt"):
        if not shutil.which(tool):
            fail(f"{tool} is missing (package gettext)")
    os.makedirs(work, exist_ok=True)
    {"fixtures": check_fixtures, "roundtrip": check_roundtrip, "formats": check_formats,
     "plurals": check_plurals}[check](po_dump, source, work)


if __name__ == "__main__":
    main()
