#!/usr/bin/env bash
# Installs the dependencies from Debian's packages, builds wendlow, then either
# runs `wendlow start` (the default) or runs every test:
#   scripts/setup.sh start [start options...]   only what building and running need
#   scripts/setup.sh test                       also the test and benchmark packages
# Works as root or as a user with sudo (used only for the package step).
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-start}"
[ $# -gt 0 ] && shift

# Building and running: the compiler and CMake; SQLite/FTS5, RapidJSON, PCRE2,
# ICU, libmd, libzstd, ncurses (the screen of `wendlow pick`) and libstemmer (the
# Snowball stemmers of the relevance ranking), which the program links.
start_packages=(cmake g++ make pkg-config libsqlite3-dev rapidjson-dev libpcre2-dev libicu-dev libmd-dev libzstd-dev
  libncurses-dev libstemmer-dev)

# Tests and benchmarks: GoogleTest, Google Benchmark, simdjson (parser
# comparison only), hyperfine and ripgrep (command-level bench scripts), the
# sqlite3 shell, clang with its libFuzzer runtime (fuzz/, built with
# -DWENDLOW_FUZZ=ON), clang-format for the `format` target, tmux (the terminal
# the end-to-end tests of `wendlow pick` type into), zsh and fish (the tests
# that run the generated completions and Ctrl-G bindings in their shells),
# chromium (the exported HTML opened in a real browser, headless).
test_packages=(libgtest-dev libbenchmark-dev libsimdjson-dev hyperfine ripgrep sqlite3 clang libclang-rt-14-dev clang-format
  tmux zsh fish chromium)
# Node.js and npm run the tool-server test with a real client. A machine that
# already has them (Node.js from another repository bundles its own npm, which
# Debian's npm package conflicts with) keeps what it has.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  test_packages+=(nodejs npm)
fi

install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup: these packages are missing and sudo is not available; install them as root:" >&2
      echo "  apt-get install ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

case "$mode" in
  start)
    install_packages "${start_packages[@]}"
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLOW_TESTS=OFF -DWENDLOW_BENCH=OFF \
      ${WENDLOW_CMAKE_FLAGS:-}
    cmake --build build -j "$jobs"
    exec build/wendlow start "$@"
    ;;
  test)
    install_packages "${start_packages[@]}" "${test_packages[@]}"
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLOW_TESTS=ON -DWENDLOW_BENCH=ON \
      ${WENDLOW_CMAKE_FLAGS:-}
    cmake --build build -j "$jobs"
    # The client of the tool-server test, pinned by its package-lock.json.
    (cd tests/mcp && npm ci --no-audit --no-fund)
    ctest --test-dir build --output-on-failure -j "$jobs"
    # A second build runs the same tests under AddressSanitizer and UBSan.
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DWENDLOW_SANITIZE=ON -DWENDLOW_BENCH=OFF \
      ${WENDLOW_CMAKE_FLAGS:-}
    cmake --build build-asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
    ;;
  *)
    echo "usage: scripts/setup.sh [start|test]" >&2
    exit 2
    ;;
esac
