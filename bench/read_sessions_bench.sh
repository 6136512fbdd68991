#!/bin/sh
# Whole-process figures of reading sessions on a large index, with
# farm-bench (wall and CPU seconds, peak memory; quote the medians):
#   show --json of one long session, export of it as HTML, recent (text and
#   JSON), and the terminal's first screens (bench/read_sessions_terminal.py).
# With BASE (a build of the previous commit) and BASE_DB (a copy of DB
# without idx_messages_source_thread_message), a search whose snippets come
# from the long session, old beside new: the snippets' whole texts are read
# through that index now, where they were a walk of the session.
#
#   bench/read_sessions_bench.sh NEW_BINARY COPY.db SESSION_ID [BASE BASE_DB QUERY]
#
# COPY.db is written to (the picker may refresh it): never the index you use.
# A long session is made with bench/make_long_session.py and refreshed into
# the copy with `refresh --home THAT_HOME --source claude`.
set -eu
new=$1
db=$2
id=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"

echo "== show --json $id"
farm-bench -n 5 -- sh -c "exec '$new' --db '$db' show '$id' --json > /dev/null"
echo "== export --format html $id"
farm-bench -n 5 -- sh -c "exec '$new' --db '$db' export '$id' --format html -o '$scratch/out.html' > /dev/null"
echo "== recent (yardstick: stats, the same start-up and opening)"
farm-bench -n 10 --vs "'$new' --db '$db' stats" -- "$new" --db "$db" recent
echo "== recent --json"
farm-bench -n 10 -- "$new" --db "$db" recent --json
python3 "$(dirname "$0")/read_sessions_terminal.py" --binary "$new" --db "$db" --home "$scratch/home" --id "$id"

if [ $# -ge 6 ]; then
  echo "== search '$6' (A: new on DB, B: previous build on BASE_DB)"
  farm-bench -n 5 --vs "'$4' --db '$5' search --no-bootstrap '$6'" -- "$new" --db "$db" search --no-bootstrap "$6"
fi
