#!/usr/bin/env bash
# The measured performance report: builds what it needs in build/bench
# (release mode), runs every measurement, and writes docs/performance.md
# and the plot docs/performance-bytes.svg from what the runs printed.
#
#   bench/report.sh            # about twenty minutes; not part of CI
#   WAIT_SECONDS=20 SCALE_SECONDS=10 SCALE_COUNTS="1 10" bench/report.sh
#                              # a quick run of the same, for trying it out
#
# Needs: cmake, a C++20 compiler, ncurses (terminfo), libvterm, Google Benchmark,
# valgrind, gnuplot (gnuplot-nox), tmux and ALSA's library. Every figure in the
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
IDLE_SECONDS=${IDLE_SECONDS:-60}
TRIALS=${TRIALS:-20}
SOUND_SECONDS=${SOUND_SECONDS:-10}
CALLGRIND_PASSES=2000
# One waiting lock beside a bare 20 ms waker and tmux's clock mode.
WAIT_SECONDS=${WAIT_SECONDS:-300}
# Many locks at once; the measured wait ends before their idle limit.
SCALE_SECONDS=${SCALE_SECONDS:-40}
SCALE_COUNTS=${SCALE_COUNTS:-1 10 100 1000}
SCALE_PLOT="$ROOT/docs/performance-scale.svg"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vormak-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
FIGURES="$WORK/figures.txt"
: >"$FIGURES"

say() { printf '== %s\n' "$*" >&2; }

for tool in cmake valgrind gnuplot strip tmux; do
  command -v "$tool" >/dev/null || { echo "report.sh: $tool is missing" >&2; exit 1; }
done

# --- Build ------------------------------------------------------------------
say "building in $BUILD (release)"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVORMAK_TESTS=OFF \
  -DVORMAK_BENCH=ON -DVORMAK_WERROR=OFF >"$WORK/configure.log" 2>&1 ||
  { cat "$WORK/configure.log" >&2; exit 1; }
cmake --build "$BUILD" -j"$(nproc)" --target vormak lock_bench sound_bench \
  idle_bench response_bench pass_count_bench scale_bench >"$WORK/build.log" 2>&1 ||
  { tail -40 "$WORK/build.log" >&2; exit 1; }
BIN="$BUILD/bench"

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
# One lock with lazy passes and one with a pass in every slot, a process that
# only wakes every 20 ms, and tmux in clock mode with a client on a pty, all
# measured over the same WAIT_SECONDS.
say "one waiting lock beside a 20 ms waker and tmux clock mode, ${WAIT_SECONDS} s"
tmux_socket="vormak-bench-$$"
tmux -L "$tmux_socket" -f /dev/null new-session -d -s clock -x 80 -y 25 'sleep 100000'
tmux -L "$tmux_socket" clock-mode -t clock
"$BIN/scale_bench" --pty-run tmux -L "$tmux_socket" attach -t clock >/dev/null 2>&1 &
tmux_client_runner=$!
sleep 2
tmux_pids="$(tmux -L "$tmux_socket" display -p -t clock '#{pid}') $(tmux -L "$tmux_socket" list-clients -F '#{client_pid}')"
"$BIN/scale_bench" 1 "$WAIT_SECONDS" | sed 's/^scale_1_/wait_lazy_/' >"$WORK/wait_lazy.txt" &
lazy_pid=$!
"$BIN/scale_bench" 1 "$WAIT_SECONDS" --every-slot | sed 's/^scale_1_/wait_every_/' >"$WORK/wait_every.txt" &
every_pid=$!
"$BIN/scale_bench" --waker "$WAIT_SECONDS" >"$WORK/waker.txt" &
waker_pid=$!
# shellcheck disable=SC2086
"$BIN/scale_bench" --watch "$WAIT_SECONDS" $tmux_pids | sed 's/^watched_/tmux_/' >"$WORK/tmux.txt"
wait "$lazy_pid" "$every_pid" "$waker_pid"
tmux -L "$tmux_socket" kill-server
wait "$tmux_client_runner" 2>/dev/null || true
cat "$WORK/wait_lazy.txt" "$WORK/wait_every.txt" "$WORK/waker.txt" "$WORK/tmux.txt" >>"$FIGURES"

: >"$WORK/scale.tsv"
for n in $SCALE_COUNTS; do
  say "$n locks on their own terminals, ${SCALE_SECONDS} s, then their passes and keys"
  "$BIN/scale_bench" "$n" "$SCALE_SECONDS" --saver >"$WORK/scale_$n.txt" ||
    { echo "report.sh: the run of $n locks failed" >&2; exit 1; }
  cat "$WORK/scale_$n.txt" >>"$FIGURES"
  awk -v n="$n" '{ v[$1] = $2 } END {
    p = "scale_" n "_"
    print n, v[p "cpu_percent"], v[p "wakeups_per_lock_median"], v[p "private_kb_per_lock_median"] }' \
    "$WORK/scale_$n.txt" >>"$WORK/scale.tsv"
done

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

every_one=$(awk '$1 == "wait_every_cpu_percent" { print $2 }' "$FIGURES")
gnuplot <<EOF
set terminal svg size 900,460 font 'sans,12' background '#ffffff'
set output '$SCALE_PLOT'
set title 'Waiting locks on one machine, each on a pseudo-terminal of its own'
set xlabel 'locks'
set ylabel 'share of one core, all locks together (%)'
set logscale xy
set grid xtics ytics
set key left top box opaque
plot '$WORK/scale.tsv' using 1:2 with linespoints lw 2 pt 7 lc rgb '#1f6fb2' title 'lazy passes, measured', \
     '' using 1:(\$1 * ${every_one:-0}) with lines dt 2 lw 1 lc rgb '#c0392b' title 'a pass in every slot: one lock, times N', \
     30 with lines dt 3 lc rgb '#27ae60' title 'goal: 30 % at 1,000'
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
clock_ns=$(fig micro_BM_ShowClockLine_ns)
pass_ns=$(fig micro_BM_NamePass_1_0_ns)
cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)

{
cat <<EOF
# Performance

Generated by \`bench/report.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC') from commit $commit, on
$(nproc) cores of ${cpu_model:-an unknown processor}, Linux $(uname -r); release build, the
lock on a pseudo-terminal with TERM=xterm-256color read back through libvterm, sound off
unless said otherwise. Every figure below is this run's own output; run the script again
to replace them all.

## Summary

| Figure | Measured | Reference | Ratio | Goal | Met |
|---|---:|---:|---:|---|:-:|
| CPU of a waiting lock, ${IDLE_SECONDS} s | $(calc '%.3f' "$paced_cpu") % of a core | $(calc '%.1f' "$unpaced_cpu") % unpaced | $(calc '%.5f' "$paced_cpu / $unpaced_cpu") | under 0.5 % | $(verdict "$paced_cpu < 0.5") |
| Bytes sent in ${IDLE_SECONDS} s idle | $(calc '%d' "$bytes") | $(calc '%d' "$floor") floor | $(calc '%.2f' "$bytes / $floor") x | within 1.3 x | $(verdict "$bytes <= 1.3 * $floor") |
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
floor: each changed cell priced with no cursor move when it comes right after its
neighbour and no colours when they are unchanged. The full repaint is measured by forcing one
(a resize makes the terminal library clear the screen and draw every cell), and then
counted once a pass. The pass that reaches the idle limit, a minute in, shows the saver's
notice, 50 cells at once: priced cell by cell they weigh far more than the one run the
library sends for them, so the seconds before it are shown on their own as well.

| | Bytes | Per second | Against the floor |
|---|---:|---:|---:|
| Sent by the lock | $(calc '%d' "$bytes") | $(calc '%.1f' "$(fig paced_bytes_per_second)") | $(calc '%.2f' "$bytes / $floor") x |
| Floor ($(fig paced_changed_cells) changed cells) | $(calc '%d' "$floor") | $(calc '%.1f' "$floor / $(fig paced_wall_seconds)") | 1.00 x |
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

wait_lazy_cpu=$(fig wait_lazy_cpu_percent)
wait_every_cpu=$(fig wait_every_cpu_percent)
tmux_cpu=$(fig tmux_cpu_percent)
wait_lazy_wakes=$(fig wait_lazy_wakeups_per_second)
floor_changes=$(fig wait_lazy_screen_changes_per_lock_per_second)
cat <<EOF

## Waiting at the floor

A waiting lock sleeps through the passes that change nothing on the screen and wakes for
the next one that does, or for a key. Measured side by side over the same
$(calc '%.0f' "$(fig wait_lazy_seconds)") s, on pseudo-terminals drained through epoll, sound off: the lock as built, the
same lock with \`VORMAK_LAZY=0\` (a wake-up every pass slot), a bare process that does
nothing but wake every 20 ms, and tmux $(tmux -V | awk '{ print $2 }') in clock mode with a client attached on a
pseudo-terminal (server and client together). CPU is the scheduler's run time from
\`/proc/<pid>/task/*/schedstat\`, in nanoseconds; wake-ups are the voluntary context
switches (each sleep ends in one). The floor is the screen's own changes: the moments at
which the lock sent output, more than 5 ms apart.

| | Lazy passes | Every slot | 20 ms waker | tmux clock mode |
|---|---:|---:|---:|---:|
| Wake-ups a second | $(calc '%.2f' "$wait_lazy_wakes") | $(calc '%.2f' "$(fig wait_every_wakeups_per_second)") | $(calc '%.2f' "$(fig waker_wakeups_per_second)") | $(calc '%.2f' "$(fig tmux_wakeups_per_second)") |
| Share of one core | $(calc '%.4f' "$wait_lazy_cpu") % | $(calc '%.4f' "$wait_every_cpu") % | $(calc '%.4f' "$(fig waker_cpu_percent)") % | $(calc '%.4f' "$tmux_cpu") % |
| Per wake-up | $(calc '%.1f' "$(fig wait_lazy_us_per_wakeup)") us | $(calc '%.1f' "$(fig wait_every_us_per_wakeup)") us | $(calc '%.1f' "$(fig waker_us_per_wakeup)") us | $(calc '%.1f' "$(fig tmux_us_per_wakeup)") us |
| Screen changes a second | $(calc '%.2f' "$floor_changes") | $(calc '%.2f' "$(fig wait_every_screen_changes_per_lock_per_second)") | | |

| Figure | Measured | Reference | Ratio | Goal | Met |
|---|---:|---:|---:|---|:-:|
| Wake-ups a second, one waiting lock | $(calc '%.2f' "$wait_lazy_wakes") | $(calc '%.2f' "$floor_changes") screen changes a second | $(calc '%.2f' "$wait_lazy_wakes / $floor_changes") | at most 3 | $(verdict "$wait_lazy_wakes <= 3") |
| CPU of one waiting lock | $(calc '%.4f' "$wait_lazy_cpu") % | $(calc '%.4f' "$wait_every_cpu") % every slot | $(calc '%.3f' "$wait_lazy_cpu / $wait_every_cpu") | at most 0.05 % | $(verdict "$wait_lazy_cpu <= 0.05") |
| CPU of one waiting lock | $(calc '%.4f' "$wait_lazy_cpu") % | $(calc '%.4f' "$tmux_cpu") % tmux clock mode | $(calc '%.2f' "$wait_lazy_cpu / $tmux_cpu") | at most 3 x tmux | $(verdict "$wait_lazy_cpu <= 3 * $tmux_cpu") |

## Many locks on one machine

N locks, each on a pseudo-terminal of its own (every master drained through epoll, so no
lock waits on a full terminal; the descriptor limit raised to its hard limit), sound off,
measured together for $(calc '%.0f' "$SCALE_SECONDS") s after the last start-up screen. Each folder holds a stub
\`idle.exe\` that notes when it starts: on the 3,000th pass after the site line was drawn,
so 3,000 over that time is each lock's passes a second. After the saver, while every lock
runs, a few locks are sent the last letter of the name and timed until the prompt turns to
the access code. Private memory is Private_Clean + Private_Dirty of smaps_rollup: what each
lock adds once the program's pages are shared.

| Locks | All locks, share of one core | Per lock | Wake-ups a second, per lock | Private memory per lock | Passes a second, min / median / max | Key to screen, median / worst |
|---:|---:|---:|---:|---:|---:|---:|
EOF
for n in $SCALE_COUNTS; do
  p="scale_${n}"
  echo "| $n | $(calc '%.3f' "$(fig ${p}_cpu_percent)") % | $(calc '%.4f' "$(fig ${p}_cpu_percent_per_lock_median)") % | $(calc '%.2f' "$(fig ${p}_wakeups_per_lock_median)") | $(fig ${p}_private_kb_per_lock_median) kB | $(calc '%.2f' "$(fig ${p}_passes_per_second_min)") / $(calc '%.2f' "$(fig ${p}_passes_per_second_median)") / $(calc '%.2f' "$(fig ${p}_passes_per_second_max)") | $(calc '%.2f' "$(fig ${p}_key_ms_median)") / $(calc '%.2f' "$(fig ${p}_key_ms_worst)") ms |"
done
top=$(echo "$SCALE_COUNTS" | awk '{ print $NF }')
tp="scale_${top}"
cat <<EOF

| Figure, at N = $top | Measured | Reference | Ratio | Goal | Met |
|---|---:|---:|---:|---|:-:|
| All locks, total CPU | $(calc '%.2f' "$(fig ${tp}_cpu_percent)") % of a core | $(calc '%.1f' "$top * $wait_every_cpu") % ($top x one lock, every slot) | $(calc '%.3f' "$(fig ${tp}_cpu_percent) / ($top * $wait_every_cpu)") | at most 30 % | $(verdict "$(fig ${tp}_cpu_percent) <= 30") |
| Passes a second, slowest and fastest lock | $(calc '%.2f' "$(fig ${tp}_passes_per_second_min)") and $(calc '%.2f' "$(fig ${tp}_passes_per_second_max)") | 50 | $(calc '%.4f' "$(fig ${tp}_passes_per_second_min) / 50") | 50 +- 1 % | $(verdict "$(fig ${tp}_passes_per_second_min) >= 49.5 && $(fig ${tp}_passes_per_second_max) <= 50.5") |
| Key to screen, median | $(calc '%.2f' "$(fig ${tp}_key_ms_median)") ms | 2 ms | $(calc '%.2f' "$(fig ${tp}_key_ms_median) / 2") | under 2 ms | $(verdict "$(fig ${tp}_key_ms_median) < 2") |
| Key to screen, worst | $(calc '%.2f' "$(fig ${tp}_key_ms_worst)") ms | 20 ms, one pass | $(calc '%.2f' "$(fig ${tp}_key_ms_worst) / 20") | under one pass | $(verdict "$(fig ${tp}_key_ms_worst) < 20") |
| Private memory per lock | $(fig ${tp}_private_kb_per_lock_median) kB | 600 kB | $(calc '%.2f' "$(fig ${tp}_private_kb_per_lock_median) / 600") | at most 600 kB | $(verdict "$(fig ${tp}_private_kb_per_lock_median) <= 600") |

![Share of one core taken by N waiting locks](performance-scale.svg)
EOF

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
