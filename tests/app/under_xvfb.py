#!/usr/bin/env python3
"""under_xvfb.py [--screen WxHxD] <command...>: runs the command with its own
virtual X display (1280x1024x24 unless --screen says otherwise), as
`xvfb-run -a -s "-screen 0 1280x1024x24"` does, but lets the server pick a
free display number itself, so that tests running side by side never race
for one. Without Xvfb the command runs as it is (and its display tests
skip)."""
import os
import shutil
import subprocess
import sys


def main():
    command = sys.argv[1:]
    screen = "1280x1024x24"
    if len(command) >= 2 and command[0] == "--screen":
        screen, command = command[1], command[2:]
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        os.execvp(command[0], command)
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        [xvfb, "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        server.kill()
        print("under_xvfb: Xvfb did not start", file=sys.stderr)
        return 1
    env = dict(os.environ)
    env["DISPLAY"] = ":" + number.decode().strip()
    env.pop("XAUTHORITY", None)
    try:
        return subprocess.call(command, env=env)
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
