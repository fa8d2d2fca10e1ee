# Vormak at login: only a grant leads to a shell.
#
# Read by a login shell (sh, dash, bash, ksh), not run. Put it where the
# locked users cannot change it and where it is read before anything else,
# e.g.
#   install -m 0644 profile-snippet.sh /etc/profile.d/00-vormak.sh
# which gates every login through a Bourne-type shell, root's too (the
# deployment guide, /usr/share/doc/vormak/deploying.md, shows how to gate
# only some accounts). Set vormak_dir to the folder that holds NMS.DEF,
# idle.exe and system.use: the lock runs there, as the user who logs in.
# Both names are fixed here rather than taken from the environment, which
# belongs to whoever logs in.
#
# Every way of not getting a grant ends the login: a wrong folder, a missing
# lock, SIGTERM or SIGHUP, the terminal closed, an error report, or the end
# of redirected input -- anything but exit code 0.

vormak_dir=/var/lib/vormak
# The lock: the Debian package puts it in /usr/bin, cmake --install in
# /usr/local/bin unless given --prefix /usr. Empty: the first vormak on the
# PATH the login started with; or write its full path here.
vormak_bin=
if [ -z "$vormak_bin" ] && ! vormak_bin=$(command -v vormak); then
  echo "vormak not found on PATH: set vormak_bin in this file" >&2
  exit 1
fi

# Ctrl-C and Ctrl-\ would otherwise break off the reading of the profile and
# drop the user at a prompt, before the lock has started or just after it
# has refused; ignored here, the login shell cannot be interrupted past the
# lock. (The lock ignores them itself while it runs.)
trap '' INT QUIT TSTP

# The subshell keeps the login shell's own working directory. COMSPEC would
# choose the program the lock runs at its idle limit, and VORMAK_PASS_MS how
# fast it takes keys: neither may come from whoever logs in.
if ! (cd "$vormak_dir" && exec env -u COMSPEC VORMAK_PASS_MS=20 "$vormak_bin")
then
  exit 1
fi

trap - INT QUIT TSTP
unset vormak_dir vormak_bin
