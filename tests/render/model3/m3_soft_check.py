#!/usr/bin/env python3
"""render_probe --backend software (the software rasteriser) against
m3raster.py, and against itself on 1, 2, 4 and 8 threads:

- the made-up plans of m3_soft_plans.py (coverage, shading, frames): drawn
  from their plan files, compared exactly where the arithmetic is exact and
  by the rule elsewhere (mask pixels identical, every channel within 1
  level), line-of-sight records identical;
- every case of m3scene.py as a sequence, every frame by the rule, the
  layer cases with bilinear 2D layers too;
- every picture and line-of-sight record identical on 1, 2, 4 and 8
  threads, and with the pixel code for every x86-64 processor
  (--no-avx2; the same code where the host has no AVX2).

    m3_soft_check.py RENDER_PROBE OUT_DIR [--threads 1,4]

--threads names the thread counts (the sanitizer tree, where every frame
costs more, takes two).
"""
import filecmp
import os
import sys
from concurrent.futures import ThreadPoolExecutor

here = os.path.dirname(os.path.abspath(__file__))
picref = os.path.join(here, "..", "..", "tools", "picref")
sys.path.insert(0, picref)
sys.path.insert(0, here)
from m3_checks import check, failures, make_scenes, run  # noqa: E402
from probe_checks import imgcmp  # noqa: E402
import m3_soft_plans  # noqa: E402

probe, out = sys.argv[1:3]
THREADS = (1, 2, 4, 8)
if len(sys.argv) == 5 and sys.argv[3] == "--threads":
    THREADS = tuple(int(t) for t in sys.argv[4].split(","))
scenes, cases = make_scenes(out)
raster = [sys.executable, os.path.join(picref, "m3raster.py")]


def same_files(a, b):
    """The files of a and b (two files or two folders) are identical."""
    if os.path.isfile(a):
        return os.path.isfile(b) and filecmp.cmp(a, b, shallow=False)
    names = sorted(os.listdir(a))
    return names == sorted(os.listdir(b)) and all(filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False)
                                                 for n in names)


def draw(source, target, los, extra=()):
    """render_probe on every thread count into target.T and los.T, and
    with --no-avx2 on the first into target.base and los.base; the messages
    of what went wrong."""
    messages = []
    runs = [(str(t), ["--threads", str(t)]) for t in THREADS]
    runs.append(("base", ["--threads", str(THREADS[0]), "--no-avx2"]))
    for name, how in runs:
        r = run([probe, "--model3", source, "--backend", "software"] + how +
                ["--out", "%s.%s" % (target, name), "--los", "%s.%s" % (los, name)] + list(extra))
        if r.returncode != 0:
            return ["render_probe on %s, %s: %s" % (source, " ".join(how), r.stderr.strip())]
    first = "%s.%d" % (target, THREADS[0]), "%s.%d" % (los, THREADS[0])
    for name, how in runs[1:]:
        if not same_files(first[0], "%s.%s" % (target, name)) or not same_files(first[1], "%s.%s" % (los, name)):
            messages.append("%s: %s draws another picture or record than %d threads" %
                            (source, " ".join(how), THREADS[0]))
    return messages


def plan_case(name):
    make, how = m3_soft_plans.CASES[name]
    folder = os.path.join(out, "plans")
    plan = os.path.join(folder, name + ".m3p")
    with open(plan, "wb") as fh:
        fh.write(make().bytes())
    messages = []
    for extra in ([], ["--linear-2d"]) if name == "layers" else ([],):
        stem = os.path.join(folder, name + ("_linear" if extra else ""))
        messages += draw(plan, stem + ".png", stem + ".los", extra)
        if messages:
            return messages
        r = run(raster + [plan, "--out", stem + ".expected.png", "--mask", stem + ".mask.png", "--los",
                          stem + ".expected.los"] + extra)
        if r.returncode != 0:
            return ["m3raster.py on %s: %s" % (plan, r.stdout + r.stderr)]
        rule = ["--exact"] if how == "exact" else ["--mask", stem + ".mask.png", "--max-diff", "1"]
        r = imgcmp("%s.png.%d" % (stem, THREADS[0]), stem + ".expected.png", "--diff", stem + ".diff.ppm", *rule)
        if r.returncode != 0:
            messages.append("%s against m3raster.py (%s):\n%s" % (name, how, r.stdout.strip()))
        with open("%s.los.%d" % (stem, THREADS[0])) as a, open(stem + ".expected.los") as b:
            got, want = a.read().split(), b.read().split()
        if got != want:
            messages.append("%s: line of sight %s, expected %s" % (name, got, want))
    return messages


def scene_case(case, extra=()):
    folder = os.path.join(scenes, case)
    suffix = "_linear" if extra else ""
    target = os.path.join(out, "sequence", case + suffix)
    los = os.path.join(out, "sequence", case + suffix + ".los")
    messages = draw(folder, target, los, extra)
    if messages:
        return messages
    r = run(raster + [folder, "--compare", "%s.%d" % (target, THREADS[0]), "--los", "%s.%d" % (los, THREADS[0])] +
            list(extra))
    return [] if r.returncode == 0 else ["%s%s against m3raster.py:\n%s" % (case, suffix, r.stdout.strip())]


os.makedirs(os.path.join(out, "plans"), exist_ok=True)
jobs = [(scene_case, (c,)) for c in cases] + [(scene_case, (c, ["--linear-2d"])) for c in ("wide", "offsets")]
jobs += [(plan_case, (n,)) for n in m3_soft_plans.CASES]
# The long sequence first, so that it does not finish last.
jobs.sort(key=lambda j: j[1][0] != "scroll_hold")
with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
    for messages in pool.map(lambda job: job[0](*job[1]), jobs):
        for m in messages:
            check(False, m)
print("%d comparisons: %d scene cases, %d plans" % (len(jobs), len(cases), len(m3_soft_plans.CASES)))
print("%d failed" % len(failures) if failures else "all m3_soft reference checks passed")
sys.exit(1 if failures else 0)
