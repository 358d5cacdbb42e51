#!/usr/bin/env python3
"""tv1_flat end to end through the application: the headless boot test runs
the set for 60 frames with the software renderer's dump of frame 59; it must
exit 0, report the polygon count the builder predicted, leave a result block
whose checks all pass, and dump the picture the builder predicted.

Usage: boot_set_test.py TOVRIN SETS SCRATCH"""
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK_NV = os.path.join(HERE, "..", "..", "tools", "testsets", "check_nv.py")


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__ + "\n")
        return 2
    tovrin, sets, scratch = (os.path.abspath(a) for a in argv[1:])
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    # A copy of the sets' folder as far as this run needs it: the program
    # finds the game database in the folder it runs in.
    for name in ("games.xml", "tv1_flat.zip"):
        shutil.copy(os.path.join(sets, name), scratch)
    cmd = [tovrin, "--boot-test", "60", "--nvram", "nv", "--soft-render", "--dump-tilemap", "out",
           "--screenshot-frames", "59", "tv1_flat.zip"]
    result = subprocess.run(cmd, cwd=scratch, capture_output=True, text=True, timeout=600)
    report = result.stdout
    failed = []
    if result.returncode != 0:
        failed.append("the boot test exited %d" % result.returncode)
    with open(os.path.join(sets, "expected", "tv1_flat.polygons"), encoding="utf-8") as f:
        predicted = int(f.read().strip())
    found = re.search(r"^polygons\s+:\s+(\d+)$", report, re.M)
    if not found or int(found.group(1)) != predicted:
        failed.append("polygons line %s, predicted %d" % (found.group(1) if found else "missing", predicted))
    check = subprocess.run([sys.executable, CHECK_NV, os.path.join(scratch, "nv", "tv1_flat.nv")],
                           capture_output=True, text=True)
    lines = check.stdout.strip().splitlines()
    if check.returncode != 0 or not lines or not re.match(r"\d+ passed, 0 failed$", lines[-1]):
        failed.append("check_nv: " + (lines[-1] if lines else "no output"))
    try:
        with open(os.path.join(scratch, "out", "software_000059.ppm"), "rb") as f:
            got = f.read()
    except OSError:
        got = b""
    with open(os.path.join(sets, "expected", "tv1_flat.ppm"), "rb") as f:
        want = f.read()
    if got != want:
        failed.append("out/software_000059.ppm differs from expected/tv1_flat.ppm (both kept in %s)" % scratch)
        with open(os.path.join(scratch, "expected.ppm"), "wb") as f:
            f.write(want)
    for line in failed:
        print("boot_set_test: " + line)
    if failed:
        sys.stdout.write(report + result.stderr + check.stdout)
        return 1
    print("boot_set_test: tv1_flat passed (%d polygons, %s)" % (predicted, lines[-1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
