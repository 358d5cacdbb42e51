#!/bin/sh
# Runs a command under its own virtual X display, with the screen the
# window tests expect; without xvfb-run the command runs as it is (and its
# display tests skip).
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
fi
exec "$@"
