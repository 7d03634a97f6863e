#!/bin/bash
# Every target's benchmark once, one after the other, pinned to core $1 (default 6;
# a child process serving the market to the network benchmark on core $2, default 7),
# from a built tree (scripts/build; another build folder in KR_BUILD_DIR, e.g. build-ci).
C=${1:-6}; D=${2:-7}; cd "$(dirname "$0")/.."
B=${KR_BUILD_DIR:-build}
echo "start $(date -u +%T) load $(cut -d' ' -f1-3 /proc/loadavg) head $(git rev-parse --short HEAD)"
export QT_QPA_PLATFORM=offscreen
# The load average beside each program's lines: the machine is shared.
load() { echo "-- $(date -u +%T) load $(cut -d' ' -f1-3 /proc/loadavg)"; }
# Each market's CPU time of the lines NAME/demo, NAME/10x, NAME/100x, and the growth from the demo (a cost that
# grows faster than the market fails: over LIMIT at a hundred times).
growth() {
  local out
  out=$(cat)
  printf '%s\n' "$out"
  printf '%s\n' "$out" | awk -v name="$1" -v limit="$2" '
    function us(v, u) { return u == "ns" ? v / 1000 : u == "ms" ? v * 1000 : u == "s" ? v * 1e6 : v }
    index($1, name "/") == 1 { split($1, p, "/"); cpu[p[2]] = us($4, $5) }
    END {
      if (!("demo" in cpu)) exit
      g10 = ("10x" in cpu) ? cpu["10x"] / cpu["demo"] : 0; g100 = ("100x" in cpu) ? cpu["100x"] / cpu["demo"] : 0
      printf "growth %s: 10x %.2fx, 100x %.2fx of the demo (target <= %s) %s\n", name, g10, g100, limit,
             (g100 > 0 && g100 <= limit ? "met" : "NOT met")
    }'
}
load; taskset -c $C $B/bin/bench_store --benchmark_min_time=0.5 \
  --benchmark_filter='BM_StoreUpsert|BM_SessionUpsert|BM_SqliteUpsert' 2>&1 | grep BM_
# The typed baselines in a process of their own: the store's runs before them leave its heap fragmented.
load; taskset -c $C $B/bin/bench_store --benchmark_min_time=0.5 --benchmark_filter='BM_TypedUpsert' 2>&1 | grep BM_
load; taskset -c $C $B/bin/bench_grid --benchmark_min_time=0.2 2>&1 | grep -E "^(Kel|Base|Store)_"
load; taskset -c $C $B/bin/bench_expr --benchmark_filter='BM_Ratio' 2>&1 | grep BM_
load; taskset -c $C $B/bin/bench_teconfig 2>&1 | grep BM_
load; taskset -c $C $B/bin/bench_risk --benchmark_filter='Spot|Drift' 2>&1 | grep BM_
load; BIN=$B/bin/bench_gateway CPU=$C CLOCK=cpu bench/gateway/run-fresh.sh 2 2>&1 | tail -8
load; MODE=1 BIN=$B/bin/bench_gateway CPU=$C CLOCK=cpu bench/gateway/run-fresh.sh 2 2>&1 | tail -8
# The shared server: two crossing clients over TLS on the hundred-times market, at least 20,000 orders/s flat out,
# none ending "unknown" at 10^4/s (what it cannot take is refused as busy).
crossing() {
  local out
  out=$(cat)
  printf '%s\n' "$out"
  printf '%s\n' "$out" | awk '
    /^crossing \(market 2, flat out\)/ { for (i = 1; i <= NF; ++i) if ($i == "done/s;") rate = $(i - 1) }
    /^crossing \(market 2, 10000 a second\)/ { for (i = 1; i <= NF; ++i) if ($i == "unknown,") unknown = $(i - 1) }
    END {
      if (rate != "")
        printf "crossing: %s orders/s flat out (target >= 20000) %s; unknown at 10^4/s %s %s\n", rate,
               (rate + 0 >= 20000 ? "met" : "NOT met"), unknown, (unknown == "0" ? "met" : "NOT met")
    }'
}
load; KR_BENCH_SERVER_CPU=$D taskset -c $C $B/bin/bench_network 2>&1 | grep -E '^(BM_|round trip|stream|crossing)' |
  crossing
load; taskset -c $C $B/bin/bench_tradesim --benchmark_filter=BM_LevelEntry --benchmark_min_time=0.3 2>&1 | grep BM_
# An order that trades, on the demo, ten- and hundred-times markets: within 1.5x, under 100 us at a hundred times.
load; taskset -c $C $B/bin/bench_tradesim --benchmark_filter=BM_TradingOrder --benchmark_min_time=0.5 2>&1 |
  grep BM_ | growth BM_TradingOrder 1.5
# The login, the order dialog and the live limit run each case on the demo market and on the
# ten- and hundred-times markets the build generates (/demo, /10x, /100x); the login beside the session alone
# and the loads beside the bare store.
load; taskset -c $C $B/bin/bench_session --benchmark_filter='BM_Stream|BM_MainWindowOpen|BM_Login|BM_LoadAll|BM_BareStore' 2>&1 | grep BM_
load; taskset -c $C $B/bin/bench_entry 2>&1 | grep BM_
load; taskset -c $C $B/bin/bench_live --benchmark_filter='BM_LiveMaxQty' 2>&1 | grep BM_
echo "end $(date -u +%T) load $(cut -d' ' -f1-3 /proc/loadavg)"
