#!/usr/bin/env bash
# The README's picture: the lock's start-up screen as a real terminal shows
# it, written to docs/start-screen.png.
#
#   scripts/screenshot.sh            # regenerate after a change to the screen
#
# The lock runs in xterm under Xvfb, with DejaVu Sans Mono (a font with
# every code page 437 glyph; xterm's own lacks some), COLORTERM=truecolor
# so that a lock that can send the PC's own colours does, and the demo
# list. The lock has no clock of its own to set, so faketime freezes the
# wall clock at 14:05:09 on 10 June 1992 (the monotonic clock that paces it
# runs on). The picture is the screen after the lock's first pass: the lock
# runs under script(1), which keeps what it sends, and once the gauge's
# "0 %" has been sent the picture is taken as soon as xterm's window has
# stopped changing; a pass a second keeps the gauge at 0 % meanwhile.
#
# Needs (Debian): xvfb xterm x11-apps (xwd) imagemagick faketime
# fonts-dejavu-core fontconfig bsdutils (script), and a built lock
# (build/release, else build/dev).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=${1:-$ROOT/docs/start-screen.png}
BIN=${VORMAK_BIN:-}
for candidate in "$ROOT/build/release/vormak" "$ROOT/build/dev/vormak"; do
  [[ -z "$BIN" && -x "$candidate" ]] && BIN=$candidate
done
# Everything missing is named at once, with the package that brings it, so
# that one install makes the script run.
missing=()
[[ -n "$BIN" ]] || missing+=("a built lock (cmake --preset release && cmake --build --preset release)")
for need in Xvfb:xvfb xterm:xterm xwd:x11-apps convert:imagemagick faketime:faketime \
  script:bsdutils fc-list:fontconfig; do
  command -v "${need%%:*}" >/dev/null || missing+=("${need%%:*} (package ${need#*:})")
done
# Matched on the whole list: grep -q stopping early would fail the pipe.
if command -v fc-list >/dev/null && [[ "$(fc-list : family)" != *"DejaVu Sans Mono"* ]]; then
  missing+=("the font DejaVu Sans Mono (package fonts-dejavu-core)")
fi
if ((${#missing[@]} > 0)); then
  echo "screenshot.sh: missing:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vormak-shot-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

cp "$ROOT/examples/NMS.DEF" "$WORK/"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xwd -display "$display" -root -silent >/dev/null 2>&1 && break; sleep 0.1; done

title=vormak-screenshot
sent=$WORK/sent
: >"$sent"
(cd "$WORK" && exec xterm -display "$display" -T "$title" -geometry 80x25+0+0 \
  -fa 'DejaVu Sans Mono' -fs 14 -bg black -fg '#aaaaaa' -bw 0 +sb \
  -xrm 'XTerm*allowTitleOps: false' -xrm 'XTerm*cursorBlink: false' \
  -e env TERM=xterm-256color COLORTERM=truecolor LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  VORMAK_SOUND=off VORMAK_PASS_MS=1000 FAKETIME_DONT_FAKE_MONOTONIC=1 \
  script -qfec "faketime -f '1992-06-10 14:05:09' $(printf %q "$BIN")" "$sent") 2>/dev/null &
pids+=($!)

# The first pass has drawn the gauge: the "%" of its "0 %" is the first the
# lock sends.
for _ in $(seq 200); do
  grep -q % "$sent" && break
  sleep 0.1
done
grep -q % "$sent" || { echo "screenshot.sh: the gauge was never drawn" >&2; exit 1; }

# Then two frames alike, a fifth of a second apart: xterm has drawn it all.
previous=
for _ in $(seq 60); do
  sleep 0.2
  xwd -display "$display" -name "$title" -silent >"$WORK/frame.xwd" 2>/dev/null || continue
  now=$(md5sum <"$WORK/frame.xwd")
  if [[ "$now" == "$previous" ]] && grep -q . "$WORK/frame.xwd"; then
    convert "xwd:$WORK/frame.xwd" -strip "png:$OUT"
    echo "wrote $OUT" >&2
    exit 0
  fi
  previous=$now
done
echo "screenshot.sh: the screen never settled" >&2
exit 1
