#!/usr/bin/env python3
"""Two linked Model 3 cabinets, each its own process, as a user runs them:
the link settings in each cabinet's tovrin.ini on ports this script picks
on 127.0.0.1, each cabinet's role (0 starts the ring, 1 joins it) in its
NVRAM file, written with m3_nv.py.

  m3_net.py RUNNER SETS SCRATCH SET FRAMES

RUNNER is board_bench (or board_run), given the folder with --config and
run for FRAMES frames, or tovrin, run under its own Xvfb display
(tests/app/under_xvfb.py) until it has drawn FRAMES frames past the moment
it logged the link: its numbered screenshots, one every SHOT_EVERY frames,
tell how far it has got, and the test then asks both to quit.

The set's program (tv3_net.s) links through the net board's window, writes
its segment every frame and records what arrives; check_nv.py then reads
each cabinet's result block: its id, the count of 2, the other cabinet's
segments seen, no frame missed, and every frame in order once linked."""
import os
import shutil
import socket
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTSETS = os.path.join(HERE, "..", "..", "tools", "testsets")
CHECK_NV = os.path.join(TESTSETS, "check_nv.py")
UNDER_XVFB = os.path.join(HERE, "..", "..", "app", "under_xvfb.py")
sys.path.insert(0, TESTSETS)
sys.path.insert(0, os.path.dirname(UNDER_XVFB))
import m3_nv  # noqa: E402
import x_session  # noqa: E402

ROLE_AT = 0x8000  # backup RAM offset of the role word the program reads
CHECKS = 5
SKIP = 77
SHOT_EVERY = 30
HANG = 240  # seconds for the whole run: only a hang takes this long


def free_ports(count):
    """Ports nothing listens on now: bound by the system, then let go."""
    socks = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(count)]
    for s in socks:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in socks]
    for s in socks:
        s.close()
    return ports


def cabinet(scratch, set_name, index, port, next_port):
    root = os.path.join(scratch, "cabinet%d" % index)
    shutil.rmtree(root, ignore_errors=True)
    nvram, config = os.path.join(root, "nvram"), os.path.join(root, "config")
    os.makedirs(nvram)
    os.makedirs(config)
    backup = bytearray(m3_nv.BACKUP_SIZE)
    struct.pack_into("<I", backup, ROLE_AT, index)
    with open(os.path.join(nvram, set_name + ".nv"), "wb") as f:
        f.write(m3_nv.image(set_name, backup=bytes(backup)))
    with open(os.path.join(config, "tovrin.ini"), "w") as f:
        f.write("[network]\nlink_enabled = true\nlink_local_ip = 127.0.0.1\n"
                "link_port = %d\nlink_next_ip = 127.0.0.1\nlink_next_port = %d\n"
                "link_cabinet_index = %d\nlink_delay = 6\n" % (port, next_port, index))
    return nvram, config


def run_cabinets(runner, sets, scratch, set_name, frames):
    """Both cabinets once, on ports picked now. Returns (failed, NVRAM files,
    whether a cabinet could not bind its port)."""
    ports = free_ports(2)
    windowed = os.path.basename(runner) == "tovrin"
    procs, logs, nv_files, shots = [], [], [], []
    for i in range(2):
        nvram, config = cabinet(scratch, set_name, i, ports[i], ports[1 - i])
        nv_files.append(os.path.join(nvram, set_name + ".nv"))
        if windowed:
            # The game list is the one beside the sets; each cabinet gets a
            # display of its own, whose number its server picks.
            shot = os.path.join(os.path.dirname(nvram), "frames", "f.png")
            os.makedirs(os.path.dirname(shot))
            shots.append(shot)
            cmd = [sys.executable, UNDER_XVFB, runner, "--graphics-backend", "opengl",
                   "--log-level", "info", "--screenshot-interval", str(SHOT_EVERY),
                   "--screenshot", shot]
        else:
            cmd = [runner, "--frames", frames]
        log = x_session.Log(os.path.join(os.path.dirname(nvram), "log.txt"))
        logs.append(log)
        procs.append(subprocess.Popen(
            cmd + ["--config", config, "--nvram", nvram, set_name + ".zip"],
            cwd=sets, stdout=log.file, stderr=subprocess.STDOUT))
    failed = False
    deadline = time.monotonic() + HANG
    if windowed:
        failed = not play_past_link(procs, logs, shots, int(frames), deadline)
        for proc in procs:
            x_session.stop_process(proc)
    port_taken = False
    for i, proc in enumerate(procs):
        try:
            proc.wait(max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            print("m3_net: cabinet %d did not finish" % i)
            failed = True
        logs[i].close()
        out = logs[i].text()
        sys.stdout.write(out)
        if "link socket failed" in out:
            port_taken = True
        if proc.returncode != 0:
            print("m3_net: cabinet %d exited with %s" % (i, proc.returncode))
            failed = True
    return failed, nv_files, port_taken


def play_past_link(procs, logs, shots, frames, deadline):
    """Lets the windowed cabinets play until each has drawn `frames` frames
    past the moment it logged the link; false when one ended or hung first."""
    targets = []
    for i, (proc, log, shot) in enumerate(zip(procs, logs, shots)):
        if log.wait(r"net board: linked as cabinet", proc, timeout=deadline - time.monotonic()) is None:
            print("m3_net: cabinet %d never linked" % i)
            return False
        # The frame it linked at is at most a picture's step past the
        # latest picture written now.
        latest = x_session.latest_frame(os.path.dirname(shot), "f")
        targets.append(latest + SHOT_EVERY + frames)
    for i, (proc, shot) in enumerate(zip(procs, shots)):
        if x_session.wait_frame(os.path.dirname(shot), "f", targets[i], proc,
                                timeout=deadline - time.monotonic()) is None:
            print("m3_net: cabinet %d did not reach frame %d" % (i, targets[i]))
            return False
    return True


def main(argv):
    runner, sets, scratch, set_name, frames = argv[1:6]
    runner, sets, scratch = (os.path.abspath(p) for p in (runner, sets, scratch))
    if os.path.basename(runner) == "tovrin" and not shutil.which("Xvfb"):
        print("m3_net: skipped: Xvfb is not installed")
        return SKIP
    # The picked ports are free only until they are let go: another test
    # may bind one before a cabinet does, and then the run is made again.
    for attempt in range(3):
        failed, nv_files, port_taken = run_cabinets(runner, sets, scratch, set_name, frames)
        if not port_taken:
            break
        print("m3_net: a cabinet's port was taken meanwhile; running again on other ports")
    for i, nv in enumerate(nv_files):
        print("m3_net: cabinet %d:" % i)
        sys.stdout.flush()
        if subprocess.run([sys.executable, CHECK_NV, nv, "--count", str(CHECKS)]).returncode != 0:
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
