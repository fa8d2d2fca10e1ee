#!/usr/bin/env bash
# Builds the whole program and its unit and end-to-end tests with
# ThreadSanitizer (the tsan preset, in build/tsan) and runs every test under
# it; the speakers' timer and writer threads are what it watches. Extra
# arguments go to ctest, e.g. scripts/tsan.sh -R Speaker
#
# GCC 12's ThreadSanitizer expects the address layout of at most 28 bits of
# mmap randomisation and aborts at start on kernels that use more; the tests
# then run with address randomisation turned off for this process tree
# (setarch -R) instead of changing the machine's setting.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset tsan
cmake --build --preset tsan -j"$(nproc)"

run=()
bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo unknown)
if [ "$bits" = unknown ] || [ "$bits" -gt 28 ]; then
  run=(setarch "$(uname -m)" -R)
fi
"${run[@]}" ctest --preset tsan "$@"
