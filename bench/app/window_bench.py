#!/usr/bin/env python3
"""The window's figures: window_bench.py <tovrin> [--seconds N].

For each renderer (OpenGL, on llvmpipe here, and Vulkan, on lavapipe):
  - start-up: from the program's start to its "entering main loop" line,
    the median of five runs;
  - the paced rate over `--duration N` (60 by default), as frames presented
    over the run's time and as the mean of the once-a-second status lines,
    with the frames written off;
  - the empty loop unpaced (`--no-throttle`): frames a second.
Runs under its own virtual X display when none is set."""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def rerun_under_xvfb():
    if os.environ.get("DISPLAY"):
        return
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                           sys.executable] + sys.argv)


def start(tovrin, cfg, args, env=None):
    e = dict(os.environ)
    e["SDL_AUDIODRIVER"] = "dummy"
    e.update(env or {})
    return subprocess.Popen([tovrin, "--config", cfg] + args, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=e, text=True)


def time_to_loop(tovrin, backend):
    with tempfile.TemporaryDirectory() as cfg:
        t0 = time.monotonic()
        p = start(tovrin, cfg, ["--graphics-backend", backend, "--run-frames", "2"])
        seen = None
        for line in p.stderr:
            if "entering main loop" in line and seen is None:
                seen = time.monotonic() - t0
        p.wait()
        return seen, p.returncode


def run_for(tovrin, backend, seconds, extra):
    """One timed run. The rate is the frames the run's summary line counts
    over the time from the "entering main loop" line to that summary, both
    taken as they arrive on the log stream (it is not buffered)."""
    with tempfile.TemporaryDirectory() as cfg:
        p = start(tovrin, cfg, ["--graphics-backend", backend, "--duration", str(seconds),
                                "--log-level", "debug"] + extra)
        t_loop = t_end = None
        frames = 0
        status = []
        written = 0
        label = "?"
        for line in p.stderr:
            now = time.monotonic()
            if t_loop is None and "entering main loop" in line:
                t_loop = now
            m = re.search(r"\] (\S+): (\d+) frame\(s\) over ", line)
            if m:
                t_end, label, frames = now, m.group(1), int(m.group(2))
            m = re.search(r"\] ([\d.]+) of [\d.]+ Hz,", line)
            if m:
                status.append(float(m.group(1)))
            m = re.search(r"(\d+) frame\(s\) were written off", line)
            if m:
                written = int(m.group(1))
        p.communicate(timeout=60)
    elapsed = (t_end - t_loop) if t_loop is not None and t_end is not None else 0.0
    return {"frames": frames, "elapsed": elapsed, "status": status[1:], "written_off": written,
            "renderer": label, "code": p.returncode}


def main():
    rerun_under_xvfb()
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    tovrin = os.path.abspath(args[0])
    seconds = 60
    if "--seconds" in args:
        seconds = int(args[args.index("--seconds") + 1])
    for backend, driver in (("opengl", "llvmpipe"), ("vulkan", "lavapipe")):
        starts = []
        for _ in range(5):
            t, code = time_to_loop(tovrin, backend)
            if t is None:
                break
            starts.append(t)
        if not starts:
            print(f"{backend} ({driver}): the program did not reach its main loop")
            continue
        paced = run_for(tovrin, backend, seconds, [])
        free = run_for(tovrin, backend, min(seconds, 10), ["--no-throttle"])
        rate = paced["frames"] / paced["elapsed"] if paced["elapsed"] else 0.0
        status = statistics.mean(paced["status"]) if paced["status"] else 0.0
        free_rate = free["frames"] / free["elapsed"] if free["elapsed"] else 0.0
        print(f"{backend} ({driver}), renderer {paced['renderer']}:")
        print(f"  start to main loop : {statistics.median(starts):.3f} s (median of {len(starts)})")
        print(f"  paced rate         : {rate:.3f} Hz over {paced['elapsed']:.2f} s "
              f"({paced['frames']} frames), status lines {status:.3f} Hz, "
              f"{paced['written_off']} written off")
        print(f"  unpaced empty loop : {free_rate:.0f} frames/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
