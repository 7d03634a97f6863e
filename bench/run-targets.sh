#!/bin/bash
# Every target's benchmark once, one after the other, pinned to core $1 (default 6;
# a child process serving the market to the network benchmark on core $2, default 7),
# from a built tree (scripts/build; another build folder in KR_BUILD_DIR, e.g. build-ci).
C=${1:-6}; D=${2:-7}; cd "$(dirname "$0")/.."
B=${KR_BUILD_DIR:-build}
echo "start $(date -u +%T) load $(cut -d' ' -f1-3 /proc/loadavg) head $(git rev-parse --short HEAD)"
export QT_QPA_PLATFORM=offscreen
taskset -c $C $B/bin/bench_store --benchmark_min_time=0.5 \
  --benchmark_filter='BM_StoreUpsert|BM_SessionUpsert|BM_TypedUpsert|BM_SqliteUpsert' 2>&1 | grep BM_
taskset -c $C $B/bin/bench_grid --benchmark_min_time=0.2 2>&1 | grep -E "^(Kel|Base|Store)_"
taskset -c $C $B/bin/bench_expr --benchmark_filter='BM_Ratio' 2>&1 | grep BM_
taskset -c $C $B/bin/bench_teconfig 2>&1 | grep BM_
taskset -c $C $B/bin/bench_risk --benchmark_filter='Spot|Drift' 2>&1 | grep BM_
BIN=$B/bin/bench_gateway CPU=$C CLOCK=cpu bench/gateway/run-fresh.sh 2 2>&1 | tail -8
MODE=1 BIN=$B/bin/bench_gateway CPU=$C CLOCK=cpu bench/gateway/run-fresh.sh 2 2>&1 | tail -8
KR_BENCH_SERVER_CPU=$D taskset -c $C $B/bin/bench_network 2>&1 | grep -E '^(BM_|round trip|stream)'
taskset -c $C $B/bin/bench_tradesim --benchmark_filter=BM_LevelEntry --benchmark_min_time=0.3 2>&1 | grep BM_
# The login, the order dialog and the live limit run each case on the demo market and on the
# ten-times market the build generates (/demo, /10x).
taskset -c $C $B/bin/bench_session --benchmark_filter='BM_Stream|BM_MainWindowOpen|BM_LoginTerminal' 2>&1 | grep BM_
taskset -c $C $B/bin/bench_entry 2>&1 | grep BM_
taskset -c $C $B/bin/bench_live --benchmark_filter='BM_LiveMaxQty' 2>&1 | grep BM_
echo "end $(date -u +%T) load $(cut -d' ' -f1-3 /proc/loadavg)"
