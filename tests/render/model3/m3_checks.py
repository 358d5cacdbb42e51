"""What the Model 3 reference checks share: the scenes of m3scene.py, and
render_probe --model3 against a reference over every case (its frames in a
row) and the first frames of each on their own, in parallel."""
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

here = os.path.dirname(os.path.abspath(__file__))
picref = os.path.join(here, "..", "..", "tools", "picref")
sys.path.insert(0, os.path.join(here, ".."))
from probe_checks import check, failures, run  # noqa: E402,F401


def make_scenes(out):
    """A fresh OUT with m3scene.py's cases in OUT/scenes; their folders."""
    shutil.rmtree(out, ignore_errors=True)
    scenes = os.path.join(out, "scenes")
    subprocess.run([sys.executable, os.path.join(picref, "m3scene.py"), "--out", scenes], check=True)
    return scenes, sorted(os.listdir(scenes))


def compare_all(probe, out, scenes, cases, probe_flag, reference, alone_target, alone_frames, slow=()):
    """Runs `render_probe --model3 F probe_flag TARGET` and `reference F
    --compare TARGET` for every case folder and its first `alone_frames`
    frames; `alone_target(name)` is the target of a frame alone. Records
    every disagreement; returns the number of comparisons."""
    tool = [sys.executable, os.path.join(picref, reference)]

    def compare(frames, target):
        r = run([probe, "--model3", frames, probe_flag, target])
        if r.returncode != 0:
            return ["render_probe on %s: %s" % (frames, r.stderr.strip())]
        r = run(tool + [frames, "--compare", target])
        return [] if r.returncode == 0 else ["%s against %s:\n%s" % (frames, reference, r.stdout.strip())]

    jobs = []
    for case in cases:
        folder = os.path.join(scenes, case)
        jobs.append((folder, os.path.join(out, "sequence", case)))
        frames = sorted(n for n in os.listdir(folder) if n.endswith(".m3f"))
        for name in frames[:alone_frames]:
            jobs.append((os.path.join(folder, name), os.path.join(out, "alone", case, alone_target(name[:-4]))))
    # The long ones first, so that they do not finish last.
    jobs.sort(key=lambda j: os.path.basename(j[0]) not in slow)
    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        for messages in pool.map(lambda job: compare(*job), jobs):
            for m in messages:
                check(False, m)
    print("%d comparisons over %d cases" % (len(jobs), len(cases)))
    return len(jobs)
