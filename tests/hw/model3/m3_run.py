#!/usr/bin/env python3
"""Runs the Model 3 test sets headless with board_bench's program.

  m3_run.py RUNNER SETS SCRATCH checks SET FRAMES COUNT [--rtc SECONDS]
      a fresh NVRAM folder (holding, with --rtc, a file whose clock stands
      there); passes when check_nv.py finds COUNT checks, all passed
  m3_run.py RUNNER SETS SCRATCH fault SET FRAMES
      the run must end with exit status 1 and name the fault
  m3_run.py RUNNER SETS SCRATCH jit SET FRAMES
      runs with the code generator on and off, saving the state after the
      last frame: the two state files must be equal
  m3_run.py RUNNER SETS SCRATCH tone SET FRAMES HZ
      the WAV of --dump-audio must hold a tone of HZ +-2 (sox)
  m3_run.py RUNNER SETS SCRATCH hostile SET FRAMES COUNT
      as checks, and the log counted: each warning the guest repeats has
      one line and its count at the end ("log: N more lines like"), and no
      line of the log is empty
  m3_run.py RUNNER SETS SCRATCH unwritable SET FRAMES
      as the user "nobody", with a folder it may read but not write that
      holds an earlier file: a warning naming the path, the old file kept
      (skipped, 77, unless run as root with setpriv)
"""
import filecmp
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTSETS = os.path.join(HERE, "..", "..", "tools", "testsets")
CHECK_NV = os.path.join(TESTSETS, "check_nv.py")
sys.path.insert(0, TESTSETS)
import m3_nv  # noqa: E402

SKIP = 77


def bench(runner, sets, set_name, frames, *extra, prefix=()):
    cmd = list(prefix) + [runner, "--frames", str(frames), *extra, os.path.join(sets, set_name + ".zip")]
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=900)
    sys.stdout.write(result.stdout)
    sys.stdout.write(result.stderr)
    return result


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def checks(runner, sets, scratch, set_name, frames, count, rest):
    nvram = fresh(os.path.join(scratch, "nvram"))
    if "--rtc" in rest:
        seconds = int(rest[rest.index("--rtc") + 1])
        with open(os.path.join(nvram, set_name + ".nv"), "wb") as f:
            f.write(m3_nv.image(set_name, seconds))
    if bench(runner, sets, set_name, frames, "--nvram", nvram).returncode != 0:
        print("m3_run: the board run failed")
        return 1
    return subprocess.run([sys.executable, CHECK_NV, os.path.join(nvram, set_name + ".nv"),
                           "--count", str(count)]).returncode


def fault(runner, sets, scratch, set_name, frames):
    result = bench(runner, sets, set_name, frames, "--nvram", fresh(os.path.join(scratch, "nvram")))
    ok = result.returncode == 1 and "main CPU faulted" in result.stdout
    print("m3_run: %s" % ("the fault ended the run with 1" if ok else "no fault reported"))
    return 0 if ok else 1


def jit(runner, sets, scratch, set_name, frames):
    os.makedirs(scratch, exist_ok=True)
    files = []
    for mode in ("on", "off"):
        path = os.path.join(scratch, "%s.%s.st" % (set_name, mode))
        if bench(runner, sets, set_name, frames, "--jit", mode, "--save-state", path).returncode != 0:
            print("m3_run: the run with --jit %s failed" % mode)
            return 1
        files.append(path)
    same = filecmp.cmp(files[0], files[1], shallow=False)
    print("m3_run: the states after %d frames are %s" % (frames, "equal" if same else "DIFFERENT"))
    return 0 if same else 1


# Warnings tv3_hostile repeats, and how many times in all.
HOSTILE_REPEATS = {"53C810: write to invalid register %02X": 36000}


def hostile(runner, sets, scratch, set_name, frames, count):
    nvram = fresh(os.path.join(scratch, "nvram"))
    result = bench(runner, sets, set_name, frames, "--nvram", nvram)
    failures = []
    if result.returncode != 0:
        failures.append("the board run failed")
    lines = result.stderr.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if "" in lines:
        failures.append("an empty line in the log (a message ended in a newline)")
    warnings = [l for l in lines if l.startswith("[WARN ] ")]
    for line in set(warnings):
        if warnings.count(line) > 1:
            failures.append("%d lines of %r" % (warnings.count(line), line))
    for kind, total in HOSTILE_REPEATS.items():
        prefix = "[WARN ] " + kind.split("%")[0]
        written = [l for l in warnings if l.startswith(prefix)]
        counted = [int(m.group(1)) for m in
                   (re.match(r'\[WARN \] log: (\d+) more lines? like "(.*)"$', l) for l in warnings)
                   if m and m.group(2) == kind]
        if len(written) != 1 or counted != [total - 1]:
            failures.append("%r: %d line(s), counts %s (want 1 and [%d])" % (kind, len(written), counted,
                                                                            total - 1))
    print("m3_run: %d log lines, %d warnings" % (len(lines), len(warnings)))
    for f in failures:
        print("m3_run: " + f)
    verdict = subprocess.run([sys.executable, CHECK_NV, os.path.join(nvram, set_name + ".nv"),
                              "--count", str(count)]).returncode
    return 1 if failures or verdict != 0 else 0


def tone(runner, sets, scratch, set_name, frames, hz):
    os.makedirs(scratch, exist_ok=True)
    wav = os.path.join(scratch, set_name + ".wav")
    trimmed = os.path.join(scratch, set_name + ".trimmed.wav")
    if bench(runner, sets, set_name, frames, "--dump-audio", wav).returncode != 0:
        print("m3_run: the board run failed")
        return 1
    # The first half second holds the program's start-up.
    subprocess.run(["sox", wav, trimmed, "trim", "0.5"], check=True)
    stat = subprocess.run(["sox", trimmed, "-n", "remix", "1", "stat"], capture_output=True,
                          text=True).stderr
    m = re.search(r"Rough\s+frequency:\s+(\d+)", stat)
    got = int(m.group(1)) if m else 0
    ok = abs(got - hz) <= 2
    print("m3_run: %d Hz (want %d +- 2)" % (got, hz))
    return 0 if ok else 1


def unwritable(runner, sets, scratch, set_name, frames):
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        print("m3_run: needs root and setpriv to run as nobody; skipped")
        return SKIP
    nvram = fresh(os.path.join(scratch, "locked"))
    os.chmod(scratch, 0o755)
    os.chmod(nvram, 0o755)
    image = os.path.join(nvram, set_name + ".nv")
    old = m3_nv.image(set_name, 12345)
    with open(image, "wb") as f:
        f.write(old)
    os.chmod(image, 0o644)
    as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    for path in (runner, os.path.join(sets, set_name + ".zip")):
        if subprocess.run(as_nobody + ["test", "-r", path]).returncode != 0:
            print("m3_run: nobody cannot read %s; skipped" % path)
            return SKIP
    result = bench(runner, sets, set_name, frames, "--nvram", nvram, prefix=as_nobody)
    failures = []
    if result.returncode != 0:
        failures.append("the board run failed")
    if ("model3: cannot write NVRAM '%s'" % image) not in result.stderr:
        failures.append("no warning naming the file")
    with open(image, "rb") as f:
        if f.read() != old:
            failures.append("the old file changed")
    for f in failures:
        print("m3_run: " + f)
    return 1 if failures else 0


def main(argv):
    runner, sets, scratch, mode, set_name, frames = argv[:6]
    rest = argv[6:]
    frames = int(frames)
    if mode == "checks":
        return checks(runner, sets, scratch, set_name, frames, int(rest[0]), rest[1:])
    if mode == "fault":
        return fault(runner, sets, scratch, set_name, frames)
    if mode == "hostile":
        return hostile(runner, sets, scratch, set_name, frames, int(rest[0]))
    if mode == "jit":
        return jit(runner, sets, scratch, set_name, frames)
    if mode == "tone":
        return tone(runner, sets, scratch, set_name, frames, int(rest[0]))
    if mode == "unwritable":
        return unwritable(runner, sets, scratch, set_name, frames)
    print("m3_run: unknown mode %s" % mode)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
