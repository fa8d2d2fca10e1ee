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
test_packages="clang libclang-rt-14-dev dpkg-dev groff-base man-db file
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
    install_missing "$test_packages"
    # The C++ as .clang-format lays it out (clang-format-14, pinned above).
    git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format-14 --dry-run -Werror
    # The unit, integration and end-to-end suite.
    cmake --preset dev
    cmake --build --preset dev -j "$jobs"
    ctest --preset dev
    # The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
    scripts/sanitize.sh
    # The same suite under ThreadSanitizer: the speakers' threads.
    scripts/tsan.sh
    # Every fuzz target for 30 seconds, after its kept regressions.
    scripts/fuzz.sh 30
    # The Debian package: contents, dependencies, a scratch install.
    scripts/check-package.sh
    ;;
  *)
    echo "usage: scripts/setup.sh demo|test" >&2
    exit 2
    ;;
esac
