#!/usr/bin/env bash
# install_test.sh MODE BUILD_DIR: installs the build into a temporary prefix
# and then, by MODE:
#   runs       the installed program runs from the prefix, moved elsewhere,
#              with LD_LIBRARY_PATH unset: --help; one --check-once against
#              the test peers; the dial-up module found in the private folder
#   validates  the desktop entry, the AppStream data and the manual page pass
#              their validators; the user service starts the installed program
set -euo pipefail
mode=$1 build=$2
work=$(mktemp -d /tmp/vellumo-install-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
need_service() {
  if [ -z "${!1:-}" ]; then
    [ "${VELLUMO_REQUIRE_SERVICES:-}" = 1 ] && fail "test services required but not set: $1"
    echo "skipped: test services not set: $1"
    exit 0
  fi
}

cmake --install "$build" --prefix "$work/usr" >/dev/null || fail "cmake --install failed"

case $mode in
validates)
  prefix=$work/usr
  for tool in desktop-file-validate appstreamcli man; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps installs it)"
  done
  out=$(desktop-file-validate "$prefix/share/applications/vellumo.desktop" 2>&1) ||
    fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  out=$(appstreamcli validate --no-net "$prefix/share/metainfo/org.vellumo.vellumo.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"
  out=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || fail "appstreamcli validate-tree: $out"
  out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$prefix/share/man/man1/vellumo.1.gz" 2>&1 >/dev/null) || fail "man: $out"
  [ -z "$out" ] || fail "man --warnings: $out"
  # Every option of --help is in the manual page.
  page=$(zcat "$prefix/share/man/man1/vellumo.1.gz")
  for option in $("$prefix/bin/vellumo" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    grep -qF -- "${option//-/\\-}" <<<"$page" || fail "the manual page does not name $option"
  done
  grep -qx "ExecStart=$prefix/bin/vellumo --headless" "$prefix/lib/systemd/user/vellumo.service" ||
    fail "the user service does not start the installed program: $(grep ExecStart "$prefix/lib/systemd/user/vellumo.service")"
  for size in 16 22 24 32 48 64 128 256; do
    [ -s "$prefix/share/icons/hicolor/${size}x${size}/apps/vellumo.png" ] || fail "no ${size}px icon"
  done
  [ -s "$prefix/share/icons/hicolor/scalable/apps/vellumo.svg" ] || fail "no scalable icon"
  echo "ok: the installed desktop files pass their validators"
  ;;

runs)
  need_service VELLUMO_TEST_POP3_PORT
  need_service VELLUMO_TEST_SMTP_PORT
  need_service VELLUMO_TEST_CUPS_DIR
  # The only search path is relative to the program.
  runpath=$(readelf -d "$work/usr/bin/vellumo" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  # shellcheck disable=SC2016 # the loader's own token, not the shell's
  [ "$runpath" = '$ORIGIN/../lib/vellumo' ] || fail "the program's RUNPATH is '$runpath'"
  for lib in libPrint.so libinternet.so libPanekit.so libdialup.so; do
    [ -f "$work/usr/lib/vellumo/$lib" ] || fail "$lib is not in lib/vellumo"
    # Nothing of the build folder's search paths is left in them.
    if readelf -d "$work/usr/lib/vellumo/$lib" | grep -qE '\((RPATH|RUNPATH)\)'; then
      fail "$lib keeps a search path: $(readelf -d "$work/usr/lib/vellumo/$lib" | grep -E 'RPATH|RUNPATH')"
    fi
  done
  # Moved after installing: nothing may lean on the install path either.
  mv "$work/usr" "$work/moved"
  prefix=$work/moved
  unset LD_LIBRARY_PATH
  home=$work/home
  mkdir -p "$home/config" "$home/data" "$home/runtime" "$home/messages" "$home/bin"
  chmod 700 "$home/runtime"
  export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/runtime
  vellumo=$prefix/bin/vellumo

  LD_DEBUG=libs "$vellumo" --help >"$work/help.out" 2>"$work/help.err" || fail "--help failed: $(tail -5 "$work/help.err")"
  grep -q '^Usage: vellumo' "$work/help.out" || fail "--help printed no usage"
  for lib in libPrint.so libinternet.so libPanekit.so; do
    grep -q "calling init: $prefix/bin/../lib/vellumo/$lib" "$work/help.err" ||
      fail "$lib was not loaded from the private folder"
  done

  # A stand-in for NetworkManager's nmcli with one mobile line, so that the
  # program asks the dial-up module and the module dials.
  cat >"$home/bin/nmcli" <<'NMCLI'
#!/bin/sh
dir=$(dirname "$0")
echo "$*" >>"$dir/nmcli.log"
case "$*" in
*"connection show --active"*)
  [ -e "$dir/up" ] && printf '%s\n' 'Mobile:u-mobile:gsm:ttyUSB0:activated'
  exit 0;;
*"connection show"*) printf '%s\n' 'Mobile:u-mobile:gsm'; exit 0;;
*"connection modify"*) exit 0;;
*"connection up"*) : >"$dir/up"; exit 0;;
*"connection down"*) rm -f "$dir/up"; exit 0;;
esac
exit 1
NMCLI
  chmod +x "$home/bin/nmcli"

  printf '%s\n' "$VELLUMO_TEST_POP3_PASS" | "$vellumo" --set POPServer=127.0.0.1 \
    "POPPort=$VELLUMO_TEST_POP3_PORT" "POPUserName=$VELLUMO_TEST_POP3_USER" POPPassword=- \
    SMTPServer=127.0.0.1 "SMTPPort=$VELLUMO_TEST_SMTP_PORT" "FaxList=$home/messages" RealName=Installed \
    RealEMailAddress=station@install.example UseDefaultPrinter=0 Printer=raw DeleteOffServer=0 \
    DIALUPDirectConnection=0 DIALUPPhonebookEntry=Mobile >/dev/null ||
    fail "--set failed"

  maildir=$VELLUMO_TEST_POP3_MAILDIR
  mkdir -p "$maildir/new" "$maildir/cur" "$maildir/tmp"
  find "$maildir/new" "$maildir/cur" -type f -delete
  id="installed-$$-$RANDOM@install.example"
  printf 'From: Ann <ann@install.example>\r\nTo: station@install.example\r\nSubject: From the installed program\r\nMessage-ID: <%s>\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\nPrinted by the installed program.\r\n' \
    "$id" >"$maildir/new/1765792800.installed.test"
  trap 'find "$maildir/new" "$maildir/cur" -type f -delete 2>/dev/null; rm -rf "$work"' EXIT

  status=0
  PATH="$home/bin:/usr/bin:/bin" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" \
    "$vellumo" --check-once >"$work/check.out" 2>"$work/check.err" || status=$?
  [ "$status" -eq 0 ] || fail "--check-once exited $status: $(tail -8 "$work/check.err")"
  grep -q '^vellumo: check done: 1 on the server, 1 taken in' "$work/check.err" ||
    fail "no outcome line for the message: $(tail -8 "$work/check.err")"
  grep -rlq "Printed by the installed program." "$home/messages" --include='*.txt' ||
    fail "the message was not stored in the message folder"
  # The dial-up module came from the private folder, and dialled.
  grep -hq "file=$prefix/lib/vellumo/libdialup.so " "$work"/ld.* ||
    fail "the dial-up module was not loaded from lib/vellumo: $(grep -h 'libdialup' "$work"/ld.* | head -3)"
  grep -q "connection up" "$home/bin/nmcli.log" || fail "the dial-up module did not dial: $(cat "$home/bin/nmcli.log")"
  echo "ok: the installed program ran from $prefix"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
