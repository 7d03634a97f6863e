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
# Each line's growth from the demo: the CPU time of every case NAME/demo, NAME/10x, NAME/100x among the lines
# read, divided by the demo's. A cost may grow no faster than LIMIT at a hundred times: a number, or "market" for
# the hundred-times market's own growth in rows (100x, or the rows= counter's growth when the lines report it).
# Every growth line goes to the sitting's summary too.
SUMMARY=$(mktemp); trap 'rm -f "$SUMMARY"' EXIT
growth() {
  local out
  out=$(cat)
  printf '%s\n' "$out"
  printf '%s\n' "$out" | awk -v only="${2:-}" -v limit="${1:-market}" '
    function us(v, u) { return u == "ns" ? v / 1000 : u == "ms" ? v * 1000 : u == "s" ? v * 1e6 : v }
    function num(t) { return t ~ /k$/ ? t * 1000 : t ~ /M$/ ? t * 1e6 : t + 0 }
    $1 ~ /\/(demo|10x|100x)(\/|$)/ && $1 !~ /_(mean|median|stddev|cv)$/ {
      name = $1; sub(/\/(demo|10x|100x)/, "", name)
      match($1, /\/(demo|10x|100x)/); m = substr($1, RSTART + 1, RLENGTH - 1)
      if (only != "" && index(name, only) != 1) next
      if (!(name in seen)) { seen[name] = 1; order[++n] = name }
      cpu[name, m] = us($4, $5)
      for (i = 6; i <= NF; ++i) if ($i ~ /^rows=/) rows[name, m] = num(substr($i, 6))
    }
    END {
      for (k = 1; k <= n; ++k) {
        name = order[k]
        if (!((name, "demo") in cpu) || cpu[name, "demo"] <= 0) continue
        g10 = ((name, "10x") in cpu) ? cpu[name, "10x"] / cpu[name, "demo"] : 0
        g100 = ((name, "100x") in cpu) ? cpu[name, "100x"] / cpu[name, "demo"] : 0
        lim = limit
        if (limit == "market")
          lim = ((name, "100x") in rows && rows[name, "demo"] > 0) ? rows[name, "100x"] / rows[name, "demo"] : 100
        printf "growth %s: 10x %.2fx, 100x %.2fx of the demo (target <= %.3gx) %s\n", name, g10, g100, lim,
               (g100 > 0 && g100 <= lim ? "met" : "NOT met")
      }
    }' | tee -a "$SUMMARY"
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
    }' | tee -a "$SUMMARY"
}
load; KR_BENCH_SERVER_CPU=$D taskset -c $C $B/bin/bench_network 2>&1 | grep -E '^(BM_|round trip|stream|crossing)' |
  crossing
# One case's CPU time beside another's on each market (A/M against B/M, M the market): within LIMIT.
ratio() {
  local out
  out=$(cat)
  printf '%s\n' "$out"
  for m in demo 10x 100x; do
    printf '%s\n' "$out" | awk -v a="$1/$m" -v b="$2/$m" -v limit="$3" -v m="$m" '
      function us(v, u) { return u == "ns" ? v / 1000 : u == "ms" ? v * 1000 : u == "s" ? v * 1e6 : v }
      index($1, a "/") == 1 || $1 == a { x = us($4, $5) }
      index($1, b "/") == 1 || $1 == b { y = us($4, $5) }
      END { if (x > 0 && y > 0) printf "ratio %s against %s: %.2fx (target <= %sx) %s\n", a, b, x / y, limit,
                                       (x / y <= limit ? "met" : "NOT met") }'
  done | tee -a "$SUMMARY"
}
# A figure against its target: every case NAME or NAME/... whose counter COUNTER (or its CPU time for "cpu", in
# us) stays under LIMIT us.
under() {
  local out
  out=$(cat)
  printf '%s\n' "$out"
  printf '%s\n' "$out" | awk -v name="$1" -v counter="$2" -v limit="$3" '
    function us(v, u) { return u == "ns" ? v / 1000 : u == "ms" ? v * 1000 : u == "s" ? v * 1e6 : v }
    function num(t) { return t ~ /k$/ ? t * 1000 : t ~ /M$/ ? t * 1e6 : t + 0 }
    ($1 == name || index($1, name "/") == 1) && $1 !~ /_(mean|median|stddev|cv)$/ {
      x = ""
      if (counter == "cpu") x = us($4, $5)
      else for (i = 6; i <= NF; ++i) if (index($i, counter "=") == 1) x = num(substr($i, length(counter) + 2))
      if (x != "") printf "target %s %s: %.4g us (target < %s us) %s\n", $1, counter, x, limit,
                          (x < limit ? "met" : "NOT met")
    }' | tee -a "$SUMMARY"
}
load; taskset -c $C $B/bin/bench_tradesim --benchmark_filter='BM_LevelEntry|BM_CrossingOrder' --benchmark_min_time=0.3 2>&1 | grep BM_
# The market file's load on each market: no faster growth than the market's rows.
load; taskset -c $C $B/bin/bench_tradesim --benchmark_filter=BM_MarketLoad 2>&1 | grep BM_ | growth market
# An order that trades, on the demo, ten- and hundred-times markets: within 1.5x, under 100 us at a hundred times.
load; taskset -c $C $B/bin/bench_tradesim --benchmark_filter=BM_TradingOrder --benchmark_min_time=0.5 2>&1 |
  grep BM_ | growth 1.5
# The login, the order dialog and the live limit run each case on the demo market and on the
# ten- and hundred-times markets the build generates (/demo, /10x, /100x); the login beside the session alone
# and the loads beside the bare store.
load; taskset -c $C $B/bin/bench_session --benchmark_filter='BM_Stream|BM_MainWindowOpen|BM_Login|BM_LoadAll|BM_BareStore' \
  2>&1 | grep BM_ | growth market | ratio BM_LoginTerminal BM_LoginSessionAlone 1.5 |
  ratio BM_LoadAllTerminal BM_LoadAllSessionAlone 1.5 | ratio BM_LoadAllSessionAlone BM_BareStoreLoad 1.5 |
  ratio BM_LoadAllTerminal BM_BareStoreLoad 1.5
# The order dialog under 10 ms at a hundred times; a trade in the logged-in terminal under 150 us of its CPU.
load; taskset -c $C $B/bin/bench_entry 2>&1 | grep BM_ | growth market | ratio BM_OrderDialogOpen BM_BareDialogOpen 1.25 |
  under BM_OrderDialogOpen/100x cpu 10000 | under BM_TradesInTerminal cpu_us_per_trade 150
load; taskset -c $C $B/bin/bench_live --benchmark_filter='BM_LiveMaxQty' 2>&1 | grep BM_ | growth market
# The programs of the other lines, on the data each makes for itself.
load; taskset -c $C $B/bin/bench_derived 2>&1 | grep BM_
load; taskset -c $C $B/bin/bench_orderbook 2>&1 | grep -E '^(Book|Store|Index|Std|Client)_'
load; taskset -c $C $B/bin/bench_burst 2>&1 | grep BM_
load; taskset -c $C $B/bin/bench_chart 2>&1 | grep -E '^(Grid|Chart)_'
load; taskset -c $C $B/bin/bench_mmstats 2>&1 | grep -E '^(ExtWindow|Stats)_'
load; taskset -c $C $B/bin/bench_sma 2>&1 | grep BM_
load; taskset -c $C $B/bin/bench_rfs 2>&1 | grep -E '^(AllAuctions|Tick)_'
load; taskset -c $C $B/bin/bench_packets --benchmark_filter='BM_Auction' 2>&1 | grep BM_
echo "summary: $(grep -vc "NOT met" "$SUMMARY") of $(wc -l < "$SUMMARY") growth, ratio and target lines met"
grep 'NOT met' "$SUMMARY" || true
echo "end $(date -u +%T) load $(cut -d' ' -f1-3 /proc/loadavg)"
! grep -q 'NOT met' "$SUMMARY"
