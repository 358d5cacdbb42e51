#!/usr/bin/env python3
"""Two linked Model 3 cabinets, each its own process, as a user runs them:
the link settings in each cabinet's tovrin.ini on ports this script picks
on 127.0.0.1, each cabinet's role (0 starts the ring, 1 joins it) in its
NVRAM file, written with m3_nv.py.

  m3_net.py RUNNER SETS SCRATCH SET FRAMES

RUNNER is board_bench (or board_run), given the folder with --config, or
tovrin, run under its own Xvfb display (tests/app/under_xvfb.py) with
--run-frames.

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

HERE = os.path.dirname(os.path.abspath(__file__))
TESTSETS = os.path.join(HERE, "..", "..", "tools", "testsets")
CHECK_NV = os.path.join(TESTSETS, "check_nv.py")
UNDER_XVFB = os.path.join(HERE, "..", "..", "app", "under_xvfb.py")
sys.path.insert(0, TESTSETS)
import m3_nv  # noqa: E402

ROLE_AT = 0x8000  # backup RAM offset of the role word the program reads
CHECKS = 5
SKIP = 77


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
    procs = []
    nv_files = []
    for i in range(2):
        nvram, config = cabinet(scratch, set_name, i, ports[i], ports[1 - i])
        nv_files.append(os.path.join(nvram, set_name + ".nv"))
        if os.path.basename(runner) == "tovrin":
            # The game list is the one beside the sets; each cabinet gets a
            # display of its own, whose number its server picks.
            cmd = [sys.executable, UNDER_XVFB, runner, "--graphics-backend", "opengl",
                   "--run-frames", frames, "--log-level", "info"]
        else:
            cmd = [runner, "--frames", frames]
        procs.append(subprocess.Popen(
            cmd + ["--config", config, "--nvram", nvram, set_name + ".zip"],
            cwd=sets, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
    failed = False
    port_taken = False
    for i, proc in enumerate(procs):
        try:
            out, _ = proc.communicate(timeout=240)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
            print("m3_net: cabinet %d did not finish" % i)
            failed = True
        sys.stdout.write(out)
        if "link socket failed" in out:
            port_taken = True
        if proc.returncode != 0:
            print("m3_net: cabinet %d exited with %s" % (i, proc.returncode))
            failed = True
    return failed, nv_files, port_taken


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
