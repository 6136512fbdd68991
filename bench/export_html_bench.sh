#!/bin/sh
# An exported HTML page as a person sees it: the session exported, then
# photographed by headless Chromium at a phone's size and a desktop's, for a
# look by eye (PNG files in OUT_DIR). Also times the export whole process.
#
#   bench/export_html_bench.sh WENDLOW_BINARY INDEX.db SESSION_ID OUT_DIR
#
# The index is only read. Chromium runs with a profile of its own, no
# network services, and --no-sandbox only when run as root.
set -eu
wendlow=$1
db=$2
id=$3
out=$4
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
page="$out/session.html"
/usr/bin/time -f "export --format html: %e s wall, %U s user, %M KB peak" \
  "$wendlow" --db "$db" export "$id" --format html -o "$page"
sandbox=""
[ "$(id -u)" = 0 ] && sandbox="--no-sandbox"
for size in 390,844 1280,900; do
  chromium $sandbox --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$scratch/profile" --hide-scrollbars \
    --window-size="$size" --screenshot="$out/session-$size.png" "file://$page" 2>/dev/null
  echo "wrote $out/session-$size.png"
done
