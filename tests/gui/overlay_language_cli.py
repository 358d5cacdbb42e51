#!/usr/bin/env python3
"""The overlay's language at start-up, as a user sets it up:
overlay_language_cli.py <tovrin> <lang dir> <fonts.conf> <code> <scenario>.
The program runs 30 frames with a fresh settings folder whose tovrin.ini
says `language = <code>`, from a working directory whose data/lang holds
that one catalogue, and with fontconfig seeing only the test fonts of the
given configuration. Meant to run under under_xvfb.py; exit 77 means
skipped."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def run(tovrin, lang_dir, conf, code):
    with tempfile.TemporaryDirectory() as root:
        cwd = os.path.join(root, "work")
        cfg = os.path.join(root, "cfg")
        os.makedirs(os.path.join(cwd, "data", "lang"))
        os.makedirs(cfg)
        shutil.copy(os.path.join(lang_dir, code + ".po"), os.path.join(cwd, "data", "lang"))
        with open(os.path.join(cfg, "tovrin.ini"), "w") as f:
            f.write(f"[system]\nlanguage = {code}\n")
        env = dict(os.environ)
        env.pop("TOVRIN_UI_SCRIPT", None)
        env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "xdg"),
                   SDL_AUDIODRIVER="dummy", FONTCONFIG_FILE=conf)
        p = subprocess.run([tovrin, "--config", cfg, "--run-frames", "30"], cwd=cwd, env=env,
                           capture_output=True, timeout=100)
        err = p.stderr.decode("utf-8", "replace")
        with open(os.path.join(cfg, "tovrin.ini")) as f:
            ini = f.read()
        return p.returncode, err, ini


def main():
    tovrin, lang_dir, conf, code, scenario = sys.argv[1:6]
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display (run under under_xvfb.py)")
        return SKIP
    status, err, ini = run(tovrin, lang_dir, conf, code)
    if "this build has no OpenGL renderer" in err:
        print("skipped: this tovrin has no renderer")
        return SKIP
    failures = []
    if status != 0:
        failures.append(f"exit {status}")
    if not re.search(r"^language = " + re.escape(code) + "$", ini, re.M):
        failures.append("the language setting was not kept:\n" + ini)
    if scenario == "shaped":
        # The catalogue loads, the script's font is merged from the system's.
        found = re.search(r"i18n: language " + re.escape(code) + r", (\d+) strings", err)
        if not found or int(found.group(1)) == 0:
            failures.append(f"no 'i18n: language {code}, N strings' line")
        if not re.search(r"gui: font \S+ \(face 0\)", err):
            failures.append("no 'gui: font ... (face 0)' line")
        if "instead of" in err:
            failures.append("the overlay fell back to English")
    elif scenario == "fallback":
        # No font draws the script: English, said once.
        if err.count(f"gui: showing the overlay in English instead of {code}") != 1:
            failures.append(f"no single 'showing the overlay in English instead of {code}' line")
        if f"gui: no system font draws" not in err:
            failures.append("no 'no system font draws' warning")
    else:
        print(f"unknown scenario {scenario}")
        return 2
    for f in failures:
        print("FAIL:", f)
    if failures:
        print(err)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
