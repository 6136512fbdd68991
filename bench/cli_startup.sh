#!/usr/bin/env bash
# Start-up cost of one wendlow process: argument parsing and dispatch alone
# (--version, a refused command line), opening an empty index (stats), and the
# skill export once it is in place. Every run uses a throw-away home.
#   bench/cli_startup.sh [path/to/wendlow]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(realpath "${1:-build/wendlow}")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
unset APPDATA LOCALAPPDATA
mkdir -p "$HOME"
"$bin" --db "$tmp/index.sqlite" stats >/dev/null
"$bin" skill >/dev/null
hyperfine --warmup 5 -N -i \
  "$bin --version" \
  "$bin search --limit x q" \
  "$bin --db $tmp/index.sqlite stats" \
  "$bin skill"
