#!/bin/sh
# Times one Save and one Load of 10,000 list entries (5,160,000 bytes) beside
# dd writing the same number of 516-byte blocks with an fsync and reading
# them back. Target: the list takes at most twice as long as dd.
# Usage: run-list-vs-dd.sh BUILD_DIR
set -eu
build=${1:?usage: $0 BUILD_DIR}
bench="$build/bench/core/core_bench"
[ -x "$bench" ] || { echo "no $bench: build the core_bench target first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vellumo-list-vs-dd.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

now_ns() { date +%s%N; }

list_ms=$("$bench" --save-load-ms "$work")

start=$(now_ns)
dd if=/dev/zero of="$work/dd.bin" bs=516 count=10000 conv=fsync status=none
dd if="$work/dd.bin" of=/dev/null bs=516 status=none
end=$(now_ns)
dd_ms=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e6 }')

awk -v l="$list_ms" -v d="$dd_ms" 'BEGIN {
    r = (d > 0) ? l / d : 0
    printf "list save+load: %s ms\n", l
    printf "dd write+read:  %s ms\n", d
    printf "ratio list/dd:  %.2f (target <= 2.00) %s\n", r, (r <= 2.0) ? "ok" : "OVER"
}'
