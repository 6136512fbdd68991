#!/usr/bin/env bash
# The costs every refresh and search pays, each beside its floor and beside
# an older build in the same run:
#
#   1. a refresh that finds nothing changed, on a large home (its index copied
#      first) and on a home of many small files, beside
#      `find HOME -type f -printf '%s %T@\n'`;
#   2. one message appended to a 172-message Claude Code session, to a
#      20,000-message one and to Amp's history, beside the no-change refresh;
#   3. `search --fresh` with nothing changed, beside refresh and search alone;
#   4. bench/search_queries.json at limit 10: in-process (bench/search_latency,
#      CPU) and whole process (wall), p95;
#   5. --limit 1000 beside --limit 100 (whole process, wall);
#   6. the first fill of the many-files home beside its floor
#      (bench/fill_floor.sh), CPU and peak memory (bench/fill_bench.sh pairs
#      it with the older build and with itself on reading threads, on any
#      home).
#
#   bench/costs_bench.sh --new BUILD_DIR --old BUILD_DIR --work DIR
#                        [--home1m DIR --index1m FILE] [--runs N]
#
# BUILD_DIRs hold wendlow and bench/search_latency. --index1m is copied into
# DIR (never written); the many-files home is generated there by
# bench/gen_many_files.py and indexed by each build into its own index.
# Whole-process figures are hyperfine's mean wall time with user and system
# CPU; every run points HOME and the XDG folders into DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
new="" old="" work="" home1m="" index1m="" runs=10
while [ $# -gt 0 ]; do
  case "$1" in
    --new) new="$(cd "$2" && pwd)"; shift 2 ;;
    --old) old="$(cd "$2" && pwd)"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --home1m) home1m="$2"; shift 2 ;;
    --index1m) index1m="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "usage: $0 --new BUILD --old BUILD --work DIR [--home1m DIR --index1m FILE] [--runs N]" >&2; exit 2 ;;
  esac
done
[ -n "$new" ] && [ -n "$old" ] && [ -n "$work" ] || { echo "--new, --old and --work are required" >&2; exit 2; }
mkdir -p "$work/env/home" "$work/env/data" "$work/env/config"
work="$(cd "$work" && pwd)"
export HOME="$work/env/home" XDG_DATA_HOME="$work/env/data" XDG_CONFIG_HOME="$work/env/config"
unset APPDATA LOCALAPPDATA
repo="$(pwd)"

# hyperfine's mean wall, user and system of each command, one line each.
compare() {
  local label="$1"; shift
  hyperfine -N -w 2 -r "$runs" --export-json "$work/h.json" "$@" > /dev/null 2>&1
  python3 - "$label" "$work/h.json" <<'EOF'
import json, sys
label, path = sys.argv[1], sys.argv[2]
for r in json.load(open(path))["results"]:
    print(f"{label}: {r['mean']*1000:7.1f} ms wall (user {r['user']*1000:.1f}, sys {r['system']*1000:.1f})  {r['command'][:90]}")
EOF
}

# p95 of whole-process searches over every query of the file.
whole_process_p95() {
  python3 - "$1" "$2" "$3" <<'EOF'
import json, subprocess, sys, time
binary, db, home = sys.argv[1:]
queries = [q for case in json.load(open("bench/search_queries.json")) for q in case["queries"]]
times = []
for q in queries:
    start = time.perf_counter()
    subprocess.run([binary, "--db", db, "search", "--no-bootstrap", "--home", home, "--limit", "10", "--", q],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append((time.perf_counter() - start) * 1000)
times.sort()
print(f"p50 {times[len(times) // 2]:.1f} ms, p95 {times[int(len(times) * 0.95)]:.1f} ms wall, {len(times)} queries")
EOF
}

if [ -n "$home1m" ]; then
  db1m="$work/h1m.db"
  [ -f "$db1m" ] || cp "$index1m" "$db1m"
  "$new/wendlow" --db "$db1m" refresh --home "$home1m" > /dev/null
  echo "== no-change refresh, $(sqlite3 "file:$db1m?mode=ro" 'select count(*) from indexed_files') files"
  compare "no change" "$new/wendlow --db $db1m refresh --home $home1m" "$old/wendlow --db $db1m refresh --home $home1m" \
    "find $home1m -type f -printf '%s %T@\n'"
  echo "== search_queries.json at limit 10, in process (CPU)"
  for build in "$new" "$old"; do
    echo "$build: $("$build/bench/search_latency" --db "$db1m" --queries bench/search_queries.json --limit 10 --rounds 3 \
      | awk '/^CPU time/ {cpu = 1} cpu && $1 == "all" {print "p50 " $3 " ms, p95 " $4 " ms, max " $5 " ms"; exit}')"
  done
  echo "== search_queries.json at limit 10, whole process"
  for build in "$new" "$old"; do echo "$build: $(whole_process_p95 "$build/wendlow" "$db1m" "$work/env/home")"; done
  echo "== --limit 100 and --limit 1000"
  for q in "token test" "error" "a Input the should it"; do
    compare "$q" "$new/wendlow --db $db1m search --no-bootstrap --home $work/env/home --json --limit 100 $q" \
      "$new/wendlow --db $db1m search --no-bootstrap --home $work/env/home --json --limit 1000 $q" \
      "$old/wendlow --db $db1m search --no-bootstrap --home $work/env/home --json --limit 100 $q" \
      "$old/wendlow --db $db1m search --no-bootstrap --home $work/env/home --json --limit 1000 $q"
  done
fi

many="$work/many"
if [ ! -f "$many/home/.local/share/amp/history.jsonl" ]; then
  rm -rf "$many"
  mkdir -p "$many"
  python3 bench/gen_many_files.py --home "$many/home" --files 20000
fi
cd "$many"
echo "== first fill of $(find home -type f | wc -l) files (CPU and peak)"
for build in "$new" "$old"; do
  db="$(basename "$(dirname "$build")")-$(basename "$build").db"
  rm -f "$db" "$db"-*
  /usr/bin/time -f "%e %U %S %M" -o fill.time "$build/wendlow" --db "$db" refresh --home home > /dev/null
  read -r wall user sys rss < fill.time
  printf '%s: wall %.2f s, cpu %.2f s, peak %d MB\n' "$build" "$wall" "$(echo "$user + $sys" | bc)" "$((rss / 1024))"
done
new_db="$(basename "$(dirname "$new")")-$(basename "$new").db"
old_db="$(basename "$(dirname "$old")")-$(basename "$old").db"
"$repo/bench/fill_floor.sh" "$new_db" "$many/floor"

echo "== no-change refresh, many files"
compare "no change" "$new/wendlow --db $new_db refresh --home home" "$old/wendlow --db $old_db refresh --home home" \
  "find home -type f -printf '%s %T@\n'"
big=home/.claude/projects/-home-dev-big
# One message more at the end of a file, each time with a new id.
cat > "$work/append.sh" <<'EOF'
#!/bin/sh
case "$1" in
  *history.jsonl) echo '{"text":"one more prompt","cwd":"/home/dev/p1"}' >> "$1" ;;
  *) echo '{"sessionId":"'"$(basename "$1" .jsonl)"'","cwd":"/home/dev/big","type":"user","uuid":"u-'"$(date +%s%N)"'","message":{"role":"user","content":"one more"}}' >> "$1" ;;
esac
EOF
chmod +x "$work/append.sh"
for target in "$big/long-172.jsonl" "$big/huge-20000.jsonl" home/.local/share/amp/history.jsonl; do
  echo "== one message appended to $target"
  hyperfine -N -w 1 -r "$runs" --export-json "$work/h.json" --prepare "$work/append.sh $target" \
    "$new/wendlow --db $new_db refresh --home home" "$old/wendlow --db $old_db refresh --home home" > /dev/null 2>&1
  python3 - "$work/h.json" <<'EOF'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"appended: {r['mean']*1000:7.1f} ms wall (user {r['user']*1000:.1f}, sys {r['system']*1000:.1f})  {r['command'][:90]}")
EOF
done
echo "== search --fresh, nothing changed"
compare "fresh" "$new/wendlow --db $new_db search --fresh --home home --json token" \
  "$new/wendlow --db $new_db refresh --home home" "$new/wendlow --db $new_db search --home home --json token" \
  "$old/wendlow --db $old_db search --fresh --home home --json token"
