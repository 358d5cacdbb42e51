#!/bin/sh
# Runs a command under its own virtual X display, with the screen the
# window tests expect; without xvfb-run the command runs as it is (and its
# display tests skip). Parallel tests start their search for a free display
# number at different places, since xvfb-run's own search races.
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -n $(( 100 + $$ % 4000 )) -s "-screen 0 1280x1024x24" "$@"
fi
exec "$@"
