#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each one for
# the given number of seconds (default 30): first over the inputs that once
# broke it, when any are kept in fuzz/regressions/<target>/, then fuzzing
# from a copy of its seed corpus, so the repository stays as it is. Prints
# the inputs each target tried; exits non-zero when any target fails. A
# failing input is kept under build/fuzz/artifacts/<target>/.
#
#   scripts/fuzz.sh          # 30 seconds per target
#   scripts/fuzz.sh 3600     # the long run
set -euo pipefail

seconds="${1:-30}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || (( seconds < 1 )); then
  echo "usage: $0 [seconds per target]" >&2
  exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
cc="${CC_FUZZ:-$(command -v clang-14 || command -v clang)}"
cxx="${CXX_FUZZ:-$(command -v clang++-14 || command -v clang++)}"

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORMAK_FUZZ=ON -DVORMAK_TESTS=OFF \
  -DVORMAK_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

work="$(mktemp -d "${TMPDIR:-/tmp}/vormak-fuzz-run-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The targets make their case folders here, so that a crash leaves none
# behind in the system's temporary folder.
export TMPDIR="$work"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
summary=()
for source in "$root"/fuzz/*_fuzzer.cpp; do
  target="$(basename "$source" .cpp)"
  binary="$build/fuzz/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$artifacts" "$work/$target/corpus"
  log="$work/$target/log"
  echo "== $target"

  regressions="$root/fuzz/regressions/$target"
  if compgen -G "$regressions/*" >/dev/null; then
    if ! "$binary" "$regressions"/* >"$log.regressions" 2>&1; then
      tail -n 40 "$log.regressions"
      echo "$target: a kept regression input fails again"
      failed+=("$target (regression)")
      summary+=("$target: regression inputs fail")
      continue
    fi
  fi

  if [[ -d "$root/fuzz/corpus/$target" ]]; then
    cp -R "$root/fuzz/corpus/$target/." "$work/$target/corpus/"
  fi
  status=0
  (cd "$work/$target" && "$binary" -max_total_time="$seconds" -timeout=60 \
     -print_final_stats=1 -artifact_prefix="$artifacts/" corpus) >"$log" 2>&1 ||
    status=$?
  tried="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  if [[ -z "$tried" ]]; then
    tried="$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')"
  fi
  line="$target: ${tried:-?} inputs tried"
  if (( status != 0 )); then
    if grep -q -E '^\*\*\*|ERROR: |runtime error' "$log"; then
      grep -A 30 -E '^\*\*\*|ERROR: |runtime error' "$log" | head -n 60 || true
    else
      tail -n 40 "$log"
    fi
    line+=", FAILED (exit $status); input kept in $artifacts/"
    failed+=("$target")
  fi
  echo "$line"
  summary+=("$line")
done

echo
printf '%s\n' "${summary[@]}"
if (( ${#failed[@]} > 0 )); then
  echo "failing targets: ${failed[*]}" >&2
  exit 1
fi
