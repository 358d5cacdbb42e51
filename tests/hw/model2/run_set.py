#!/usr/bin/env python3
"""Runs one built board test set headless and reads its result block.

  run_set.py --runner EXE --sets DIR --set NAME --frames N --count K SCRATCH
      runs the set for N frames with a fresh NVRAM folder under SCRATCH and
      passes when check_nv.py finds K checks, all passed.
  run_set.py --runner EXE --sets DIR --set NAME --frames N --unwritable SCRATCH
      runs the set as the unprivileged user "nobody" with an NVRAM folder it
      may read but not write, holding an earlier image: the run must warn
      with the path and the reason and leave the old image as it was.
      Skipped (77) unless run as root with setpriv available.
"""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK_NV = os.path.join(HERE, "..", "..", "tools", "testsets", "check_nv.py")
SKIP = 77


def run_board(args, nvram, prefix=()):
    cmd = list(prefix) + [args.runner, "--frames", str(args.frames), "--nvram", nvram,
                          os.path.join(args.sets, args.set + ".zip")]
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    sys.stdout.write(result.stdout)
    sys.stdout.write(result.stderr)
    return result


def results(args, scratch):
    nvram = os.path.join(scratch, "nvram")
    shutil.rmtree(nvram, ignore_errors=True)
    if run_board(args, nvram).returncode != 0:
        print("run_set: the board run failed")
        return 1
    check = [sys.executable, CHECK_NV, os.path.join(nvram, args.set + ".nv"), "--count",
             str(args.count)]
    return subprocess.run(check).returncode


def unwritable(args, scratch):
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        print("run_set: needs root and setpriv to run as nobody; skipped")
        return SKIP
    nvram = os.path.join(scratch, "locked")
    shutil.rmtree(nvram, ignore_errors=True)
    os.makedirs(nvram)
    os.chmod(scratch, 0o755)
    os.chmod(nvram, 0o755)
    image = os.path.join(nvram, args.set + ".nv")
    old = bytes(range(256)) * 64
    with open(image, "wb") as f:
        f.write(old)
    os.chmod(image, 0o644)
    eeprom = os.path.join(nvram, args.set + ".eeprom")
    old_eeprom = bytes(range(128))
    with open(eeprom, "wb") as f:
        f.write(old_eeprom)
    os.chmod(eeprom, 0o644)
    # Everything on the way to the runner and the set must be readable.
    for path in (args.runner, os.path.join(args.sets, args.set + ".zip")):
        if subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                           "test", "-r", path]).returncode != 0:
            print("run_set: nobody cannot read %s; skipped" % path)
            return SKIP
    result = run_board(args, nvram, ["setpriv", "--reuid=nobody", "--regid=nogroup",
                                     "--clear-groups"])
    failures = []
    if result.returncode != 0:
        failures.append("the board run failed")
    if ("could not write nvram to '%s': " % image) not in result.stderr:
        failures.append("no warning naming the image's path and the reason")
    if ("could not write eeprom to '%s': " % eeprom) not in result.stderr:
        failures.append("no warning naming the EEPROM image's path and the reason")
    for path, content in ((image, old), (eeprom, old_eeprom)):
        with open(path, "rb") as f:
            if f.read() != content:
                failures.append("%s changed" % path)
    if sorted(os.listdir(nvram)) != sorted([args.set + ".nv", args.set + ".eeprom"]):
        failures.append("files were left behind: %s" % os.listdir(nvram))
    for f in failures:
        print("run_set: " + f)
    return 1 if failures else 0


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--sets", required=True)
    parser.add_argument("--set", required=True)
    parser.add_argument("--frames", type=int, required=True)
    parser.add_argument("--count", type=int)
    parser.add_argument("--unwritable", action="store_true")
    parser.add_argument("scratch")
    args = parser.parse_args(argv)
    os.makedirs(args.scratch, exist_ok=True)
    if args.unwritable:
        return unwritable(args, args.scratch)
    return results(args, args.scratch)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
