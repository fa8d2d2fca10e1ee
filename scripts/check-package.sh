#!/bin/sh
# Builds the Debian package from this tree and checks it the way a machine
# that installs it would see it:
#   - a release build in a scratch build tree, the .deb made by cpack;
#   - the program links no code of the fake machine (the symbols the fake
#     machine's library defines are none of the unstripped program's);
#   - its control fields (name, version, architecture, maintainer, section,
#     description, and a Depends that names the package of every shared
#     library the program needs);
#   - its contents (the lock, the gate, the manual pages, the documentation
#     and the examples, with their modes, owned by root, nothing outside
#     /usr);
#   - the files unpacked into a scratch root (dpkg -x): the installed
#     documents' links lead to installed files, the copyright file and the
#     changelog are as Debian reads them, lintian finds no error and no
#     warning that no override with its reason explains; the program's
#     libraries resolve, the gate is linked statically and reads its
#     settings from /etc/vormak/gate.conf, the manual pages render without
#     warnings, the
#     example access list has CR LF line ends, the profile snippet lets only
#     exit code 0 through, and the unpacked lock grants and refuses as it
#     should with its input redirected;
#   - dpkg -i and dpkg -r into a scratch dpkg root, leaving nothing behind;
#   - as root on a throwaway machine (CI set, or VORMAK_PACKAGE_SYSTEM_INSTALL=1)
#     also a real dpkg -i and dpkg -r on this system, and in between logins
#     through the installed gate as a throwaway account set up as the
#     deployment guide says: a grant leads to a shell, a wrong code, a
#     command and a list the account could change do not.
# Prints one line per check and ends non-zero when any check fails.
#
#   scripts/check-package.sh              scratch build tree, removed at the end
#   VORMAK_PACKAGE_BUILD_DIR=dir scripts/check-package.sh   keeps the build in dir
set -u

src=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vormak-package.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
trap 'exit 2' HUP INT TERM
build=${VORMAK_PACKAGE_BUILD_DIR:-$scratch/build}

checks=0
failures=0
ok()   { checks=$((checks + 1)); echo "ok   $1"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL $1"; return 1; }
skip() { echo "skip $1"; }
# check "what" command...: the command's success is the check's.
check() {
  what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
# condition; result "what": the check is the status of the command before.
result() {
  if [ $? -eq 0 ]; then ok "$1"; else fail "$1"; fi
}
die() {
  echo "FAIL $1" >&2
  [ -n "${2:-}" ] && [ -f "$2" ] && tail -n 30 "$2" >&2
  exit 1
}

for tool in cmake cpack dpkg dpkg-deb nm; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is needed and missing"
done

# --- Build ------------------------------------------------------------------
echo "Building a release package in $build"
mkdir -p "$build"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORMAK_TESTS=OFF \
  -DVORMAK_BENCH=OFF -DVORMAK_FUZZ=OFF -DVORMAK_SANITIZE= \
  >"$scratch/configure.log" 2>&1 || die "configure" "$scratch/configure.log"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  >"$scratch/build.log" 2>&1 || die "build" "$scratch/build.log"
rm -f "$build"/vormak_*.deb
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 ||
  die "cpack -G DEB" "$scratch/cpack.log"
set -- "$build"/vormak_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  die "cpack made no single vormak_*.deb" "$scratch/cpack.log"
fi
deb=$1
echo "Package: $deb"

# --- No fake machine in the program -------------------------------------------
# The fake machine is for tests, benchmarks and fuzzers. Every function and
# object its library defines for itself (strong symbols: no inline or template
# copies, which the program may share) must be absent from the program as
# built, before the package strips it.
fake_lib=$build/libvormak_fake.a
program=$build/vormak
nm --defined-only "$fake_lib" 2>/dev/null | awk '$2 ~ /^[TDRB]$/ { print $3 }' |
  sort -u >"$scratch/fake-symbols"
nm --defined-only "$program" 2>/dev/null | awk '{ print $3 }' | sort -u >"$scratch/program-symbols"
check "the fake machine's library defines symbols to look for" [ -s "$scratch/fake-symbols" ]
check "the program as built keeps its symbols (RunLock among them)" \
  grep -q RunLock "$scratch/program-symbols"
comm -12 "$scratch/fake-symbols" "$scratch/program-symbols" >"$scratch/fake-in-program"
check "the program links no fake-machine code" [ ! -s "$scratch/fake-in-program" ]
sed 's/^/     /' "$scratch/fake-in-program" | head -n 10

# --- Control fields -----------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/^project(vormak VERSION \([0-9][0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
check "Package is vormak" [ "$(field Package)" = vormak ]
[ -n "$version" ] && [ "$(field Version)" = "$version" ]
result "Version is the project's ($version)"
check "Architecture is $arch" [ "$(field Architecture)" = "$arch" ]
for f in Maintainer Section Priority Description; do
  check "$f is set" [ -n "$(field "$f")" ]
done

depends=$(field Depends)
echo "     Depends: $depends"
# The package names of Depends, one a line, without versions or alternatives.
depends_names=$(printf '%s\n' "$depends" | tr ',|' '\n\n' |
  sed 's/(.*//; s/:.*//; s/[[:space:]]//g' | sed '/^$/d')
depends_on() { printf '%s\n' "$depends_names" | grep -qx "$1"; }

# --- Contents -----------------------------------------------------------------
dpkg-deb -c "$deb" >"$scratch/contents" || die "dpkg-deb -c"
# "mode owner path" for each entry, symlink targets left out.
awk '{ print $1, $2, $6 }' "$scratch/contents" >"$scratch/entries"
entry_mode() { awk -v p="./$1" '$3 == p { print $1 }' "$scratch/entries"; }

man_pages=""
for page in man1/vormak.1 man8/vormak-shell.8; do
  path=usr/share/man/$page.gz
  [ -n "$(entry_mode "$path")" ] || path=usr/share/man/$page
  man_pages="$man_pages $path"
done
for path in usr/bin/vormak usr/sbin/vormak-shell $man_pages usr/share/doc/vormak/README.md \
    usr/share/doc/vormak/docs/deploying.md usr/share/doc/vormak/copyright \
    usr/share/doc/vormak/changelog.gz usr/share/lintian/overrides/vormak \
    usr/share/doc/vormak/examples/idle.exe usr/share/doc/vormak/examples/NMS.DEF \
    usr/share/doc/vormak/examples/gate.conf usr/share/doc/vormak/examples/profile-snippet.sh; do
  check "contains /$path" [ -n "$(entry_mode "$path")" ]
done
check "/usr/bin/vormak is -rwx--x--x (run-only)" [ "$(entry_mode usr/bin/vormak)" = -rwx--x--x ]
check "/usr/sbin/vormak-shell is -rwxr-xr-x" [ "$(entry_mode usr/sbin/vormak-shell)" = -rwxr-xr-x ]
check "nothing is installed under /etc (the gate is not added to /etc/shells)" \
  [ -z "$(awk '$3 ~ /^\.\/etc\//' "$scratch/entries")" ]
check "examples/idle.exe is -rwxr-xr-x" \
  [ "$(entry_mode usr/share/doc/vormak/examples/idle.exe)" = -rwxr-xr-x ]
check "every entry is owned by root/root" \
  [ -z "$(awk '$2 != "root/root"' "$scratch/entries")" ]
check "nothing is writable by group or others" \
  [ -z "$(awk 'substr($1, 1, 1) != "l" && (substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w")' "$scratch/entries")" ]
check "everything lies under /usr and nothing under /usr/local" \
  [ -z "$(awk '$3 != "./" && ($3 !~ /^\.\/usr\// || $3 ~ /^\.\/usr\/local\//)' "$scratch/entries")" ]

# --- The unpacked files ---------------------------------------------------------
root=$scratch/root
dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x"
bin=$root/usr/bin/vormak
examples=$root/usr/share/doc/vormak/examples

# Each shared library the program needs, its path on this machine and the
# package that carries it: Depends must name that package.
needed=$(readelf -d "$bin" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
check "the program is a dynamically linked executable" [ -n "$needed" ]
ldd "$bin" >"$scratch/ldd" 2>&1
check "every library of the program is found (ldd)" [ -z "$(grep 'not found' "$scratch/ldd")" ]
owner_package() {
  for p in "$1" "$(readlink -f "$1")" "${1#/usr}" "/usr$1"; do
    found=$(dpkg -S "$p" 2>/dev/null | head -n 1 | sed 's/[:,].*//')
    [ -n "$found" ] && { echo "$found"; return; }
  done
}
for so in $needed; do
  # ldd names the dynamic loader by its path alone, with no "=>"; the C++
  # runtime linked into the lock calls into it to find its unwind tables.
  path=$(awk -v so="$so" '
    $1 == so && $2 == "=>" { print $3; exit }
    substr($1, length($1) - length(so)) == "/" so { print $1; exit }' "$scratch/ldd")
  package=$( [ -n "$path" ] && owner_package "$path")
  if [ -z "$package" ]; then
    fail "Depends covers $so: no installed package carries it"
  else
    check "Depends names $package (for $so)" depends_on "$package"
  fi
done
# The terminal is driven through ncurses' terminfo library, libtinfo: a
# program without it is not the lock.
check "Depends names libtinfo6" depends_on libtinfo6
# ALSA is loaded only once its speaker is chosen: recommended, not needed.
check "Recommends names libasound2 (loaded when the ALSA speaker is chosen)" \
  sh -c 'dpkg-deb -f "$1" Recommends | grep -qw libasound2' - "$deb"

# The gate runs no dynamic loader, so LD_PRELOAD and LD_LIBRARY_PATH cannot
# reach it; its settings path is fixed in it.
gate=$root/usr/sbin/vormak-shell
check "the gate has no program interpreter (static)" \
  sh -c '! readelf -l "$1" 2>/dev/null | grep -q INTERP && readelf -h "$1" >/dev/null 2>&1' - "$gate"
check "the gate needs no shared library" [ -z "$(readelf -d "$gate" 2>/dev/null | grep NEEDED)" ]
check "the gate reads /etc/vormak/gate.conf" grep -aq /etc/vormak/gate.conf "$gate"

if command -v groff >/dev/null 2>&1; then
  for man_page in $man_pages; do
    name=$(basename "$man_page" .gz)
    case $man_page in
      *.gz) gzip -dc "$root/$man_page" >"$scratch/$name" ;;
      *) cp "$root/$man_page" "$scratch/$name" ;;
    esac
    for device in utf8 ascii; do
      groff -man -T$device -ww -z "$scratch/$name" >"$scratch/groff.log" 2>&1 &&
        [ ! -s "$scratch/groff.log" ]
      result "the manual page $name renders without warnings (groff -T$device -ww)"
      sed 's/^/     /' "$scratch/groff.log"
    done
  done
else
  skip "manual page rendering: groff is not installed"
fi

# The installed documents' links lead to installed files.
doc=$root/usr/share/doc/vormak
: >"$scratch/broken-links"
for md in $(cd "$doc" && find . -name '*.md'); do
  grep -o '](\([^)]*\))' "$doc/$md" | sed 's/^](//; s/)$//; s/#.*//' |
    while read -r link; do
      case $link in '' | *://* | mailto:*) continue ;; esac
      [ -e "$(dirname "$doc/$md")/$link" ] || echo "${md#./}: $link" >>"$scratch/broken-links"
    done
done
check "every link of the installed documents leads to an installed file" \
  [ ! -s "$scratch/broken-links" ]
sed 's/^/     /' "$scratch/broken-links"

# The licence and the changelog as Debian reads them.
check "copyright: machine-readable, MIT (Expat), the Vormak developers" \
  sh -c 'head -n 1 "$1" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" &&
    grep -qx "License: Expat" "$1" && grep -q "^Copyright: .*the Vormak developers" "$1"' - \
  "$doc/copyright"
gzip -dc "$doc/changelog.gz" >"$scratch/changelog" 2>/dev/null &&
  [ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>/dev/null)" = "$version" ]
result "changelog.gz: a Debian changelog whose newest entry is $version"

if command -v lintian >/dev/null 2>&1; then
  # Errors and warnings fail; an override counts only with its reason, the
  # comment lintian shows above it.
  check "lintian reports no error and no warning" \
    sh -c 'lintian --fail-on error,warning "$1" >/dev/null 2>&1' - "$deb"
  lintian --fail-on none --show-overrides "$deb" >"$scratch/lintian.log" 2>/dev/null
  check "lintian: every override has its reason" \
    awk '/^O: / && previous !~ /^N: / { bad = 1 } { previous = $0 } END { exit bad }' \
    "$scratch/lintian.log"
  sed 's/^/     /' "$scratch/lintian.log"
else
  fail "lintian is not installed (scripts/setup.sh test installs it)"
fi

# The lock reads a file whose lines end in LF alone as one single line.
nms=$examples/NMS.DEF
check "examples/NMS.DEF: every line ends in CR LF" \
  awk 'BEGIN { bad = 1 } { bad = 0 } !/\r$/ { bad = 1; exit } END { exit bad }' "$nms"
check "examples/NMS.DEF: site line, log switch 1, GUEST;1234" \
  [ "$(tr -d '\r' <"$nms" | sed -n '2p;3p' | tr '\n' ' ')" = "1 GUEST;1234 " ]

# --- The profile snippet: only exit code 0 leads on ----------------------------
# A stand-in for the lock records what it was started with and ends with the
# code it is given; the snippet is read by a shell that says whether it got
# past it.
mkdir -p "$scratch/gate/folder"
cat >"$scratch/gate/lock" <<'EOF'
#!/bin/sh
{ pwd; echo "COMSPEC=${COMSPEC-unset}"; echo "VORMAK_PASS_MS=${VORMAK_PASS_MS-unset}"; } \
  >"$GATE_RECORD"
exit "$GATE_CODE"
EOF
chmod +x "$scratch/gate/lock"
gate() {  # shell, lock program, folder, exit code -> "passed" or "stopped"
  sed -e "s|^vormak_dir=.*|vormak_dir='$3'|" -e "s|^vormak_bin=.*|vormak_bin='$2'|" \
    "$examples/profile-snippet.sh" >"$scratch/gate/snippet"
  (cd "$scratch" && GATE_CODE=$4 GATE_RECORD="$scratch/gate/record" COMSPEC=/bin/evil \
    VORMAK_PASS_MS=0 "$1" -c '. ./gate/snippet; [ "$(pwd)" = "$0" ] && echo passed' \
    "$scratch" </dev/null 2>/dev/null) | grep -qx passed && echo passed || echo stopped
}
shells="sh"
command -v bash >/dev/null 2>&1 && shells="sh bash"
for shell in $shells; do
  while IFS='|' read -r what program folder code expected; do
    rm -f "$scratch/gate/record"
    got=$(gate "$shell" "$program" "$folder" "$code")
    check "profile snippet ($shell): $what -> $expected" [ "$got" = "$expected" ]
  done <<EOF
a grant, exit code 0|$scratch/gate/lock|$scratch/gate/folder|0|passed
a refusal, exit code 1|$scratch/gate/lock|$scratch/gate/folder|1|stopped
a fault, exit code 255|$scratch/gate/lock|$scratch/gate/folder|255|stopped
no lock program|$scratch/gate/none|$scratch/gate/folder|0|stopped
no folder|$scratch/gate/lock|$scratch/gate/none|0|stopped
EOF
done
rm -f "$scratch/gate/record"
gate sh "$scratch/gate/lock" "$scratch/gate/folder" 0 >/dev/null
check "profile snippet: the lock runs in the folder, COMSPEC unset, 20 ms a pass" \
  [ "$(tr '\n' ' ' 2>/dev/null <"$scratch/gate/record")" = \
    "$scratch/gate/folder COMSPEC=unset VORMAK_PASS_MS=20 " ]

# --- The unpacked lock, its input and output redirected ------------------------
run_lock() {  # folder, keys -> exit code; nothing may wait for a terminal
  (cd "$1" && printf '%s' "$2" | VORMAK_SOUND=off VORMAK_PASS_MS=0 \
    timeout -k 5 30 "$bin" >"$1.output" 2>&1)
  echo $?
}
if command -v timeout >/dev/null 2>&1; then
  # No idle.exe: should the input be slow, the idle limit only shows a notice.
  mkdir -p "$scratch/run/empty" "$scratch/run/list" "$scratch/run/wrong"
  cp "$nms" "$scratch/run/list/"
  cp "$nms" "$scratch/run/wrong/"
  check "the lock without NMS.DEF ends with exit code 1" \
    [ "$(run_lock "$scratch/run/empty" GUEST1234)" = 1 ]
  check "the lock given GUEST and a wrong code ends with exit code 1 at the end of input" \
    [ "$(run_lock "$scratch/run/wrong" GUEST9999)" = 1 ]
  check "the lock given GUEST and 1234 grants: exit code 0" \
    [ "$(run_lock "$scratch/run/list" GUEST1234)" = 0 ]
  check "the grant is logged: one line in system.use" \
    [ "$(grep -c 'Access granted to GUEST at' "$scratch/run/list/system.use" 2>/dev/null)" = 1 ]
else
  skip "running the unpacked lock: timeout is not installed"
fi

# --- dpkg -i and dpkg -r into a scratch dpkg root --------------------------------
# Its database is empty, so the dependencies are not there to be found.
droot=$scratch/dpkg-root
mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates" \
  "$droot/var/lib/dpkg/triggers"
: >"$droot/var/lib/dpkg/status"
: >"$droot/var/lib/dpkg/available"
# The maintainer scripts run outside the scratch root, told of it by
# DPKG_ROOT: they leave another root's group and modes to its administrator.
sdpkg() { dpkg --root="$droot" --force-not-root --force-depends --force-script-chrootless "$@"; }
status_of() { dpkg-query --root="$droot" -W -f='${Status}' vormak 2>/dev/null; }
sdpkg -i "$deb" >"$scratch/dpkg-i.log" 2>&1
result "dpkg -i into a scratch root"
check "  installed: status 'install ok installed'" [ "$(status_of)" = "install ok installed" ]
check "  installed: /usr/bin/vormak is executable" [ -x "$droot/usr/bin/vormak" ]
check "  installed: /usr/sbin/vormak-shell is executable" [ -x "$droot/usr/sbin/vormak-shell" ]
sdpkg -r vormak >"$scratch/dpkg-r.log" 2>&1
result "dpkg -r from the scratch root"
check "  removed: no longer installed" [ "$(status_of)" != "install ok installed" ]
check "  removed: nothing left behind" [ -z "$(find "$droot" -path "$droot/var" -prune -o ! -path "$droot" -print)" ]

# --- Logins through the installed gate -------------------------------------------
# A throwaway account, group and folder set up as docs/deploying.md says,
# the settings at the gate's fixed path; each login runs on a
# pseudo-terminal (script) with its keys typed after pauses, and what the
# terminal showed is read back. Nothing of it stays behind.
gate_account=vormakpkg
gate_dir=/var/lib/vormak-package-check
# keys typed once the lock is up, then a line for a shell; su's arguments follow.
gate_login() {
  keys=$1
  shift
  { sleep 3; printf '%s' "$keys"; sleep 4; printf 'echo shell-$((6*7))-reached\n'
    sleep 2; printf 'exit\n'; sleep 1; } |
    timeout -k 5 20 script -qefc "su -l $*" /dev/null 2>&1 | tr -d '\r'
}
check_gate_logins() {
  for tool in script su useradd userdel timeout; do
    if ! command -v $tool >/dev/null 2>&1; then
      skip "logins through the gate: $tool is not installed"
      return
    fi
  done
  if id "$gate_account" >/dev/null 2>&1 || [ -e /etc/vormak/gate.conf ] || [ -e "$gate_dir" ]; then
    skip "logins through the gate: $gate_account, /etc/vormak/gate.conf or $gate_dir exists already"
    return
  fi
  made_etc=""
  [ -d /etc/vormak ] || made_etc=1
  useradd -M -U -d "$gate_dir/home" -s /usr/sbin/vormak-shell "$gate_account" &&
    install -d -m 0755 -o root -g root "$gate_dir" &&
    install -d -m 0755 -o "$gate_account" -g "$gate_account" "$gate_dir/home" &&
    install -d -m 0751 -o root -g vormak-lock "$gate_dir/lock" &&
    install -m 0640 -o root -g vormak-lock "$nms" "$gate_dir/lock/NMS.DEF" &&
    install -m 0660 -o root -g vormak-lock /dev/null "$gate_dir/lock/system.use" &&
    install -d -m 0770 -o root -g vormak-lock "$gate_dir/budget" &&
    install -m 0660 -o root -g vormak-lock /dev/null "$gate_dir/journal.log" &&
    install -d -m 0755 /etc/vormak &&
    printf 'folder = %s\nshell = /bin/sh\ngroup = %s\npass_ms = 20\nsound = off\nbudget = %s\njournal = %s\n' \
      "$gate_dir/lock" "$gate_account" "$gate_dir/budget" "$gate_dir/journal.log" \
      >"$scratch/gate.conf" &&
    install -m 0644 "$scratch/gate.conf" /etc/vormak/gate.conf
  result "gate: a throwaway account $gate_account with the gate as its login shell"

  # The guide's checks of its own steps, on the installed package.
  /usr/bin/vormak --check --gate=account="$gate_account" "$gate_dir/lock" >"$scratch/check.log" 2>&1
  code=$?
  [ "$code" -eq 0 ] || [ "$code" -eq 3 ]
  result "gate: vormak --check --gate=account=$gate_account finds no error in the folder" ||
    sed 's/^/     /' "$scratch/check.log"
  out=$(/usr/sbin/vormak-shell --check-settings 2>&1)
  printf '%s\n' "$out" | grep -q "^$gate_account (the global keys): folder $gate_dir/lock"
  result "gate: vormak-shell --check-settings names the account and its folder" ||
    printf '%s\n' "$out" | sed 's/^/     /'

  out=$(gate_login GUEST1234 "$gate_account")
  printf '%s\n' "$out" | grep -q 'Demo' &&
    printf '%s\n' "$out" | grep -q 'shell-42-reached'
  result "gate: GUEST and 1234 lead to the shell" ||
    printf '%s\n' "$out" | tail -n 5 | sed 's/^/     /'
  check "gate: the grant is logged in system.use" \
    grep -q 'Access granted to GUEST' "$gate_dir/lock/system.use"
  check "gate: the grant is in the journal file" \
    grep -q "notice: granted to $gate_account" "$gate_dir/journal.log"

  out=$(gate_login GUEST9999 "$gate_account")
  printf '%s\n' "$out" | grep -q 'Demo' &&
    ! printf '%s\n' "$out" | grep -q 'shell-42-reached'
  result "gate: GUEST and a wrong code lead to no shell"

  out=$(gate_login "" "$gate_account" -c "'echo shell-\$((6*7))-reached'")
  printf '%s\n' "$out" | grep -q 'refused: the command' &&
    ! printf '%s\n' "$out" | grep -q 'shell-42-reached'
  result "gate: su -l -c COMMAND is refused and runs nothing"

  chmod 0666 "$gate_dir/lock/NMS.DEF"
  out=$(gate_login GUEST1234 "$gate_account")
  printf '%s\n' "$out" | tr -d '\n' | grep -q "NMS.DEF' is writable by the account" &&
    ! printf '%s\n' "$out" | grep -q 'shell-42-reached'
  result "gate: an NMS.DEF the account can write is refused"

  userdel "$gate_account" >/dev/null 2>&1
  rm -rf "$gate_dir" /etc/vormak/gate.conf
  [ -n "$made_etc" ] && rmdir /etc/vormak 2>/dev/null
  check "gate: the account, its folder and the settings are gone" \
    sh -c '! id "$1" >/dev/null 2>&1 && [ ! -e "$2" ] && [ ! -e /etc/vormak/gate.conf ]' - \
    "$gate_account" "$gate_dir"
}

# --- A real dpkg -i and dpkg -r, on a throwaway machine only ---------------------
if [ "$(id -u)" -ne 0 ]; then
  skip "dpkg -i on this system: not root"
elif [ -z "${CI:-}" ] && [ "${VORMAK_PACKAGE_SYSTEM_INSTALL:-}" != 1 ]; then
  skip "dpkg -i on this system: neither CI nor VORMAK_PACKAGE_SYSTEM_INSTALL=1 is set"
elif dpkg-query -W -f='${Status}' vormak 2>/dev/null | grep -q 'ok installed'; then
  skip "dpkg -i on this system: vormak is installed already and stays as it is"
else
  dpkg -i "$deb" >"$scratch/system-i.log" 2>&1
  result "dpkg -i on this system" ||
    sed 's/^/     /' "$scratch/system-i.log"
  check "  installed: status 'install ok installed'" \
    [ "$(dpkg-query -W -f='${Status}' vormak 2>/dev/null)" = "install ok installed" ]
  check "  installed: /usr/bin/vormak is executable" [ -x /usr/bin/vormak ]
  check "  installed: /usr/sbin/vormak-shell is executable" [ -x /usr/sbin/vormak-shell ]
  installed_checks() {  # what the postinst makes, after an install or a reinstall
    check "  $1: the group vormak-lock, with no member" \
      sh -c '[ -n "$(getent group vormak-lock)" ] && [ -z "$(getent group vormak-lock | cut -d: -f4)" ]'
    check "  $1: the gate is root:vormak-lock 2755 (a statoverride)" \
      sh -c '[ "$(stat -c "%a %U %G" /usr/sbin/vormak-shell)" = "2755 root vormak-lock" ] &&
        dpkg-statoverride --list /usr/sbin/vormak-shell >/dev/null'
    check "  $1: the lock is run-only, 0711" [ "$(stat -c %a /usr/bin/vormak)" = 711 ]
    check "  $1: the records folder is root:vormak-lock 0770" \
      [ "$(stat -c "%a %U %G" /var/lib/vormak-budget)" = "770 root vormak-lock" ]
    check "  $1: the gate is in /etc/shells, once" \
      [ "$(grep -cx /usr/sbin/vormak-shell /etc/shells)" = 1 ]
  }
  installed_checks installed
  check_gate_logins
  dpkg -i "$deb" >"$scratch/system-re.log" 2>&1
  result "dpkg -i again (a reinstall or upgrade) on this system" ||
    sed 's/^/     /' "$scratch/system-re.log"
  installed_checks reinstalled
  # An account still behind the gate is named when the gate goes.
  useradd -M -s /usr/sbin/vormak-shell vormakleft >/dev/null 2>&1
  dpkg -r vormak >"$scratch/system-r.log" 2>&1
  result "dpkg -r on this system"
  check "  removed: the warning names the account still behind the gate" \
    grep -q 'log in once it is removed: vormakleft' "$scratch/system-r.log"
  userdel vormakleft >/dev/null 2>&1
  check "  removed: no longer installed" \
    [ "$(dpkg-query -W -f='${Status}' vormak 2>/dev/null)" != "install ok installed" ]
  check "  removed: /usr/bin/vormak is gone" [ ! -e /usr/bin/vormak ]
  check "  removed: /usr/sbin/vormak-shell is gone" [ ! -e /usr/sbin/vormak-shell ]
  check "  removed: the gate is out of /etc/shells" sh -c '! grep -q vormak-shell /etc/shells'
  dpkg --purge vormak >"$scratch/system-p.log" 2>&1
  result "dpkg --purge on this system"
  check "  purged: no statoverride, no records folder" \
    sh -c '! dpkg-statoverride --list /usr/sbin/vormak-shell >/dev/null && [ ! -e /var/lib/vormak-budget ]'
  # The package keeps its group on purge, as Debian's packages do; this
  # throwaway machine takes it away.
  check "  purged: the group vormak-lock is kept" getent group vormak-lock
  groupdel vormak-lock
fi

echo "$checks checks, $failures failed"
[ "$failures" -eq 0 ]
