#!/usr/bin/env bash
# The measured performance report: builds what it needs in build/bench
# (release mode), runs every measurement, and writes docs/performance.md
# and the plot docs/performance-bytes.svg from what the runs printed.
#
#   bench/report.sh            # about half an hour; not part of CI
#   QUICK=1 bench/report.sh    # about ten minutes: short stretches, N = 1, 100
#                              # and 1,000; the report says it is quick
#
# Every stretch and count is a parameter: IDLE_SECONDS, TRIALS,
# SOUND_SECONDS, WAIT_SECONDS (one waiting lock beside both floor programs,
# tmux and a bare waker, and the bytes at each depth) in rounds of
# WAIT_ROUND_SECONDS, SCALE_SECONDS and SCALE_COUNTS (many locks beside as
# many of each floor program and tmux servers), TMUX_MOST (no more tmux
# servers than this at once), GATED_SECONDS and GATED_COUNTS (logins
# through the gate, its lock and the gate together, beside as many locks
# by hand).
#
# Needs: cmake, a C++20 compiler, ncurses (terminfo), libvterm, Google Benchmark,
# Google Test, valgrind, gnuplot (gnuplot-nox), tmux and ALSA's library; root, as
# the locks' /proc files are root's, and for the gated logins useradd and su. The
# gated logins lay out the gate's test world, which is one for the machine:
# gated_bench holds the machine's lock file while it stands, waiting for it
# when the gate's login tests of another tree hold it. Every figure in the
# report comes from this run's own output.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# A report speaks for one commit: refuse a tree with changes, or a commit
# asked for (bench/report.sh COMMIT) that is not the one checked out.
want=$(git -C "$ROOT" rev-parse --verify "${1:-HEAD}^{commit}" 2>/dev/null) || {
  echo "report.sh: no commit ${1:-HEAD}" >&2; exit 2; }
if [[ "$want" != "$(git -C "$ROOT" rev-parse HEAD)" ]]; then
  echo "report.sh: ${1} is not HEAD; check it out and run again" >&2; exit 2
fi
if [[ -n "$(git -C "$ROOT" status --porcelain)" ]]; then
  echo "report.sh: the tree has changes; commit or stash them first" >&2; exit 2
fi
BUILD="$ROOT/build/bench"
DOC="$ROOT/docs/performance.md"
PLOT="$ROOT/docs/performance-bytes.svg"
commit=$(git -C "$ROOT" rev-parse --short HEAD)
if [[ -n "${QUICK:-}" ]]; then
  : "${IDLE_SECONDS:=20}" "${TRIALS:=5}" "${SOUND_SECONDS:=3}" "${WAIT_SECONDS:=60}"
  : "${WAIT_ROUND_SECONDS:=20}" "${SCALE_SECONDS:=15}" "${SCALE_COUNTS:=1 100 1000}"
  : "${GATED_SECONDS:=15}" "${GATED_COUNTS:=1 10}"
fi
IDLE_SECONDS=${IDLE_SECONDS:-60}
TRIALS=${TRIALS:-20}
SOUND_SECONDS=${SOUND_SECONDS:-10}
CALLGRIND_PASSES=2000
# One waiting lock beside both floor programs, a bare 20 ms waker and
# tmux's clock mode; the lock and the bare floor at each colour depth. In
# rounds that each end before the lock's idle limit, a minute after its
# start-up screen.
WAIT_SECONDS=${WAIT_SECONDS:-300}
WAIT_ROUND_SECONDS=${WAIT_ROUND_SECONDS:-50}
(( WAIT_ROUND_SECONDS <= 55 )) || { echo "report.sh: WAIT_ROUND_SECONDS must end before the idle limit (at most 55)" >&2; exit 2; }
WAIT_ROUNDS=$(( (WAIT_SECONDS + WAIT_ROUND_SECONDS - 1) / WAIT_ROUND_SECONDS ))
# Many locks at once beside as many of each floor program and tmux servers;
# the measured wait ends before the locks' idle limit (see below).
SCALE_SECONDS=${SCALE_SECONDS:-40}
SCALE_COUNTS=${SCALE_COUNTS:-1 10 100 1000}
TMUX_MOST=${TMUX_MOST:-1000}
# Logins through the gate beside as many locks by hand; each stretch ends
# before the locks' idle limit, as the scale runs'.
GATED_SECONDS=${GATED_SECONDS:-40}
GATED_COUNTS=${GATED_COUNTS:-1 10 100}
DEPTHS="16 256 truecolor"
SCALE_PLOT="$ROOT/docs/performance-scale.svg"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vormak-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
FIGURES="$WORK/figures.txt"
: >"$FIGURES"

say() { printf '== %s\n' "$*" >&2; }
# The one-minute load average, for the rows run side by side; the
# one-, five- and fifteen-minute ones at the start and the end of the run.
load() { awk '{ print $1 }' /proc/loadavg; }
loads() { awk '{ print $1 ", " $2 " and " $3 }' /proc/loadavg; }
load_at_start=$(loads)

for tool in cmake valgrind gnuplot strip tmux; do
  command -v "$tool" >/dev/null || { echo "report.sh: $tool is missing" >&2; exit 1; }
done

# --- Build ------------------------------------------------------------------
# The tests are configured for the gate's test world that gated_bench logs
# in through (the test build of the gate and its support); only the
# programs named are built.
say "building in $BUILD (release)"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVORMAK_TESTS=ON \
  -DVORMAK_BENCH=ON -DVORMAK_WERROR=OFF >"$WORK/configure.log" 2>&1 ||
  { cat "$WORK/configure.log" >&2; exit 1; }
cmake --build "$BUILD" -j"$(nproc)" --target vormak lock_bench sound_bench \
  idle_bench response_bench pass_count_bench scale_bench floor keyfloor gated_bench \
  >"$WORK/build.log" 2>&1 ||
  { tail -40 "$WORK/build.log" >&2; exit 1; }
BIN="$BUILD/bench"
load_after_build=$(loads)

# --- The idle minute, paced and unpaced side by side -------------------------
say "idle lock for ${IDLE_SECONDS} s, at the default pacing and unpaced (in parallel)"
"$BIN/idle_bench" "$IDLE_SECONDS" "$WORK/idle.tsv" >"$WORK/paced.txt" &
paced_pid=$!
"$BIN/idle_bench" --unpaced "$IDLE_SECONDS" >"$WORK/unpaced.txt" &
unpaced_pid=$!
wait "$paced_pid" || { echo "report.sh: the paced idle run failed" >&2; exit 1; }
wait "$unpaced_pid" || { echo "report.sh: the unpaced idle run failed" >&2; exit 1; }
cat "$WORK/paced.txt" "$WORK/unpaced.txt" >>"$FIGURES"

# --- Start-up and key response -------------------------------------------------
say "start-up and key-to-screen latency, $TRIALS trials"
"$BIN/response_bench" "$TRIALS" >>"$FIGURES"

# --- Sound -------------------------------------------------------------------
# A null ALSA output, so that the figure does not depend on a sound card.
say "sound path, ${SOUND_SECONDS} s a phase"
printf 'pcm.!default { type file slave.pcm { type null } file "/dev/null" }\n' \
  >"$WORK/alsa-null.conf"
if ALSA_CONFIG_PATH="$WORK/alsa-null.conf" "$BIN/sound_bench" "$SOUND_SECONDS" \
  >"$WORK/sound.txt" 2>&1; then
  awk '$1 ~ /^(idle|playing|after):$/ {
         name = substr($1, 1, length($1) - 1)
         print "sound_" name "_cpu_seconds", $2
         print "sound_" name "_percent", $(NF - 4) }' "$WORK/sound.txt" >>"$FIGURES"
else
  echo "report.sh: sound_bench could not play: $(cat "$WORK/sound.txt")" >&2
fi

# --- Instructions per pass -----------------------------------------------------
say "instructions per pass under callgrind"
instructions() {  # entries key_chars passes
  valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind.out" \
    "$BIN/pass_count_bench" "$1" "$2" "$3" 2>&1 |
    awk '/Collected :/ { print $NF }'
}
for entries in 1 49; do
  for keys in 0 50; do
    base=$(instructions "$entries" "$keys" 0)
    full=$(instructions "$entries" "$keys" "$CALLGRIND_PASSES")
    [[ -n "$base" && -n "$full" ]] || { echo "report.sh: callgrind gave no count" >&2; exit 1; }
    echo "pass_ir_${entries}_${keys} $(( (full - base) / CALLGRIND_PASSES ))" >>"$FIGURES"
  done
done

# --- Micro-benchmarks ----------------------------------------------------------
say "lock micro-benchmarks"
"$BIN/lock_bench" --benchmark_format=csv --benchmark_min_time=0.5 2>/dev/null |
  awk -F, 'NR > 1 { name = $1; gsub(/"/, "", name); gsub(/[^A-Za-z0-9]/, "_", name)
                    scale = ($5 == "us") ? 1000 : ($5 == "ms") ? 1e6 : 1
                    print "micro_" name "_ns", $4 * scale }' >>"$FIGURES"

# --- Binary ----------------------------------------------------------------------
strip -o "$WORK/vormak.stripped" "$BUILD/vormak"
echo "binary_bytes $(stat -c %s "$BUILD/vormak")" >>"$FIGURES"
echo "binary_stripped_bytes $(stat -c %s "$WORK/vormak.stripped")" >>"$FIGURES"

# --- Waiting at the floor ---------------------------------------------------------
# One lock with lazy passes and one with a pass in every slot, the
# key-waiting floor, the bare floor, a process that only wakes every 20 ms,
# and tmux in clock mode with a client on a pty, all measured over the same
# stretch; beside them the lock and the bare floor at the depths the
# terminal does not pick by itself, for the bytes a minute at each depth.
# A lock reaches its idle limit a minute after its start-up screen, and the
# pass that reaches it shows the missing-saver notice, which is not
# waiting: so the WAIT_SECONDS are measured in rounds of WAIT_ROUND_SECONDS,
# each with fresh programs and over before that minute. Every figure is the
# mean of the rounds (of equal length, so the pooled rate), and the
# rounds' own ratios say how much another run may differ.
wait_round() {  # round directory
  local dir=$1 pids=() depth
  mkdir -p "$dir"
  "$BIN/scale_bench" 1 "$WAIT_ROUND_SECONDS" --after 3 | sed 's/^scale_1_/wait_lazy_/' >"$dir/wait_lazy.txt" &
  pids+=($!)
  "$BIN/scale_bench" 1 "$WAIT_ROUND_SECONDS" --after 3 --every-slot | sed 's/^scale_1_/wait_every_/' >"$dir/wait_every.txt" &
  pids+=($!)
  "$BIN/scale_bench" 1 "$WAIT_ROUND_SECONDS" --after 3 --keyfloor | sed 's/^keyfloor_1_/wait_keyfloor_/' >"$dir/wait_keyfloor.txt" &
  pids+=($!)
  "$BIN/scale_bench" 1 "$WAIT_ROUND_SECONDS" --after 3 --floor | sed 's/^floor_1_/wait_floor_/' >"$dir/wait_floor.txt" &
  pids+=($!)
  "$BIN/scale_bench" 1 "$WAIT_ROUND_SECONDS" --after 3 --tmux | sed 's/^tmux_1_/tmux_/' >"$dir/tmux.txt" &
  pids+=($!)
  (sleep 3; "$BIN/scale_bench" --waker "$WAIT_ROUND_SECONDS") >"$dir/waker.txt" &
  pids+=($!)
  for depth in 16 truecolor; do
    "$BIN/scale_bench" 1 "$WAIT_ROUND_SECONDS" --after 3 --depth "$depth" |
      sed "s/^scale_1_/depth_${depth}_lock_/" >"$dir/depth_lock_$depth.txt" &
    pids+=($!)
    "$BIN/scale_bench" 1 "$WAIT_ROUND_SECONDS" --after 3 --floor --depth "$depth" |
      sed "s/^floor_1_/depth_${depth}_floor_/" >"$dir/depth_floor_$depth.txt" &
    pids+=($!)
  done
  wait "${pids[@]}" || { echo "report.sh: a run beside the waiting lock failed" >&2; exit 1; }
  cat "$dir"/*.txt >"$dir/all.txt"
  # The default depth's pair is the waiting lock and the bare floor themselves.
  sed -n -e 's/^wait_lazy_bytes_per_minute_median /depth_256_lock_bytes_per_minute_median /p' \
    -e 's/^wait_floor_bytes_per_minute_median /depth_256_floor_bytes_per_minute_median /p' \
    "$dir/all.txt" >>"$dir/all.txt"
}
echo "load_before_wait $(load)" >>"$FIGURES"
say "one waiting lock beside both floors, a 20 ms waker and tmux clock mode: $WAIT_ROUNDS rounds of ${WAIT_ROUND_SECONDS} s"
for round in $(seq 1 "$WAIT_ROUNDS"); do
  wait_round "$WORK/wait_$round"
done
echo "load_after_wait $(load)" >>"$FIGURES"
# The mean of every figure over the rounds; then each round's ratios of the
# lock to the key-waiting floor, the bare floor and tmux, and their least
# and greatest.
cat "$WORK"/wait_*/all.txt |
  awk '{ sum[$1] += $2; count[$1]++ } END { for (k in sum) print k, sum[k] / count[k] }' |
  sort >>"$FIGURES"
for round in $(seq 1 "$WAIT_ROUNDS"); do
  awk '{ v[$1] = $2 } END {
         l = v["wait_lazy_cpu_percent"]
         print "keyfloor", l / v["wait_keyfloor_cpu_percent"]
         print "floor", l / v["wait_floor_cpu_percent"]
         print "tmux", l / v["tmux_cpu_percent"]
         print "wake_keyfloor", v["wait_lazy_us_per_wakeup"] / v["wait_keyfloor_us_per_wakeup"] }' \
    "$WORK/wait_$round/all.txt"
done | awk '{ if (!($1 in lo) || $2 < lo[$1]) lo[$1] = $2; if (!($1 in hi) || $2 > hi[$1]) hi[$1] = $2 }
            END { for (k in lo) { print "wait_ratio_" k "_least", lo[k]; print "wait_ratio_" k "_most", hi[k] } }' \
  >>"$FIGURES"

# --- Many at once -------------------------------------------------------------------
# N locks, N of each floor program and N tmux servers with their clients,
# side by side, measured over the same stretch once the last lock shows its
# screen. The stretch ends before the locks' idle limit: a lock reaches it
# a minute after its start-up screen (never sooner than a minute after its
# start), and the pass that does runs the stub saver and starts the lock
# afresh. So the stretch ends by 55 s after the start, and scale_bench ends
# the locks' own a second before the first of them reaches the limit should
# they be later still; their passes a second and their keys are taken after
# it. tmux runs where the pseudo-terminals allow: each server holds one for
# its window and each client one, beside one a lock and one a floor program.
: >"$WORK/scale.tsv"
pty_most=$(cat /proc/sys/kernel/pty/max 2>/dev/null || echo 4096)
for n in $SCALE_COUNTS; do
  pty_free=$(( pty_most - $(cat /proc/sys/kernel/pty/nr 2>/dev/null || echo 0) ))
  with_tmux=0
  if (( n <= TMUX_MOST && 5 * n + 16 <= pty_free )); then with_tmux=1; fi
  # A tmux server and its client start one by one, about 20 ms each.
  after=$(( 5 + with_tmux * n / 40 ))
  seconds=$(( SCALE_SECONDS < 55 - after ? SCALE_SECONDS : 55 - after ))
  (( seconds > 0 )) || { echo "report.sh: no stretch before the idle limit at N = $n" >&2; exit 1; }
  echo "scale_${n}_asked_seconds $seconds" >>"$FIGURES"
  echo "scale_${n}_ptys_free $pty_free" >>"$FIGURES"
  echo "scale_${n}_with_tmux $with_tmux" >>"$FIGURES"
  say "$n locks, $n of each floor program$( ((with_tmux)) && echo " and $n tmux servers"), ${seconds} s, then the locks' passes and keys"
  pids=()
  "$BIN/scale_bench" "$n" "$seconds" --saver --after "$after" >"$WORK/scale_$n.txt" &
  pids+=($!)
  "$BIN/scale_bench" "$n" "$seconds" --keyfloor --after "$after" >"$WORK/keyfloor_$n.txt" &
  pids+=($!)
  "$BIN/scale_bench" "$n" "$seconds" --floor --after "$after" >"$WORK/floor_$n.txt" &
  pids+=($!)
  : >"$WORK/tmux_$n.txt"
  if (( with_tmux )); then
    "$BIN/scale_bench" "$n" "$seconds" --tmux --after "$after" >"$WORK/tmux_$n.txt" &
    pids+=($!)
  fi
  sleep "$after"
  echo "load_scale_${n} $(load)" >>"$FIGURES"
  wait "${pids[@]}" || { echo "report.sh: the run of $n failed" >&2; exit 1; }
  cat "$WORK/scale_$n.txt" "$WORK/keyfloor_$n.txt" "$WORK/floor_$n.txt" "$WORK/tmux_$n.txt" >>"$FIGURES"
  cat "$WORK/scale_$n.txt" "$WORK/keyfloor_$n.txt" "$WORK/floor_$n.txt" "$WORK/tmux_$n.txt" |
    awk -v n="$n" '{ v[$1] = $2 } END {
      t = v["tmux_" n "_cpu_percent"]
      print n, v["scale_" n "_cpu_percent"], v["keyfloor_" n "_cpu_percent"],
            v["floor_" n "_cpu_percent"], (t == "" ? "NaN" : t) }' \
      >>"$WORK/scale.tsv" || true
done

# --- Gated logins -------------------------------------------------------------------
# A login behind the gate keeps the lock and the gate waiting. N logins
# through the gate's test world (su -l as its throwaway account, whose login
# shell is the setgid test build of the gate), beside N locks of the same
# program by hand, measured over one window in one run of gated_bench a
# count, after the scale runs so that neither competes with the other. A
# count the machine cannot run (no root, too few pseudo-terminals, a nosuid
# scratch folder) is said in the report; any other failure ends the run.
: >"$WORK/gated.txt"
: >"$WORK/gated_not_run.txt"
gated_run=""
for n in $GATED_COUNTS; do
  say "$n logins through the gate beside $n locks by hand, ${GATED_SECONDS} s"
  echo "load_gated_${n} $(load)" >>"$FIGURES"
  rc=0
  "$BIN/gated_bench" "$n" "$GATED_SECONDS" >"$WORK/gated_$n.txt" 2>"$WORK/gated_$n.err" || rc=$?
  if (( rc == 77 )); then
    echo "N = $n: $(tail -1 "$WORK/gated_$n.err" | sed 's/^gated_bench: //')" >>"$WORK/gated_not_run.txt"
    continue
  fi
  (( rc == 0 )) || { echo "report.sh: the gated run of $n failed: $(cat "$WORK/gated_$n.err")" >&2; exit 1; }
  cat "$WORK/gated_$n.txt" >>"$WORK/gated.txt"
  gated_run+="$n "
done
cat "$WORK/gated.txt" >>"$FIGURES"
load_at_end=$(loads)

# --- The report ------------------------------------------------------------------
# A figure by its key. A missing one is noted, and the report is then not
# written: a figure must never read as zero.
fig() {
  local value
  value=$(awk -v k="$1" '$1 == k { v = $2 } END { if (v != "") print v }' "$FIGURES")
  if [[ -z "$value" ]]; then
    echo "$1" >>"$WORK/missing"
    value=0
  fi
  printf '%s' "$value"
}
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
verdict() { awk "BEGIN { print ($1) ? \"yes\" : \"**no**\" }"; }

say "writing $DOC and $PLOT"
gnuplot <<EOF
set terminal svg size 900,460 font 'sans,12' background '#ffffff'
set output '$PLOT'
set title 'Bytes sent to the terminal per second while the lock waits'
set xlabel 'second of the idle minute'
set ylabel 'bytes per second (log scale)'
set logscale y
set format y '%.0f'
set grid ytics xtics
set key right center box opaque
set xrange [0:$IDLE_SECONDS]
# Each row is one second [k, k + 1): drawn as a level across it.
plot '$WORK/idle.tsv' using (\$1 + 0.5):6 with histeps lw 2 lc rgb '#c0392b' title 'full repaint every pass', \
     '' using (\$1 + 0.5):2 with histeps lw 2 lc rgb '#1f6fb2' title 'sent by the lock', \
     '' using (\$1 + 0.5):3 with histeps lw 1 dt 2 lc rgb '#27ae60' title 'priced cell by cell: each changed cell with a move and colours'
EOF

gnuplot <<EOF
set terminal svg size 900,460 font 'sans,12' background '#ffffff'
set output '$SCALE_PLOT'
set title 'N waiting locks, floor programs and tmux clocks, each on a pseudo-terminal of its own'
set xlabel 'N'
set ylabel 'share of one core, all N together (%)'
set logscale xy
set grid xtics ytics
set key left top box opaque
plot '$WORK/scale.tsv' using 1:2 with linespoints lw 2 pt 7 lc rgb '#1f6fb2' title 'locks', \
     '' using 1:3 with linespoints lw 2 pt 5 lc rgb '#8e44ad' title 'key-waiting floors', \
     '' using 1:4 with linespoints lw 2 pt 5 lc rgb '#27ae60' title 'bare floors', \
     '' using 1:5 with linespoints lw 1 pt 9 dt 2 lc rgb '#c0392b' title 'tmux, server and client'
EOF

# CPU by the scheduler's run time where the kernel keeps it, else by ticks.
if grep -q '^paced_run_percent ' "$FIGURES"; then cpu_key=run; else cpu_key=cpu; fi
paced_cpu=$(fig paced_${cpu_key}_percent)
unpaced_cpu=$(fig unpaced_${cpu_key}_percent)
bytes=$(fig paced_bytes)
minimum=$(fig paced_minimum_bytes)
floor=$(fig paced_floor_bytes)
repaint_minute=$(fig paced_repaint_per_pass_bytes)
update_end_bytes=$(fig paced_update_end_bytes)
lat_median=$(fig latency_median_ms)
lat_worst=$(fig latency_worst_ms)
pass_ms=$(calc '%.0f' "1000 / $(fig paced_passes_per_second_design)")
su_median=$(fig startup_median_ms)
su_design=$(fig startup_design_ms)
su_bytes=$(fig startup_bytes_median)
su_cells=$(fig startup_changed_cells)
hwm=$(fig paced_vmhwm_kb)
clock_ns=$(fig micro_BM_ShowClockLineChanges_ns)
pass_ns=$(fig micro_BM_NamePass_1_0_ns)
cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
memory_gb=$(awk '/^MemTotal:/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)
# The goals: one waiting lock, its wake-ups and N of them against the floor
# program measured beside them; the bytes at each depth against the floor
# at that depth.
wait_lazy_cpu=$(fig wait_lazy_cpu_percent)
wait_floor_cpu=$(fig wait_floor_cpu_percent)
tmux_cpu=$(fig tmux_cpu_percent)
lock_wake_us=$(fig wait_lazy_us_per_wakeup)
floor_wake_us=$(fig wait_floor_us_per_wakeup)
first=$(echo "$SCALE_COUNTS" | awk '{ print $1 }')
top=$(echo "$SCALE_COUNTS" | awk '{ print $NF }')
tp="scale_${top}"
top_lock_cpu=$(fig ${tp}_cpu_percent)
top_floor_cpu=$(fig floor_${top}_cpu_percent)
per_lock_top=$(fig ${tp}_cpu_percent_per_lock_median)
per_lock_first=$(fig scale_${first}_cpu_percent_per_lock_median)
grant_median=$(fig ${tp}_grant_ms_median)
grant_worst=$(fig ${tp}_grant_ms_worst)
# Private memory where the program's pages are shared: the largest N.
private_kb=$(fig ${tp}_private_kb_per_lock_median)

# How far before the first idle limit any lock's stretch ended, over every
# run; the least is the window's margin.
cat "$WORK"/wait_*/all.txt "$WORK"/scale_*.txt "$WORK/gated.txt" |
  awk '$1 ~ /_idle_limit_after_window_seconds$/ { if (least == "" || $2 < least) least = $2 }
       END { if (least != "") print "idle_limit_margin_least", least }' >>"$FIGURES"
wait_keyfloor_cpu=$(fig wait_keyfloor_cpu_percent)
keyfloor_wake_us=$(fig wait_keyfloor_us_per_wakeup)
# How much another run may differ: the widest spread of the rounds' ratios,
# as a share of its middle.
spread=$(awk -v a="$(fig wait_ratio_keyfloor_least)" -v b="$(fig wait_ratio_keyfloor_most)" \
             -v c="$(fig wait_ratio_floor_least)" -v d="$(fig wait_ratio_floor_most)" \
             -v e="$(fig wait_ratio_tmux_least)" -v f="$(fig wait_ratio_tmux_most)" 'BEGIN {
  s = (b - a) / (b + a); t = (d - c) / (d + c); u = (f - e) / (f + e)
  if (t > s) s = t; if (u > s) s = u; printf "%.0f", 100 * s }')
# A row of the goals: label, measured, reference, numerator, denominator,
# greatest ratio met.
goal_row() {
  echo "| $1 | $2 | $3 | $(calc '%.2f' "$4 / $5") | at most $6 x | $(verdict "$4 <= $6 * $5") |"
}

{
if [[ -n "${QUICK:-}" ]]; then
cat <<EOF
# Performance (quick mode)

**Quick mode** (\`QUICK=1\`): short stretches (the one-lock figures over $WAIT_ROUNDS rounds of
$WAIT_ROUND_SECONDS s, the scale runs over ${SCALE_SECONDS} s at most, the gated logins over ${GATED_SECONDS} s at
most at N = ${GATED_COUNTS// /, }, $TRIALS start-up trials), so every figure is
indicative only; \`bench/report.sh\` without it takes about half an hour and is the one to
compare with.

EOF
else
echo "# Performance"
echo
fi
cat <<EOF
Generated by \`bench/report.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC') from commit $commit, on
$(nproc) cores of ${cpu_model:-an unknown processor} with ${memory_gb} GB, Linux $(uname -r);
release build, every lock on a pseudo-terminal of its own with TERM=xterm-256color and no
forced depth (256 colours, the depth that terminal gets by default) unless a row names
another, sound off unless said otherwise. The locks are the build tree's, run by hand with
no gate, but in the section on gated logins: a lock that the gate starts also keeps a gate
alive, and there each login's lock and gate are measured together, beside as many locks by
hand in the same window.
Every figure below is this run's own output; run the script again to replace them all.

**Load.** The load averages (one, five and fifteen minutes, from \`/proc/loadavg\`) on these
$(nproc) cores were $load_at_start at the start, $load_after_build once built and $load_at_end at the end; the
one-minute average was $(fig load_before_wait) before and $(fig load_after_wait) after the one-lock runs, and is given with each
count of the scale runs.

**Windows.** No measured stretch of a waiting lock holds its idle limit (a minute of passes
after its start-up screen), so none holds the missing-saver notice or, with the stub saver,
the lock's restart: the window is moved before it rather than given a saver that does not
return (a lock running its saver waits for the saver, not for keys). The one-lock figures
are the mean of $WAIT_ROUNDS rounds of $(calc '%.0f' "$(fig wait_lazy_seconds)") s, each with fresh programs and from 3 s after their
start; the scale runs measure from 5 s after the start (later by the tmux servers' start-up where
they run) and end by 55 s. The nearest any lock's stretch came to an idle limit was
$(calc '%.1f' "$(fig idle_limit_margin_least)") s before it. Only the section on the CPU of a waiting lock spans the idle limit, being about it.

**How much another run may differ.** Round by round, the one lock's share of a core came to
$(calc '%.2f' "$(fig wait_ratio_keyfloor_least)")–$(calc '%.2f' "$(fig wait_ratio_keyfloor_most)") x the key-waiting floor's, $(calc '%.2f' "$(fig wait_ratio_floor_least)")–$(calc '%.2f' "$(fig wait_ratio_floor_most)") x the bare floor's and
$(calc '%.2f' "$(fig wait_ratio_tmux_least)")–$(calc '%.2f' "$(fig wait_ratio_tmux_most)") x tmux's: a ratio from another run of this length on a machine this loaded may
differ by about ±${spread} %, and the scale rows, each a single run, by as much again.

## Goals

Each against the programs run beside it: the key-waiting floor (\`keyfloor\`), which makes
only a waiting lock's visible changes at the same moments, one write a wake-up, with the
shortest strings of the depth in use, and waits between them with one \`ppoll\` on the
terminal (raw mode, a key read and dropped, a hang-up the end), as a lock must; the bare
floor (\`floor\`, \`bench/floor.c\` both), the same changes with a sleep between them; and
tmux in clock mode, server and client.

| Figure | Measured | Reference | Ratio | Goal | Met |
|---|---:|---:|---:|---|:-:|
$(goal_row "One waiting lock, share of one core, against the key-waiting floor" "$(calc '%.4f' "$wait_lazy_cpu") %" "$(calc '%.4f' "$wait_keyfloor_cpu") %" "$wait_lazy_cpu" "$wait_keyfloor_cpu" 1.15)
$(goal_row "One waiting lock, share of one core, against the bare floor" "$(calc '%.4f' "$wait_lazy_cpu") %" "$(calc '%.4f' "$wait_floor_cpu") %" "$wait_lazy_cpu" "$wait_floor_cpu" 1.3)
$(goal_row "One waiting lock, share of one core, against tmux" "$(calc '%.4f' "$wait_lazy_cpu") %" "$(calc '%.4f' "$tmux_cpu") %" "$wait_lazy_cpu" "$tmux_cpu" 1.5)
$(goal_row "CPU a wake-up, against the key-waiting floor" "$(calc '%.1f' "$lock_wake_us") us" "$(calc '%.1f' "$keyfloor_wake_us") us" "$lock_wake_us" "$keyfloor_wake_us" 1.15)
$(goal_row "Wake-ups a second, against the key-waiting floor" "$(calc '%.2f' "$(fig wait_lazy_wakeups_per_second)")" "$(calc '%.2f' "$(fig wait_keyfloor_wakeups_per_second)")" "$(fig wait_lazy_wakeups_per_second)" "$(fig wait_keyfloor_wakeups_per_second)" 1.01)
EOF
for n in $SCALE_COUNTS; do
  l=$(fig scale_${n}_cpu_percent)
  k=$(fig keyfloor_${n}_cpu_percent)
  f=$(fig floor_${n}_cpu_percent)
  goal_row "$n waiting locks, share of one core, against as many key-waiting floors" "$(calc '%.3f' "$l") %" "$(calc '%.3f' "$k") %" "$l" "$k" 1.15
  goal_row "$n waiting locks, share of one core, against as many bare floors" "$(calc '%.3f' "$l") %" "$(calc '%.3f' "$f") %" "$l" "$f" 1.3
  if [[ "$(fig scale_${n}_with_tmux)" == 1 ]]; then
    t=$(fig tmux_${n}_cpu_percent)
    goal_row "$n waiting locks, share of one core, against as many tmux clocks" "$(calc '%.3f' "$l") %" "$(calc '%.3f' "$t") %" "$l" "$t" 1.5
  else
    echo "| $n waiting locks against as many tmux clocks | | not run: $(( 5 * n )) pseudo-terminals wanted, $(fig scale_${n}_ptys_free) free | | at most 1.5 x | |"
  fi
  goal_row "$n waiting locks, CPU a wake-up, against the key-waiting floors" "$(calc '%.1f' "$(fig scale_${n}_us_per_wakeup)") us" "$(calc '%.1f' "$(fig keyfloor_${n}_us_per_wakeup)") us" "$(fig scale_${n}_us_per_wakeup)" "$(fig keyfloor_${n}_us_per_wakeup)" 1.15
done
cat <<EOF
| Per-lock cost at N = $top | $(calc '%.4f' "$per_lock_top") % | $(calc '%.4f' "$per_lock_first") % at N = $first | $(calc '%.2f' "$per_lock_top / $per_lock_first") | at most 1.1 x | $(verdict "$per_lock_top <= 1.1 * $per_lock_first") |
EOF
for depth in $DEPTHS; do
  lock_bytes=$(fig depth_${depth}_lock_bytes_per_minute_median)
  floor_bytes=$(fig depth_${depth}_floor_bytes_per_minute_median)
  echo "| Idle bytes a minute, $depth colours | $(calc '%.0f' "$lock_bytes") | $(calc '%.0f' "$floor_bytes") floor at $depth | $(calc '%.2f' "$lock_bytes / $floor_bytes") | at most 1.1 x | $(verdict "$lock_bytes <= 1.1 * $floor_bytes") |"
done
cat <<EOF
| Key to screen, the access code's last key, median, N = $top | $(calc '%.2f' "$grant_median") ms | 1 ms | $(calc '%.2f' "$grant_median / 1") | at most 1 ms | $(verdict "$grant_median <= 1") |
| Key to screen, the access code's last key, worst, N = $top | $(calc '%.2f' "$grant_worst") ms | $pass_ms ms, one pass | $(calc '%.2f' "$grant_worst / $pass_ms") | at most one pass | $(verdict "$grant_worst <= $pass_ms") |
| Private memory a lock, N = $top | $private_kb kB | 256 kB | $(calc '%.2f' "$private_kb / 256") | at most 256 kB | $(verdict "$private_kb <= 256") |
| Passes a second at N = $top, slowest and fastest lock | $(calc '%.2f' "$(fig ${tp}_passes_per_second_min)") and $(calc '%.2f' "$(fig ${tp}_passes_per_second_max)") | 50 | $(calc '%.4f' "$(fig ${tp}_passes_per_second_min) / 50") | 50 +- 1 % | $(verdict "$(fig ${tp}_passes_per_second_min) >= 49.5 && $(fig ${tp}_passes_per_second_max) <= 50.5") |

## Summary

| Figure | Measured | Reference | Ratio | Goal | Met |
|---|---:|---:|---:|---|:-:|
| CPU of a waiting lock, ${IDLE_SECONDS} s | $(calc '%.3f' "$paced_cpu") % of a core | $(calc '%.1f' "$unpaced_cpu") % unpaced | $(calc '%.5f' "$paced_cpu / $unpaced_cpu") | under 0.5 % | $(verdict "$paced_cpu < 0.5") |
| Bytes sent in ${IDLE_SECONDS} s idle | $(calc '%d' "$bytes") | $(calc '%d' "$floor") changed cells priced tightly | $(calc '%.2f' "$bytes / $floor") x | within 1.3 x | $(verdict "$bytes <= 1.3 * $floor") |
| Bytes sent, steady state ($(fig paced_steady_seconds) s, clock and gauge only) | $(calc '%d' "$(fig paced_steady_bytes)") | $(calc '%d' "$(fig paced_steady_minimum_bytes)") priced cell by cell | $(calc '%.2f' "$(fig paced_steady_bytes) / $(fig paced_steady_minimum_bytes)") x | within 1.3 x | $(verdict "$(fig paced_steady_bytes) <= 1.3 * $(fig paced_steady_minimum_bytes)") |
| Bytes sent in ${IDLE_SECONDS} s idle | $(calc '%d' "$bytes") | $(calc '%d' "$repaint_minute") full repaint per pass | $(calc '%.6f' "$bytes / $repaint_minute") x | | |
| Key to screen, median of $(fig trials) | $(calc '%.2f' "$lat_median") ms | 2 ms | $(calc '%.2f' "$lat_median / 2") | under 2 ms | $(verdict "$lat_median < 2") |
| Key to screen, worst of $(fig trials) | $(calc '%.2f' "$lat_worst") ms | $pass_ms ms, one pass | $(calc '%.2f' "$lat_worst / $pass_ms") | under one pass | $(verdict "$lat_worst < $pass_ms") |
| Start to full start-up screen, median | $(calc '%.1f' "$su_median") ms | $(calc '%.1f' "$su_design") ms designed | $(calc '%.3f' "$su_median / $su_design") | | |
| Bytes of the start-up screen | $(calc '%d' "$su_bytes") | $(calc '%d' "$su_cells") cells drawn | $(calc '%.2f' "$su_bytes / $su_cells") bytes a cell | | |
| Peak resident memory (VmHWM) | $(calc '%.1f' "$hwm / 1024") MB | 8 MB | $(calc '%.2f' "$hwm / 1024 / 8") | under 8 MB | $(verdict "$hwm < 8 * 1024") |
| Binary size, stripped | $(calc '%d' "$(fig binary_stripped_bytes) / 1024") KiB | $(calc '%d' "$(fig binary_bytes) / 1024") KiB not stripped | $(calc '%.2f' "$(fig binary_stripped_bytes) / $(fig binary_bytes)") | | |
| Instructions a name pass, 1 entry, empty buffer | $(fig pass_ir_1_0) | | | | |
| Instructions a name pass, 49 entries, full buffer | $(fig pass_ir_49_50) | $(fig pass_ir_1_0) (1 entry, empty) | $(calc '%.2f' "$(fig pass_ir_49_50) / $(fig pass_ir_1_0)") | | |
| One clock-line refresh | $(calc '%.0f' "$clock_ns") ns | $pass_ms ms pass slot | $(calc '%.6f' "$clock_ns / ($pass_ms * 1e6)") | | |
EOF
if grep -q '^sound_playing_percent ' "$FIGURES"; then
cat <<EOF
| Sound, no tone playing | $(calc '%.3f' "$(fig sound_idle_percent)") % of a core | 0 % | | none (under 0.01 %) | $(verdict "$(fig sound_idle_percent) < 0.01") |
| Sound, tones back to back | $(calc '%.3f' "$(fig sound_playing_percent)") % of a core | 1 % | $(calc '%.2f' "$(fig sound_playing_percent) / 1") | under 1 % | $(verdict "$(fig sound_playing_percent) < 1") |
EOF
fi

cat <<EOF

## CPU of a waiting lock

The lock waited for ${IDLE_SECONDS} s at its default pacing (one pass every $pass_ms ms) beside
the same lock with \`VORMAK_PASS_MS=0\`, where passes run back to back as they did on the
PC. Both are taken after the start-up screen, so the sweep and the window openings are not
in them. The run time is the scheduler's, from \`/proc/<pid>/task/*/schedstat\`, to the
nanosecond; utime + stime from \`/proc/<pid>/stat\` count in ticks of 10 ms. Beside the
paced lock, a process that does nothing but wake once a pass slot and sleep again shows
what waking alone costs on this machine.

| | Paced | Unpaced | Waking alone |
|---|---:|---:|---:|
| Wall seconds | $(calc '%.2f' "$(fig paced_wall_seconds)") | $(calc '%.2f' "$(fig unpaced_wall_seconds)") | |
| utime + stime, seconds | $(fig paced_cpu_seconds) | $(fig unpaced_cpu_seconds) | |
| Share of one core, by ticks | $(calc '%.3f' "$(fig paced_cpu_percent)") % | $(calc '%.1f' "$(fig unpaced_cpu_percent)") % | |
EOF
if grep -q '^paced_run_percent ' "$FIGURES"; then
cat <<EOF
| Run time, seconds | $(calc '%.4f' "$(fig paced_run_seconds)") | $(calc '%.2f' "$(fig unpaced_run_seconds)") | |
| Share of one core, by run time | $(calc '%.3f' "$(fig paced_run_percent)") % | $(calc '%.1f' "$(fig unpaced_run_percent)") % | $(calc '%.3f' "$(fig wakeup_loop_percent)") % |
EOF
fi
cat <<EOF
| Peak resident memory | $(fig paced_vmhwm_kb) kB | $(fig unpaced_vmhwm_kb) kB | |

The paced lock took $(calc '%.1f' "$(fig paced_cpu_us_per_pass)") us a pass and was woken
$(calc '%.2f' "$(fig paced_wakeups_per_pass)") times a pass (it sleeps through the passes in
which nothing on the screen changes): $(calc '%.1f' "$(fig paced_cpu_us_per_pass) / $(fig paced_wakeups_per_pass)") us a wake-up.
EOF
if grep -q '^wakeup_loop_percent ' "$FIGURES"; then
  wake_us=$(calc '%.1f' "$(fig wakeup_loop_percent) / 100 * $pass_ms * 1000")
  echo "Waking alone takes $wake_us us here, so the lock's own work comes to"
  echo "$(calc '%.1f' "$(fig paced_cpu_us_per_pass) / $(fig paced_wakeups_per_pass) - $wake_us") us a wake-up."
fi
if grep -q '^paced_pass_ms_measured ' "$FIGURES"; then
  echo "The saver's notice came $(calc '%.3f' "$(fig paced_pass_ms_measured)") ms a pass after the start-up screen,"
  echo "measured over the whole idle limit: the pacing kept its slots."
fi

cat <<EOF

## Bytes sent to the terminal while waiting

Over the idle minute the screen changes only in the clock's seconds (and minutes), the
gauge percentage and the gauge bar. After every read from the terminal the screen was
compared with the one before; each cell that changed is priced at a cursor move to it
(\`ESC [ row ; col H\`), its colours (\`ESC [ fg ; bg m\`) and its glyph in UTF-8: priced
cell by cell, an upper bound the lock beats by sending runs of cells. The reference is the
tight pricing: each changed cell priced with no cursor move when it comes right after its
neighbour and no colours when they are unchanged. Colours are priced in their shortest
standard SGR form at the depth shown (38;5;n at 256 colours); the floor program's own
figures, with reverse video where it is shorter, are in the next sections. The full repaint is measured by forcing one
(a resize makes the terminal library clear the screen and draw every cell), and then
counted once a pass. The pass that reaches the idle limit, a minute in, shows the saver's
notice, 50 cells at once: priced cell by cell they weigh far more than the one run the
library sends for them, so the seconds before it are shown on their own as well.

| | Bytes | Per second | Against the tight pricing |
|---|---:|---:|---:|
| Sent by the lock | $(calc '%d' "$bytes") | $(calc '%.1f' "$(fig paced_bytes_per_second)") | $(calc '%.2f' "$bytes / $floor") x |
| Priced tightly ($(fig paced_changed_cells) changed cells) | $(calc '%d' "$floor") | $(calc '%.1f' "$floor / $(fig paced_wall_seconds)") | 1.00 x |
| Priced cell by cell | $(calc '%d' "$minimum") | $(calc '%.1f' "$minimum / $(fig paced_wall_seconds)") | $(calc '%.2f' "$minimum / $floor") x |
| Sent before the saver's notice ($(fig paced_steady_seconds) s) | $(calc '%d' "$(fig paced_steady_bytes)") | $(calc '%.1f' "$(fig paced_steady_bytes) / $(fig paced_steady_seconds)") | |
| Priced cell by cell before the notice | $(calc '%d' "$(fig paced_steady_minimum_bytes)") | $(calc '%.1f' "$(fig paced_steady_minimum_bytes) / $(fig paced_steady_seconds)") | |
| One full repaint | $(calc '%d' "$(fig paced_repaint_bytes)") | | |
| Full repaint every pass | $(calc '%d' "$repaint_minute") | $(calc '%.0f' "$repaint_minute / $(fig paced_wall_seconds)") | $(calc '%.0f' "$repaint_minute / $floor") x |

![Bytes per second over the idle minute](performance-bytes.svg)
EOF
if awk "BEGIN { exit !($update_end_bytes > 0) }"; then
cat <<EOF

Of the bytes sent, $(calc '%d' "$update_end_bytes") ($(calc '%.0f' "100 * $update_end_bytes / $bytes") %) are the
terminal library's end of an update, sent $(fig paced_update_ends) times: back to normal
attributes, to the terminal's default colours, and then to the colours of the library's
colour pair 0 (\`ESC ( B ESC [ m ESC [ 39;49 m ESC [ 37 m ESC [ 40 m\`, 24 bytes). ncurses
ends every \`doupdate\` that way, however small the update; the lock's cells all use other
pairs, so every update pays it. The last 10 of those bytes come only because pair 0 is
light grey on black rather than the terminal's own default colours. Without it the lock would send
$(calc '%d' "$bytes - $update_end_bytes") bytes, $(calc '%.2f' "($bytes - $update_end_bytes) / $floor") x the floor.
EOF
fi

cat <<EOF

## Key to screen

Each of $(fig trials) trials started a fresh lock, typed the name but its last letter, waited
until those keys were taken (one a pass), and then timed the last letter from its write to
the pseudo-terminal until the status line read "Name Recognized". The last keys were sent at
offsets spread over one pass slot.

| Median | Best | Worst | One pass |
|---:|---:|---:|---:|
| $(calc '%.3f' "$lat_median") ms | $(calc '%.3f' "$(fig latency_best_ms)") ms | $(calc '%.3f' "$lat_worst") ms | $pass_ms ms |

## Start-up screen

The time from starting the lock to its complete start-up screen (the site line shown),
against the design: the sweep keeps the screen black through eight tones of 33 tone-clock
periods (2,048 / 1,193,180 s each), then each window drawing shows after 64 us per cell it
writes ($(fig startup_design_window_cells) cells in all the drawings of the five windows).
The same start-up on the fake machine gives the pacing that the program itself asks for.

| | Time |
|---|---:|
| Designed | $(calc '%.1f' "$su_design") ms |
| Asked for by the program (fake machine) | $(calc '%.1f' "$(fig startup_fake_ms)") ms |
| Measured, median of $(fig trials) | $(calc '%.1f' "$su_median") ms |
| Measured, best and worst | $(calc '%.1f' "$(fig startup_best_ms)") and $(calc '%.1f' "$(fig startup_worst_ms)") ms |

The terminal received $(calc '%d' "$su_bytes") bytes up to the complete start-up screen
(between $(calc '%d' "$(fig startup_bytes_min)") and $(calc '%d' "$(fig startup_bytes_max)") over the trials), openings included.
Shown frame by frame as the lock shows them ($(fig startup_fake_frames) frames on the fake machine), $(calc '%d' "$su_cells")
cells change, the first frame counted whole: $(calc '%.2f' "$su_bytes / $su_cells") bytes a cell drawn.

## Instructions a pass

One idle pass of the name phase (key poll, tail tests against the list, clock line, idle
count and gauge) on the fake machine, counted by callgrind: $CALLGRIND_PASSES passes, less a
run of none, divided by $CALLGRIND_PASSES. The terminal output of the real machine is not
in these counts.

| Entries | Empty key buffer | Full key buffer (50) |
|---:|---:|---:|
| 1 | $(fig pass_ir_1_0) | $(fig pass_ir_1_50) |
| 49 | $(fig pass_ir_49_0) | $(fig pass_ir_49_50) |

## Micro-benchmarks

From \`lock_bench\` (Google Benchmark, fake machine), CPU time an iteration:

| Benchmark | ns |
|---|---:|
EOF
awk '$1 ~ /^micro_/ { name = substr($1, 7); sub(/_ns$/, "", name)
                      printf "| %s | %.0f |\n", name, $2 }' "$FIGURES"

if grep -q '^sound_playing_percent ' "$FIGURES"; then
cat <<EOF

## Sound

\`sound_bench\` on a null ALSA output: the CPU time of the speaker's writer thread over
$SOUND_SECONDS s with no tone, $SOUND_SECONDS s of the sweep's tones back to back, and $SOUND_SECONDS s after them.

| No tone | Tones playing | After the tones |
|---:|---:|---:|
| $(fig sound_idle_cpu_seconds) s, $(fig sound_idle_percent) % | $(fig sound_playing_cpu_seconds) s, $(fig sound_playing_percent) % | $(fig sound_after_cpu_seconds) s, $(fig sound_after_percent) % |
EOF
fi

wait_every_cpu=$(fig wait_every_cpu_percent)
wait_lazy_wakes=$(fig wait_lazy_wakeups_per_second)
floor_changes=$(fig wait_lazy_screen_changes_per_lock_per_second)
cat <<EOF

## Waiting at the floor

A waiting lock sleeps through the passes that change nothing on the screen and wakes for
the next one that does, or for a key. Measured side by side in $WAIT_ROUNDS rounds of
$(calc '%.0f' "$(fig wait_lazy_seconds)") s (the mean of the rounds below), each on a pseudo-terminal of its own drained through epoll, sound off: the
lock as built; the same lock with \`VORMAK_LAZY=0\` (a wake-up every pass slot); the
key-waiting floor, which wakes only where the lock's screen changes, sends only those
changes and waits with one \`ppoll\` on the terminal; the bare floor, the same with a sleep;
a bare process that does nothing but wake every 20 ms; and tmux $(tmux -V | awk '{ print $2 }') in clock mode with
a client attached (server and client together; its clock shows minutes, so it changes the
screen far less often). CPU is the scheduler's run time from
\`/proc/<pid>/task/*/schedstat\`, in nanoseconds; wake-ups are the voluntary context
switches (each sleep ends in one); screen changes are the moments output came, more than
5 ms apart; bytes are those read from the terminal, a minute; private memory is
Private_Clean + Private_Dirty of smaps_rollup. The lock's ratio to each is in the last rows.

| | Lazy passes | Every slot | Key-waiting floor | Bare floor | 20 ms waker | tmux clock mode |
|---|---:|---:|---:|---:|---:|---:|
| Wake-ups a second | $(calc '%.2f' "$wait_lazy_wakes") | $(calc '%.2f' "$(fig wait_every_wakeups_per_second)") | $(calc '%.2f' "$(fig wait_keyfloor_wakeups_per_second)") | $(calc '%.2f' "$(fig wait_floor_wakeups_per_second)") | $(calc '%.2f' "$(fig waker_wakeups_per_second)") | $(calc '%.2f' "$(fig tmux_wakeups_per_second)") |
| Share of one core | $(calc '%.4f' "$wait_lazy_cpu") % | $(calc '%.4f' "$wait_every_cpu") % | $(calc '%.4f' "$wait_keyfloor_cpu") % | $(calc '%.4f' "$wait_floor_cpu") % | $(calc '%.4f' "$(fig waker_cpu_percent)") % | $(calc '%.4f' "$tmux_cpu") % |
| Per wake-up | $(calc '%.1f' "$(fig wait_lazy_us_per_wakeup)") us | $(calc '%.1f' "$(fig wait_every_us_per_wakeup)") us | $(calc '%.1f' "$(fig wait_keyfloor_us_per_wakeup)") us | $(calc '%.1f' "$(fig wait_floor_us_per_wakeup)") us | $(calc '%.1f' "$(fig waker_us_per_wakeup)") us | $(calc '%.1f' "$(fig tmux_us_per_wakeup)") us |
| Screen changes a second | $(calc '%.2f' "$floor_changes") | $(calc '%.2f' "$(fig wait_every_screen_changes_per_lock_per_second)") | $(calc '%.2f' "$(fig wait_keyfloor_screen_changes_per_lock_per_second)") | $(calc '%.2f' "$(fig wait_floor_screen_changes_per_lock_per_second)") | | $(calc '%.2f' "$(fig tmux_screen_changes_per_lock_per_second)") |
| Bytes a minute | $(calc '%.0f' "$(fig wait_lazy_bytes_per_minute_median)") | $(calc '%.0f' "$(fig wait_every_bytes_per_minute_median)") | $(calc '%.0f' "$(fig wait_keyfloor_bytes_per_minute_median)") | $(calc '%.0f' "$(fig wait_floor_bytes_per_minute_median)") | | $(calc '%.0f' "$(fig tmux_bytes_per_minute_median)") |
| Private memory | $(calc '%.0f' "$(fig wait_lazy_private_kb_per_lock_median)") kB | $(calc '%.0f' "$(fig wait_every_private_kb_per_lock_median)") kB | $(calc '%.0f' "$(fig wait_keyfloor_private_kb_per_lock_median)") kB | $(calc '%.0f' "$(fig wait_floor_private_kb_per_lock_median)") kB | | $(calc '%.0f' "$(fig tmux_private_kb_per_lock_median)") kB |
| The lock's share of a core, x this | | | $(calc '%.2f' "$wait_lazy_cpu / $wait_keyfloor_cpu") | $(calc '%.2f' "$wait_lazy_cpu / $wait_floor_cpu") | | $(calc '%.2f' "$wait_lazy_cpu / $tmux_cpu") |
| The lock's CPU a wake-up, x this | | | $(calc '%.2f' "$(fig wait_lazy_us_per_wakeup) / $(fig wait_keyfloor_us_per_wakeup)") | $(calc '%.2f' "$(fig wait_lazy_us_per_wakeup) / $(fig wait_floor_us_per_wakeup)") | | $(calc '%.2f' "$(fig wait_lazy_us_per_wakeup) / $(fig tmux_us_per_wakeup)") |
| The lock's private memory, x this | | | $(calc '%.2f' "$(fig wait_lazy_private_kb_per_lock_median) / $(fig wait_keyfloor_private_kb_per_lock_median)") | $(calc '%.2f' "$(fig wait_lazy_private_kb_per_lock_median) / $(fig wait_floor_private_kb_per_lock_median)") | | $(calc '%.2f' "$(fig wait_lazy_private_kb_per_lock_median) / $(fig tmux_private_kb_per_lock_median)") |
| The lock's wake-ups a second, x this | | | $(calc '%.3f' "$wait_lazy_wakes / $(fig wait_keyfloor_wakeups_per_second)") | $(calc '%.3f' "$wait_lazy_wakes / $(fig wait_floor_wakeups_per_second)") | | $(calc '%.3f' "$wait_lazy_wakes / $(fig tmux_wakeups_per_second)") |

Private memory of a single lock counts the program's own pages, which no other process
shares; see the scale table for a lock beside others.

### Bytes at each colour depth

The lock and the floor program at each depth, side by side in the same stretch: 256 colours
is what xterm-256color gets by itself; 16 and 24-bit are forced (\`VORMAK_COLORS\`). The
floor sets the clock's colours once and switches to the gauge's, their reverse, by reverse
video on and off; a cursor move only where the next cell is not the one after the last.

| Depth | Lock, bytes a minute | Floor, bytes a minute | Ratio | Goal | Met |
|---|---:|---:|---:|---|:-:|
EOF
for depth in $DEPTHS; do
  lock_bytes=$(fig depth_${depth}_lock_bytes_per_minute_median)
  floor_bytes=$(fig depth_${depth}_floor_bytes_per_minute_median)
  echo "| $depth | $(calc '%.0f' "$lock_bytes") | $(calc '%.0f' "$floor_bytes") | $(calc '%.3f' "$lock_bytes / $floor_bytes") | at most 1.1 x | $(verdict "$lock_bytes <= 1.1 * $floor_bytes") |"
done
cat <<EOF

## Many locks on one machine

N locks, N key-waiting floors, N bare floors and N tmux servers in clock mode with a client
each (where the pseudo-terminals allow), side by side, each on a pseudo-terminal of its own
(every master drained through epoll, so none waits on a full terminal; the descriptor limit
raised to its hard limit), sound off, measured together over the window given (seconds from
the start of the run of that N, and how long before the first lock's idle limit it ended)
once the last lock showed its start-up screen. Each lock's folder holds a stub
\`idle.exe\` that notes when it starts: on the 3,000th pass after the site line was drawn,
after the window, so 3,000 over that time is each lock's passes a second. After the saver,
while every lock runs, a few locks are sent the last letter of the name and timed until the
prompt turns to the access code, then the access code but its last key, and its last key
timed until the grant line shows (the log on). Private memory is Private_Clean +
Private_Dirty of smaps_rollup, the median: what each adds once the program's pages are
shared (a tmux server and its client together). Per lock is the median of the locks' own
shares.

| N | Load | Window | Locks, all | Key-waiting floors, all | Lock x | Bare floors, all | Lock x | tmux, all | Lock x |
|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|
EOF
# A figure of tmux at N, or a dash where tmux was not run.
tmux_fig() {  # n key format
  if [[ "$(fig scale_${1}_with_tmux)" == 1 ]]; then calc "$3" "$(fig tmux_${1}_$2)"; else printf -- '-'; fi
}
for n in $SCALE_COUNTS; do
  p="scale_${n}" k="keyfloor_${n}" f="floor_${n}"
  l=$(fig ${p}_cpu_percent)
  if [[ "$(fig scale_${n}_with_tmux)" == 1 ]]; then
    tmux_all="$(calc '%.3f' "$(fig tmux_${n}_cpu_percent)") %"
    tmux_ratio=$(calc '%.2f' "$l / $(fig tmux_${n}_cpu_percent)")
  else
    tmux_all="not run ($(( 5 * n )) ptys wanted, $(fig scale_${n}_ptys_free) free)"
    tmux_ratio="-"
  fi
  echo "| $n | $(fig load_scale_${n}) | $(calc '%.0f' "$(fig ${p}_window_from_seconds)")–$(calc '%.0f' "$(fig ${p}_window_to_seconds)") s, $(calc '%.0f' "$(fig ${p}_idle_limit_after_window_seconds)") s before | $(calc '%.3f' "$l") % | $(calc '%.3f' "$(fig ${k}_cpu_percent)") % | $(calc '%.2f' "$l / $(fig ${k}_cpu_percent)") | $(calc '%.3f' "$(fig ${f}_cpu_percent)") % | $(calc '%.2f' "$l / $(fig ${f}_cpu_percent)") | $tmux_all | $tmux_ratio |"
done
cat <<EOF

Each program, at each N: lock / key-waiting floor / bare floor / tmux, and the lock's ratio
to the key-waiting floor / the bare floor.

| N | CPU a wake-up | Lock x | Wake-ups a second, median | Lock x | Private memory, median | Lock x |
|---:|---:|---:|---:|---:|---:|---:|
EOF
for n in $SCALE_COUNTS; do
  p="scale_${n}" k="keyfloor_${n}" f="floor_${n}"
  lu=$(fig ${p}_us_per_wakeup) lw=$(fig ${p}_wakeups_per_lock_median) lm=$(fig ${p}_private_kb_per_lock_median)
  ku=$(fig ${k}_us_per_wakeup) kw=$(fig ${k}_wakeups_per_lock_median) km=$(fig ${k}_private_kb_per_lock_median)
  fu=$(fig ${f}_us_per_wakeup) fw=$(fig ${f}_wakeups_per_lock_median) fm=$(fig ${f}_private_kb_per_lock_median)
  echo "| $n | $(calc '%.1f' "$lu") / $(calc '%.1f' "$ku") / $(calc '%.1f' "$fu") / $(tmux_fig "$n" us_per_wakeup '%.1f') us | $(calc '%.2f' "$lu / $ku") / $(calc '%.2f' "$lu / $fu") | $(calc '%.2f' "$lw") / $(calc '%.2f' "$kw") / $(calc '%.2f' "$fw") / $(tmux_fig "$n" wakeups_per_lock_median '%.2f') | $(calc '%.3f' "$lw / $kw") / $(calc '%.3f' "$lw / $fw") | $(calc '%.0f' "$lm") / $(calc '%.0f' "$km") / $(calc '%.0f' "$fm") / $(tmux_fig "$n" private_kb_per_lock_median '%.0f') kB | $(calc '%.2f' "$lm / $km") / $(calc '%.2f' "$lm / $fm") |"
done
cat <<EOF

The locks alone:

| N | Per lock | Per key-waiting floor | Passes a second, min / median / max | Name's last key, median / worst | Code's last key, median / worst |
|---:|---:|---:|---:|---:|---:|
EOF
for n in $SCALE_COUNTS; do
  p="scale_${n}"
  echo "| $n | $(calc '%.4f' "$(fig ${p}_cpu_percent_per_lock_median)") % | $(calc '%.4f' "$(fig keyfloor_${n}_cpu_percent_per_lock_median)") % | $(calc '%.2f' "$(fig ${p}_passes_per_second_min)") / $(calc '%.2f' "$(fig ${p}_passes_per_second_median)") / $(calc '%.2f' "$(fig ${p}_passes_per_second_max)") | $(calc '%.2f' "$(fig ${p}_key_ms_median)") / $(calc '%.2f' "$(fig ${p}_key_ms_worst)") ms | $(calc '%.2f' "$(fig ${p}_grant_ms_median)") / $(calc '%.2f' "$(fig ${p}_grant_ms_worst)") ms |"
done
cat <<EOF

![Share of one core taken by N waiting locks, floor programs and tmux clocks](performance-scale.svg)
EOF
# CPU a wake-up, or that there was none: a waiting gate wakes only for its
# lock's requests.
per_wakeup() { awk -v v="$1" 'BEGIN { if (v < 0) printf "no wake-up"; else printf "%.1f us", v }'; }
cat <<EOF

## Gated logins: the lock and its gate

A login behind the gate keeps two programs waiting: the lock, and the gate that started it
as the account and serves it over their socket pair until it ends. \`gated_bench\` lays out
the gate's test world (a throwaway account whose login shell is the setgid test build of the
gate, the gate's group and the lock's folder, as the gate's login tests do), starts N logins
through it, each \`su -l\` on a pseudo-terminal of its own, and beside them N locks of the
same program run by hand with the same list, the default pass and sound off alike. All are
measured over one window once every lock showed its start-up screen, ending before the
first lock's idle limit, one run a count. The lock and the gate are read as root (the lock
is not dumpable and the gate is setgid, so their \`/proc\` files are root's). su, which
only waits for the gate to end, is the login's own and not counted. A login is its lock and
its gate added up; "x" is a login over a lock by hand. The gate is linked statically, so
its code is shared only with other gates: the private memory of a lone gate holds all of
its pages, and beside other gates only its own data.
EOF
if [[ -s "$WORK/gated_not_run.txt" ]]; then
  echo
  echo "Not run on this machine: $(paste -sd';' "$WORK/gated_not_run.txt" | sed 's/;/; /g')."
fi
if [[ -n "$gated_run" ]]; then
cat <<EOF

| N | Load | Window | Locks, all | Gates, all | Logins, all | Locks by hand, all | Login x |
|---:|---:|---:|---:|---:|---:|---:|---:|
EOF
for n in $gated_run; do
  g="gated_${n}" h="hand_${n}"
  echo "| $n | $(fig load_gated_${n}) | $(calc '%.0f' "$(fig ${g}_window_from_seconds)")–$(calc '%.0f' "$(fig ${g}_window_to_seconds)") s, $(calc '%.0f' "$(fig ${g}_idle_limit_after_window_seconds)") s before | $(calc '%.4f' "$(fig ${g}_lock_cpu_percent)") % | $(calc '%.4f' "$(fig ${g}_gate_cpu_percent)") % | $(calc '%.4f' "$(fig ${g}_login_cpu_percent)") % | $(calc '%.4f' "$(fig ${h}_cpu_percent)") % | $(calc '%.2f' "$(fig ${g}_login_cpu_percent) / $(fig ${h}_cpu_percent)") |"
done
cat <<EOF

Each at N: lock / gate / login / lock by hand, and the login x the lock by hand. CPU a
wake-up is over all N together; wake-ups a second and private memory (Private_Clean +
Private_Dirty of smaps_rollup) are the medians of the N.

| N | CPU a wake-up | Login x | Wake-ups a second | Login x | Private memory | Login x |
|---:|---:|---:|---:|---:|---:|---:|
EOF
for n in $gated_run; do
  g="gated_${n}" h="hand_${n}"
  lu=$(fig ${g}_login_us_per_wakeup) hu=$(fig ${h}_us_per_wakeup)
  lw=$(fig ${g}_login_wakeups_per_second_median) hw=$(fig ${h}_wakeups_per_second_median)
  lm=$(fig ${g}_login_private_kb_median) hm=$(fig ${h}_private_kb_median)
  echo "| $n | $(per_wakeup "$(fig ${g}_lock_us_per_wakeup)") / $(per_wakeup "$(fig ${g}_gate_us_per_wakeup)") / $(per_wakeup "$lu") / $(per_wakeup "$hu") | $(calc '%.2f' "$lu / $hu") | $(calc '%.2f' "$(fig ${g}_lock_wakeups_per_second_median)") / $(calc '%.2f' "$(fig ${g}_gate_wakeups_per_second_median)") / $(calc '%.2f' "$lw") / $(calc '%.2f' "$hw") | $(calc '%.3f' "$lw / $hw") | $(calc '%.0f' "$(fig ${g}_lock_private_kb_median)") / $(calc '%.0f' "$(fig ${g}_gate_private_kb_median)") / $(calc '%.0f' "$lm") / $(calc '%.0f' "$hm") kB | $(calc '%.2f' "$lm / $hm") |"
done
fi
cat <<EOF

## Binary

| | Bytes |
|---|---:|
| \`vormak\`, release build | $(fig binary_bytes) |
| stripped | $(fig binary_stripped_bytes) |
EOF
} >"$DOC.new"
if [[ -s "$WORK/missing" ]]; then
  echo "report.sh: figures missing, $DOC left as it was: $(sort -u "$WORK/missing" | tr '\n' ' ')" >&2
  rm -f "$DOC.new"
  exit 1
fi
mv "$DOC.new" "$DOC"
say "done"
