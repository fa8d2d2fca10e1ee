#!/usr/bin/env bash
# Builds the whole program and its unit and end-to-end tests with
# AddressSanitizer and UndefinedBehaviorSanitizer (the asan preset, in
# build/asan) and runs every test under them. Extra arguments go to ctest,
# e.g. scripts/sanitize.sh -R lock_
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset asan
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan "$@"
