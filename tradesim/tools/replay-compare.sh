#!/bin/sh
# Replays one recorded trading day on the simulator of this build and on the simulator of another build (a source
# tree with its build/ beside it, default /work/main), and compares every reply, every streamed row change and every
# table's rows at the end, line by line. The other side's replay program is compiled against that tree's headers
# and library, with that build's own compile flags.
#
#   tradesim/tools/replay-compare.sh [BASE_TREE [MARKET.xml [STEPS [SEED]]]]
set -eu
HERE=$(cd "$(dirname "$0")/../.." && pwd)
BASE=${1:-/work/main}
MARKET=${2:-$HERE/tradesim/markets/demo.xml}
STEPS=${3:-3000}
SEED=${4:-1}
OUT=${TMPDIR:-/tmp}/replay-compare.$$
mkdir -p "$OUT"

# The base's program: the command its build compiles tradesim-hash with, on this program's source.
cmd=$(python3 - "$BASE/build/compile_commands.json" <<'PY'
import json, sys
for e in json.load(open(sys.argv[1])):
    if e["file"].endswith("tools/tradesim-hash.cpp"):
        print(e["command"]); break
PY
)
[ -n "$cmd" ] || { echo "no compile command for tradesim-hash in $BASE/build" >&2; exit 1; }
cmd=$(echo "$cmd" | sed "s# -o [^ ]*# -o $OUT/replay.o#; s# -c [^ ]*# -c $HERE/tradesim/tools/tradesim-replay.cpp#")
(cd "$BASE/build" && eval "$cmd")
QTLIB=$(dirname "$(ldd "$HERE/build/bin/tradesim-replay" | awk '/libQt6Core/ {print $3}')")
g++ -o "$OUT/replay-base" "$OUT/replay.o" -L"$BASE/build/lib" -Wl,-rpath,"$BASE/build/lib" -ltradesim -lkrBase \
  -L"$QTLIB" -lQt6Core

"$HERE/build/bin/tradesim-replay" record "$MARKET" "$OUT/day.tsv" "$STEPS" "$SEED"
"$OUT/replay-base" replay "$MARKET" "$OUT/day.tsv" > "$OUT/base.txt"
"$HERE/build/bin/tradesim-replay" replay "$MARKET" "$OUT/day.tsv" > "$OUT/this.txt"
echo "$(wc -l < "$OUT/day.tsv") steps, $(grep -c '^  = 1 ' "$OUT/this.txt") accepted, $(grep -c '^  = 0 ' "$OUT/this.txt") refused, $(wc -l < "$OUT/this.txt") lines written"
if cmp -s "$OUT/base.txt" "$OUT/this.txt"; then
  echo "same replies and rows ($OUT)"
else
  diff "$OUT/base.txt" "$OUT/this.txt" | head -40
  echo "DIFFERENT ($OUT)"
  exit 1
fi
