"""What the render check scripts share: the list of failed checks,
running a command, and the picture comparison (imgcmp.py)."""
import os
import subprocess
import sys

tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools")
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL: " + what)


def run(args):
    """Runs a command, printing its output when it ends other than 0 or 1."""
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode not in (0, 1):
        print(r.stdout + r.stderr)
    return r


def imgcmp(*args):
    return run([sys.executable, os.path.join(tools, "imgcmp.py")] + list(args))
