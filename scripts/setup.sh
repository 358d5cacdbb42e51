#!/bin/sh
# Installs every Debian package the build and the tests use.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
pkgs=$(grep -v '^#' "$here/packages.txt" | grep -v '^$' | tr '\n' ' ')
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && continue
  # A package another installed one provides (npm inside some nodejs
  # builds) is there already.
  dpkg-query -W -f='${Status} ${Provides}\n' 2>/dev/null | grep "^install ok installed" |
    grep -qE "[ ,]$p( |,|\$)" && continue
  missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends $missing
fi
# The page tests' browser driver, from the committed lock file (it downloads
# no browser: the tests drive Debian's chromium).
if [ ! -d "$here/../tests/page/node_modules/playwright-core" ]; then
  (cd "$here/../tests/page" && npm ci --no-audit --no-fund)
fi
