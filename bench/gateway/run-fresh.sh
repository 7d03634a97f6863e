#!/usr/bin/env bash
# Runs each path of bench_gateway in a process of its own, the order of the
# three paths rotated from round to round, and prints each path's median
# time and the client's share over the direct store, two ways:
#   - gateway - simulator alone (a separate process), divided by direct;
#   - in-run: the gateway run less the time spent inside the simulator's calls
#     in that same run (its sim_share counter), divided by direct, which also
#     leaves its simulator calls out of its own timing.
# Arg 0 of each benchmark is the first thing its process does; with MODE=1
# each measures its second pass (steady state).
# CLOCK=cpu takes the CPU time of the benchmark's thread instead of the wall
# time (the whole stream runs on it), for a machine that other work keeps busy;
# the in-run split then applies the wall-time share to the CPU time.
#   bench/gateway/run-fresh.sh [ROUNDS]      (BIN, MODE, CPU, CLOCK, KR_GATEWAY_TXNS from the environment)
set -euo pipefail
rounds=${1:-5}
bin=${BIN:-build/bin/bench_gateway}
mode=${MODE:-0}
field=real_time
if [ "${CLOCK:-wall}" = cpu ]; then field=cpu_time; fi
pin=()
if [ -n "${CPU:-}" ]; then pin=(taskset -c "$CPU"); fi
paths=(GatewayOrders ServerOnlyOrders DirectStore)
declare -A times
inrun=""
for ((r = 0; r < rounds; ++r)); do
  for ((i = 0; i < 3; ++i)); do
    p=${paths[$(((i + r) % 3))]}
    line=$(QT_QPA_PLATFORM=offscreen "${pin[@]}" "$bin" --benchmark_filter="^BM_${p}/${mode}/" --benchmark_format=csv \
          2>/dev/null | awk -F, -v p="BM_${p}/${mode}/" -v f="$field" '
            /^name,/ { for (k = 1; k <= NF; ++k) { gsub(/"/, "", $k); col[$k] = k }; next }
            index($1, p) { s = ("sim_share" in col) ? $col["sim_share"] : ""; print $col[f], s }')
    t=${line%% *}
    times[$p]+="$t "
    if [ "$p" = GatewayOrders ]; then
      share=${line#* }
      inrun+="$(awk -v t="$t" -v s="$share" 'BEGIN { printf "%.1f", t * (1 - s) }') "
    fi
  done
done
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
g=$(echo "${times[GatewayOrders]}" | median)
s=$(echo "${times[ServerOnlyOrders]}" | median)
d=$(echo "${times[DirectStore]}" | median)
c=$(echo "$inrun" | median)
echo "mode $mode, $rounds rounds (ms): gateway ${times[GatewayOrders]}| simulator ${times[ServerOnlyOrders]}| direct ${times[DirectStore]}| client in-run $inrun"
awk -v g="$g" -v s="$s" -v d="$d" -v c="$c" 'BEGIN {
  printf "medians: gateway %.0f, simulator %.0f, direct %.0f; client share %.0f ms = %.2fx direct; in-run client %.0f ms = %.2fx direct\n",
    g, s, d, g - s, (g - s) / d, c, c / d }'
