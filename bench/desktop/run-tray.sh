#!/usr/bin/env bash
# The tray program with 10,000 stored messages, on a private X display with
# trayer as its notification area:
#   start to tray icon shown (target 300 ms), tray click to menu shown
#   (target 50 ms), opening a page submenu (target 20 ms), and the idle
#   program's wake-ups (none besides its two timers) and resident memory.
#   bench/desktop/run-tray.sh [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${VELLUMO_BUILD_DIR:-$top/build}
runs=${1:-5}
ninja -C "$build" vellumo tray_bench tray_start >/dev/null

state=$(mktemp -d /tmp/vellumo-bench-tray-XXXXXX)
trap 'find "$state" -name "*.pid" -exec sh -c "kill \$(cat {}) 2>/dev/null" \; ; rm -rf "$state"' EXIT
export "$("$top/scripts/services/xdisplay" "$state/x")"
export DISPLAY=$VELLUMO_TEST_DISPLAY
unset QT_QPA_PLATFORM
export XDG_CONFIG_HOME=$state/config XDG_DATA_HOME=$state/data XDG_CACHE_HOME=$state/cache
export XDG_RUNTIME_DIR=$state/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$build/app/vellumo" --set FaxList="$state/messages" >/dev/null
"$build/bench/desktop/tray_start" fill "$state/messages" 10000

echo "== start to tray icon, 10,000 messages (target 300 ms)"
for i in $(seq "$runs"); do
  idle=0
  [ "$i" -eq "$runs" ] && idle=30
  "$build/bench/desktop/tray_start" run "$build/app/vellumo" "$idle" | sed "s/^/run $i: /"
done
echo "== menu, 10,000 messages (targets: click to menu 50 ms, page submenu 20 ms)"
"$build/bench/desktop/tray_bench" --benchmark_format=console 2>/dev/null | grep -E '^BM_'
