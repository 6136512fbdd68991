#!/usr/bin/env bash
# Installs every dependency from Debian's packages, builds wendlow, then either
# runs `wendlow start` (the default) or runs every test:
#   scripts/setup.sh start [start options...]
#   scripts/setup.sh test
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-start}"
[ $# -gt 0 ] && shift

# Build and run: SQLite/FTS5, RapidJSON, PCRE2, ICU, libmd. Tests and benchmarks:
# GoogleTest, Google Benchmark, simdjson (parser comparison only), hyperfine and
# ripgrep (command-level bench scripts), the sqlite3 shell, clang with its
# libFuzzer runtime (fuzz/, built with -DWENDLOW_FUZZ=ON).
packages=(cmake g++ make pkg-config libsqlite3-dev rapidjson-dev libpcre2-dev libicu-dev libmd-dev
          libgtest-dev libbenchmark-dev libsimdjson-dev hyperfine ripgrep sqlite3 clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${WENDLOW_CMAKE_FLAGS:-}
cmake --build build -j "$jobs"

case "$mode" in
  start)
    exec build/wendlow start "$@"
    ;;
  test)
    ctest --test-dir build --output-on-failure -j "$jobs"
    # A second build runs the same tests under AddressSanitizer and UBSan.
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DWENDLOW_SANITIZE=ON -DWENDLOW_BENCH=OFF ${WENDLOW_CMAKE_FLAGS:-}
    cmake --build build-asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
    ;;
  *)
    echo "usage: scripts/setup.sh [start|test]" >&2
    exit 2
    ;;
esac
