#!/usr/bin/env bash
# Checks the Debian package as a new user meets it.
#
#   tools/package-check.sh [--deb FILE | --build-dir DIR] [--extract | --base DIR] [--mirror URL]
#
# The package: FILE, or one made with cpack from the configured build folder
# DIR, or else one built from a clean tree by `./varkul.sh package`.
#
# Full check (the default; needs root and a Debian 12 mirror for the
# dependencies): a clean Debian 12 root made with debootstrap (or a copy of
# the clean root DIR given with --base), the package installed into it with
# apt, the commands run in it as root and as new users.
#
# --extract: a lighter check for the test suite, no root or network needed:
# the package unpacked with dpkg-deb -x into a temporary root, its
# varkul-cli run with a separate HOME for each "user" (root simulated by its
# HOME); the package's files, read-only as in /usr, are compared with the
# package's md5sums afterwards.
#
# Both check the same things: the help manual and the manual pages are
# there; the window, members import, backup, send and receive each make the data
# folder of a user who never started the program; root and a normal user
# keep separate data; the package's files are untouched after root ran the
# program. Exit status 0 when every check held, 1 otherwise, 2 on a usage
# error or when the check could not be set up.
set -euo pipefail

usage() { sed -n '3,4p' "$0" | sed 's/^# *//' >&2; exit 2; }

HERE=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
DEB= BUILD_DIR= MODE=full BASE= MIRROR=${VARKUL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
while [ $# -gt 0 ]; do
  case "$1" in
    --deb) DEB=$(readlink -f "$2"); shift 2 ;;
    --build-dir) BUILD_DIR=$(readlink -f "$2"); shift 2 ;;
    --extract) MODE=extract; shift ;;
    --base) BASE=$(readlink -f "$2"); shift 2 ;;
    --mirror) MIRROR=$2; shift 2 ;;
    *) usage ;;
  esac
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/varkul-package-check.XXXXXX")
chmod 755 "$WORK"
ROOT=$WORK/root
cleanup() {
  local m p
  # Whatever this check started in its root and left running ends first.
  if [ "$MODE" = full ]; then
    for p in /proc/[0-9]*; do
      if [ "$(readlink "$p/root" 2>/dev/null)" = "$ROOT" ]; then kill -KILL "${p#/proc/}" 2>/dev/null || true; fi
    done
  fi
  for m in "$ROOT/dev" "$ROOT/proc"; do
    if mountpoint -q "$m" 2>/dev/null; then
      umount "$m" 2>/dev/null || umount -l "$m"
    fi
  done
  # Never remove through a mount (the bound /dev is the machine's own).
  if grep -qF " $WORK/" /proc/mounts; then
    echo "package-check: $WORK still holds mounts; left in place" >&2
    return
  fi
  chmod -R u+w "$WORK" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# --- the package ------------------------------------------------------------
if [ -z "$DEB" ]; then
  if [ -n "$BUILD_DIR" ]; then
    cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/deb" >"$WORK/cpack.log" 2>&1 \
      || { cat "$WORK/cpack.log" >&2; echo "package-check: cpack failed" >&2; exit 2; }
    DEB=$(ls "$WORK"/deb/*.deb)
  else
    VARKUL_PACKAGE_DIR="$WORK/package" "$HERE/varkul.sh" package >/dev/null
    DEB=$(ls "$WORK"/package/*.deb)
  fi
fi
[ -f "$DEB" ] || { echo "package-check: no package $DEB" >&2; exit 2; }
echo "package-check: $(basename "$DEB") ($MODE)"

FAILED=0
ok()   { echo "  ok    $*"; }
fail() { echo "  FAIL  $*"; FAILED=1; }
not() { ! "$@"; }
quietly() { "$@" >/dev/null 2>&1; }
check() {  # check "what" command...
  local what=$1; shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

# --- the root and how a user runs a command in it ----------------------------
# as USER CMD...: runs CMD as USER (root, or a user made by new_user) with
# that user's HOME, in the package's root. host PATH: a path the program sees,
# seen from here; pkg PATH: a file of the package, seen from here.
if [ "$MODE" = extract ]; then
  mkdir -p "$ROOT"
  dpkg-deb -x "$DEB" "$ROOT"
  dpkg-deb -e "$DEB" "$WORK/control"
  # As under /usr: the program folder belongs to no user of the program.
  chmod -R a-w "$ROOT/usr"
  BIN=$ROOT/usr/bin
  SHARED=$WORK
  HOMES=$WORK/homes
  mkdir -p "$HOMES"
  RUNNER=()
  if [ "$(id -u)" -eq 0 ]; then
    # Root may write anything; the users here are one unprivileged account.
    RUNNER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  host() { printf '%s' "$1"; }
  pkg() { printf '%s%s' "$ROOT" "$1"; }
  home_of() { if [ "$1" = root ]; then printf '%s/root' "$HOMES"; else printf '%s/%s' "$HOMES" "$1"; fi; }
  new_user() {
    mkdir -p "$(home_of "$1")"
    [ ${#RUNNER[@]} -eq 0 ] || chown 65534:65534 "$(home_of "$1")"
  }
  as() {
    local user=$1; shift
    "${RUNNER[@]}" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$(home_of "$user")" "$@"
  }
  new_user root
  package_files_unchanged() { (cd "$ROOT" && md5sum --check --quiet "$WORK/control/md5sums"); }
else
  [ "$(id -u)" -eq 0 ] || { echo "package-check: the full check needs root (or use --extract)" >&2; exit 2; }
  if [ -n "$BASE" ]; then
    cp -a "$BASE" "$ROOT"
  else
    command -v debootstrap >/dev/null || { echo "package-check: debootstrap is not installed" >&2; exit 2; }
    debootstrap --variant=minbase bookworm "$ROOT" "$MIRROR" >"$WORK/debootstrap.log" 2>&1 \
      || { tail -20 "$WORK/debootstrap.log" >&2; echo "package-check: debootstrap failed" >&2; exit 2; }
  fi
  mount -t proc proc "$ROOT/proc"
  mount --bind /dev "$ROOT/dev"
  cp /etc/resolv.conf "$ROOT/etc/resolv.conf" 2>/dev/null || true
  echo "deb $MIRROR bookworm main" >"$ROOT/etc/apt/sources.list"
  cp "$DEB" "$ROOT/tmp/varkul.deb"
  if ! chroot "$ROOT" sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./tmp/varkul.deb' \
      >"$WORK/install.log" 2>&1; then
    tail -30 "$WORK/install.log" >&2
    echo "package-check: the package did not install into the clean root" >&2
    exit 1
  fi
  ok "installed into a clean Debian 12 root with its dependencies"
  BIN=/usr/bin
  SHARED=/tmp
  host() { printf '%s%s' "$ROOT" "$1"; }
  pkg() { host "$1"; }
  home_of() { if [ "$1" = root ]; then printf /root; else printf '/home/%s' "$1"; fi; }
  new_user() { [ "$1" = root ] || chroot "$ROOT" useradd -m -s /bin/sh "$1"; }
  as() {
    local user=$1; shift
    chroot "$ROOT" setpriv --reuid="$user" --regid="$user" --init-groups \
      env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$(home_of "$user")" "$@"
  }
  package_files_unchanged() { chroot "$ROOT" dpkg --verify varkul; }
fi

data_of() { printf '%s/.local/share/varkul' "$(host "$(home_of "$1")")"; }
# The user's groups database holds the group: varkul-cli exports its members.
holds_group() { as "$1" "$BIN/varkul-cli" members export "$2" "$(home_of "$1")/$2.csv" >/dev/null 2>&1; }
has_data_folder() { [ -f "$(data_of "$1")/varks.dll" ] && [ -f "$(data_of "$1")/sere.dll" ]; }

CSV=$SHARED/members.csv
printf 'name,family,number\nعلی,رضایی,09121234567\nمریم,احمدی,09351234567\n' >"$(host "$CSV")"
chmod 644 "$(host "$CSV")"
NO_MODEM="/nonexistent/ttyVARKUL, 9600"
listing() { find "$(pkg /usr/lib/varkul)" | sort; }
BEFORE=$(listing)

# --- the files of the package --------------------------------------------------
if [ "$MODE" = full ]; then
  if command -v lintian >/dev/null; then
    check "lintian reports no errors" quietly lintian --fail-on error "$DEB"
  else
    echo "  (lintian is not installed: not run)"
  fi
fi
check "help manual in /usr/lib/varkul/help" test -s "$(pkg /usr/lib/varkul/help/index.html)"
check "manual pages varkul.1 and varkul-cli.1" \
  test -s "$(pkg /usr/share/man/man1/varkul.1.gz)" -a -s "$(pkg /usr/share/man/man1/varkul-cli.1.gz)"
check "copyright and changelog" \
  test -s "$(pkg /usr/share/doc/varkul/copyright)" -a -s "$(pkg /usr/share/doc/varkul/changelog.Debian.gz)"
check "varkul-cli runs" quietly as root "$BIN/varkul-cli" date
check "user units of the scheduled sends in /usr/lib/systemd/user" \
  grep -qx 'ExecStart=/usr/bin/varkul-cli schedule run-due' "$(pkg /usr/lib/systemd/user/varkul-schedule.service)"
check "their timer runs every minute and catches up" \
  grep -qx 'Persistent=true' "$(pkg /usr/lib/systemd/user/varkul-schedule.timer)"

# The window for a few seconds, offscreen, then SIGTERM.
window_briefly() {
  as "$1" env QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
    timeout -k 3 6 "$BIN/varkul" >/dev/null 2>&1 || true
}

# --- the window or any command first: the data folder is made -------------------------------
for cmd in window import backup send receive; do
  user=first$cmd
  new_user "$user"
  home=$(home_of "$user")
  case $cmd in
    window)  window_briefly "$user" ;;
    import)  as "$user" "$BIN/varkul-cli" members import Friends "$CSV" --create >/dev/null 2>&1 ;;
    backup)  as "$user" "$BIN/varkul-cli" backup "$home" >/dev/null 2>&1 ;;
    send)    as "$user" "$BIN/varkul-cli" send --port "$NO_MODEM" --number 09121234567 salam >/dev/null 2>&1 ;;
    receive) as "$user" "$BIN/varkul-cli" receive --port "$NO_MODEM" --for 1 >/dev/null 2>&1 ;;
  esac || true  # send and receive find no modem; the data folder is made before that
  label="varkul-cli $cmd"
  [ "$cmd" != window ] || label="the window"
  check "$label as a new user makes ~/.local/share/varkul" has_data_folder "$user"
done
check "the import stored its group" holds_group firstimport Friends
check "the backup was written" test -s "$(host "$(home_of firstbackup)")/Varkul Backup/varksBack.cfg"

# --- root and a normal user on the same machine ---------------------------------
new_user alice
as root "$BIN/varkul-cli" members import RootGroup "$CSV" --create >/dev/null
as alice "$BIN/varkul-cli" members import AliceGroup "$CSV" --create >/dev/null
check "root's data in root's own folder" holds_group root RootGroup
check "alice's data in alice's own folder" holds_group alice AliceGroup
check "alice does not see root's group" not holds_group alice RootGroup
check "root does not see alice's group" not holds_group root AliceGroup
check "root's data belongs to root only" test "$(stat -c %a "$(data_of root)/varks.dll")" = 600
as root "$BIN/varkul-cli" backup "$(home_of root)" >/dev/null
window_briefly root  # as `sudo varkul` does

# --- the package's own files ----------------------------------------------------
check "the package's files are unchanged after root ran the program" package_files_unchanged
check "nothing was written into /usr/lib/varkul" test "$(listing)" = "$BEFORE"

if [ $FAILED -ne 0 ]; then
  echo "package-check: FAILED"
  exit 1
fi
echo "package-check: all checks held"
