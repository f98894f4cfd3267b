#!/usr/bin/env bash
# package_test.sh SOURCE_DIR WORK_DIR: builds the Debian package with
# scripts/package (a build of its own, the program only) and checks what it
# holds, what it depends on, and that lintian finds no error in it.
set -euo pipefail
src=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work"
deb=$(VELLUMO_PACKAGE_BUILD_DIR="$work/build" "$src/scripts/package" "$work/out" | tail -n 1) ||
  fail "scripts/package failed"
[ -f "$deb" ] || fail "scripts/package named no package: $deb"

contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
for path in ./usr/bin/vellumo \
  ./usr/lib/vellumo/libPrint.so ./usr/lib/vellumo/libinternet.so ./usr/lib/vellumo/libPanekit.so \
  ./usr/lib/vellumo/libdialup.so ./usr/share/vellumo/help.htm \
  ./usr/share/applications/vellumo.desktop ./usr/share/metainfo/org.vellumo.vellumo.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/vellumo.svg ./usr/share/icons/hicolor/16x16/apps/vellumo.png \
  ./usr/share/icons/hicolor/256x256/apps/vellumo.png ./usr/share/man/man1/vellumo.1.gz \
  ./usr/lib/systemd/user/vellumo.service ./usr/share/doc/vellumo/copyright \
  ./usr/share/doc/vellumo/changelog.Debian.gz; do
  grep -qxF "$path" <<<"$contents" || fail "the package does not hold $path"
done
# Nothing of the build or the tests rides along.
if grep -E 'test|bench|\.a$|/include/' <<<"$contents"; then
  fail "the package holds files of the build or the tests"
fi

depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libqt6core6 libqt6widgets6 libgmime-3.0-0 libcups2 libssl3 libsodium23 fonts-liberation; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q libreoffice <<<"$(dpkg-deb --field "$deb" Recommends)" || fail "LibreOffice is not recommended"

mkdir -p "$work/root"
dpkg-deb --extract "$deb" "$work/root"
grep -qx 'ExecStart=/usr/bin/vellumo --headless' "$work/root/usr/lib/systemd/user/vellumo.service" ||
  fail "the user service does not start /usr/bin/vellumo"

command -v lintian >/dev/null || fail "lintian is not installed (scripts/deps installs it)"
tags=$(lintian --allow-root --fail-on none "$deb" 2>&1 || true)
printf '%s\n' "$tags"
if grep -q '^E: ' <<<"$tags"; then
  fail "lintian found errors"
fi
echo "ok: $(basename "$deb") holds the program and lintian finds no error"
