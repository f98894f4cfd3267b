#!/usr/bin/env bash
# One message with a 12-megapixel JPEG photo, a 2,000-line text attachment
# and a 20-page PDF: one whole "vellumo --check-once" printing it on the
# private cupsd's driver queue (cups-filters' PDF printer), beside "lp" of
# the same three files on that queue, where the print server converts the
# photo and the text itself. Both are timed until the queue has finished
# every job. Vellumo's peak memory is measured too.
# Targets: Vellumo at most 1.0 times lp; its peak memory at most 4 times the
# largest decoded file plus 100 MB.
# Usage: run-large-attachments.sh BUILD_DIR
#   env: RUNS (timed runs of each, default 3; the median counts),
#        KEEP_STATE (keep the temp folder with the logs)
# Installs python3-pil with apt-get when it is missing (bench-only).
# Exits 0 whatever the figures; 2 when something could not be set up.
set -euo pipefail
# shellcheck source=bench/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

runs=${RUNS:-3}
bench_name=run-large-attachments
if ! /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
  echo "$bench_name: installing python3-pil" >&2
  export DEBIAN_FRONTEND=noninteractive
  { apt-get install -y python3-pil || { apt-get update && apt-get install -y python3-pil; }; } \
    >/tmp/vellumo-bench-pil-install.log 2>&1 </dev/null ||
    setup_failed "cannot install python3-pil (see /tmp/vellumo-bench-pil-install.log)"
fi
bench_start "$bench_name" "${1:-}"
files="$state/files"
queue=pdfdriver

# Waits (bounded) until the queue has no job left.
wait_drained() {
  local limit=$((SECONDS + 600))
  while [ -n "$(lpstat -o "$queue" 2>/dev/null)" ]; do
    [ "$SECONDS" -lt "$limit" ] || setup_failed "the $queue queue did not drain"
    sleep 0.05
  done
}
# Runs a command and prints "SECONDS PEAK_KB" of it and all it waited for.
timed() {
  "$python" - "$@" <<'PY'
import resource, subprocess, sys, time
t0 = time.monotonic()
status = subprocess.call(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=open(sys.argv[1], "w"))
t1 = time.monotonic()
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print("%.3f %d %d" % (t1 - t0, peak, status))
PY
}

vellumo_configure 2 "$queue"
vel=()
exits=()
lp=()
peak=0
for i in $(seq 1 "$runs"); do
  rm -rf "$files"
  "$python" "$bench_dir/large-mail.py" "$maildir" "$files" "run$i" || setup_failed "cannot write the message"
  wait_drained
  t0=$EPOCHREALTIME
  read -r secs kb status < <(timed "$state/run$i.err" "$vellumo" --check-once)
  exits+=("$secs")
  [ "$status" -eq 0 ] || setup_failed "vellumo --check-once failed: $(tail -n 3 "$state/run$i.err")"
  grep -q "1 taken in" "$state/run$i.err" || setup_failed "vellumo took nothing in: $(tail -n 1 "$state/run$i.err")"
  wait_drained
  t1=$EPOCHREALTIME
  vel+=("$(elapsed "$t0" "$t1")")
  [ "$kb" -gt "$peak" ] && peak=$kb
  t0=$EPOCHREALTIME
  for f in photo.jpg log.txt report.pdf; do
    lp -d "$queue" "$files/$f" >/dev/null || setup_failed "lp failed"
  done
  wait_drained
  t1=$EPOCHREALTIME
  lp+=("$(elapsed "$t0" "$t1")")
done

largest=$(stat -c %s "$files/photo.jpg")
# The photo decoded: 4 bytes a pixel of 12 megapixels.
decoded=$((4000 * 3000 * 4))
limit_kb=$(((4 * decoded + 100 * 1024 * 1024) / 1024))
vel_s=$(median "${vel[@]}")
lp_s=$(median "${lp[@]}")
ratio=$(awk -v v="$vel_s" -v l="$lp_s" 'BEGIN { printf "%.2f", (l > 0) ? v / l : 0 }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.0) ? "target met" : "TARGET MISSED" }')
memory=$([ "$peak" -le "$limit_kb" ] && echo "target met" || echo "TARGET MISSED")
echo "one message with a 12-megapixel JPEG, a 2,000-line text and a 20-page PDF on the driver queue ($runs runs, medians, until drained)"
printf '  %-34s %8s   %s\n' "vellumo --check-once" "$vel_s" "(${vel[*]})"
printf '  %-34s %8s   %s\n' "  of it until vellumo exits" "$(median "${exits[@]}")" "(${exits[*]})"
printf '  %-34s %8s   %s\n' "lp of the three files" "$lp_s" "(${lp[*]})"
printf '  %-34s %8s   (target <= 1.00) %s\n' "ratio vellumo / lp" "$ratio" "$verdict"
printf '  %-34s %8d KB (target <= %d KB: 4 x %d MB decoded + 100 MB; the JPEG is %d KB) %s\n' \
  "vellumo peak memory" "$peak" "$limit_kb" $((decoded / 1024 / 1024)) $((largest / 1024)) "$memory"
printf '  %-34s %s\n' "load average" "$(load_average)"
exit 0
