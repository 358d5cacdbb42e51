#!/usr/bin/env python3
"""under_xvfb.py [--screen WxHxD] <command...>: runs the command with its own
virtual X display (1280x1024x24 unless --screen says otherwise), as
`xvfb-run -a -s "-screen 0 1280x1024x24"` does, but lets the server pick a
free display number itself, so that tests running side by side never race
for one. A SIGTERM or SIGINT is passed on to the command, whose exit code
this gives. Without Xvfb the command runs as it is (and its display tests
skip)."""
import os
import shutil
import signal
import subprocess
import sys

from x_session import start_xvfb


def main():
    command = sys.argv[1:]
    screen = "1280x1024x24"
    if len(command) >= 2 and command[0] == "--screen":
        screen, command = command[1], command[2:]
    if not shutil.which("Xvfb"):
        os.execvp(command[0], command)
    server, display = start_xvfb(screen)
    if not server:
        print("under_xvfb: Xvfb did not start", file=sys.stderr)
        return 1
    env = dict(os.environ)
    env["DISPLAY"] = display
    env.pop("XAUTHORITY", None)
    try:
        child = subprocess.Popen(command, env=env)
        for sig in (signal.SIGTERM, signal.SIGINT):
            signal.signal(sig, lambda number, _: child.send_signal(number))
        return child.wait()
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
