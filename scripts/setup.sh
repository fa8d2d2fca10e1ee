#!/bin/sh
# Sets Vormak up on a Debian-like machine.
#   scripts/setup.sh demo   installs what is missing, builds, and runs the lock
#                           in a demo folder (user GUEST, access code 1234)
#   scripts/setup.sh test   installs what is missing, builds, and runs every test
set -eu

cd "$(dirname "$0")/.."
mode=${1:-}

packages="cmake g++ make pkg-config libncurses-dev libgtest-dev libgmock-dev
libbenchmark-dev libvterm-dev libasound2-dev"
# What the tests need beyond the build: clang and its runtime for the
# fuzzers, the tools of the package check, util-linux for mount namespaces
# and setarch and su, clang-format-14 for the one formatting of the tree, and
# for the gate's logins sshd, the ssh clients and setfacl.
test_packages="clang libclang-rt-14-dev dpkg-dev groff-base man-db file lintian
util-linux mount clang-format-14 openssh-server openssh-client acl"

install_missing() {
  missing=""
  for p in $packages ${1:-}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing:$missing"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
}

jobs=$(nproc 2>/dev/null || echo 2)

case "$mode" in
  demo)
    install_missing
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$jobs"
    mkdir -p demo
    # An access list: site line, log switch 1, then one "name;code" a line.
    printf 'Vormak Demo Site\r\n1\r\nGUEST;1234\r\nADMIN;SECRET\r\n' > demo/NMS.DEF
    cp examples/idle.exe demo/idle.exe
    chmod +x demo/idle.exe
    echo "Type GUEST, then 1234 (nothing is echoed, no Enter)."
    sleep 2
    cd demo && exec ../build/release/vormak
    ;;
  test)
    results=build/test-results
    # Each stage says its name as it starts and the end lists how long each
    # took, so a long run shows where it is and where its time went.
    started=$(date +%s)
    stage_started=$started
    stage_name=""
    stage_times=""
    stage() {
      now=$(date +%s)
      [ -z "$stage_name" ] ||
        stage_times="$stage_times$(printf '  %-40s %5d s' "$stage_name" $((now - stage_started)))
"
      stage_name=$1
      stage_started=$now
      printf '\n=== %s\n' "$1"
    }
    # Tests that skipped themselves (no root, a missing service, a machine
    # already set up otherwise) with the reason each gave, from ctest's
    # JUnit record: a run that passes with tests left out says so.
    skipped_tests() {
      for record in "$results"/*.xml; do
        [ -f "$record" ] || continue
        awk -v run="$(basename "$record" .xml)" '
          function text(s) {
            gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
            gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s); return s
          }
          /<testcase / {
            match($0, /name="[^"]*"/); name = text(substr($0, RSTART + 6, RLENGTH - 7))
            skipped = 0; why = ""; reading = 0
          }
          /<skipped/ { skipped = 1 }
          reading && /^\[  SKIPPED \]/ { reading = 0 }
          reading { why = why (why == "" ? "" : " ") text($0) }
          /: Skipped$/ { reading = 1 }
          /<\/testcase>/ && skipped {
            printf "  %s %s: %s\n", run, name, why == "" ? "(no reason given)" : why
          }' "$record"
      done
    }

    stage "Installing what is missing"
    install_missing "$test_packages"

    # The C++ as .clang-format lays it out (clang-format-14, pinned above),
    # over the files git tracks: a tree whose files cannot be listed (no
    # .git, git failing, this folder inside another repository) fails here
    # rather than checking nothing.
    stage "Format check (clang-format-14)"
    top=$(git rev-parse --show-toplevel) && [ "$top" = "$(pwd -P)" ] || {
      echo "format check: $(pwd) is not the top of a git checkout" >&2
      exit 1
    }
    sources=$(git ls-files '*.cpp' '*.h' '*.c') && [ -n "$sources" ] || {
      echo "format check: git lists no C++ files to check" >&2
      exit 1
    }
    printf '%s\n' "$sources" | xargs clang-format-14 --dry-run -Werror

    rm -rf "$results"
    mkdir -p "$results"
    junit() { echo "--output-junit $(pwd)/$results/$1.xml"; }

    stage "Unit, integration and end-to-end tests (build/dev)"
    cmake --preset dev
    cmake --build --preset dev -j "$jobs"
    ctest --preset dev $(junit dev)

    stage "The suite under ASan and UBSan (build/asan)"
    scripts/sanitize.sh $(junit asan)

    stage "The suite under ThreadSanitizer (build/tsan)"
    scripts/tsan.sh $(junit tsan)

    # Every fuzz target for 30 seconds, after its kept regressions.
    stage "Fuzzing, 30 seconds a target"
    scripts/fuzz.sh 30

    # The Debian package: contents, dependencies, a scratch install.
    stage "Package check"
    scripts/check-package.sh

    stage "Done"
    printf 'Time a stage:\n%s  %-40s %5d s\n' "$stage_times" "all" $(($(date +%s) - started))
    skipped=$(skipped_tests)
    if [ -n "$skipped" ]; then
      printf '\nTests that did not run, and why:\n%s\n' "$skipped"
    else
      echo "Every test ran."
    fi
    # The three suites' figures together, as the closing line.
    cat "$results"/*.xml | awk '
      /^<testsuite / { suite = 1 }
      suite && match($0, /(tests|failures|skipped|disabled)="[0-9]+"/) {
        split(substr($0, RSTART, RLENGTH), kv, "=")
        gsub(/"/, "", kv[2]); count[kv[1]] += kv[2]
      }
      suite && />/ { suite = 0 }
      END {
        printf "Tests: %d passed, %d failed, %d skipped\n",
          count["tests"] - count["failures"] - count["skipped"] - count["disabled"],
          count["failures"], count["skipped"] + count["disabled"]
      }'
    ;;
  *)
    echo "usage: scripts/setup.sh demo|test" >&2
    exit 2
    ;;
esac
