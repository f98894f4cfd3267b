#!/usr/bin/env bash
# A message with seven PDF attachments: one whole "vellumo --check-once"
# (fetch from dovecot, intake, cover sheet, text pages, seven PDFs on the
# private cupsd's raw queue, the receipt to the SMTP sink) beside "lp -d raw"
# of the same nine documents, one lp per document as the program makes one
# job per document. The cover sheet and the text pages that lp prints are the
# ones the program made in a first run on the capture queue.
# Target: Vellumo at most 1.2 times lp.
# Usage: run-attachments-vs-lp.sh BUILD_DIR
#   env: RUNS (timed runs of each, default 5; the median counts),
#        KEEP_STATE (keep the temp folder with the logs)
# Exits 0 whatever the figures; 2 when something could not be set up.
set -euo pipefail
# shellcheck source=bench/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

runs=${RUNS:-5}
bench_name=run-attachments-vs-lp
bench_start "$bench_name" "${1:-}"
captured="$state/cups/captured"
documents="$state/documents"
mkdir -p "$documents"

deliver() { "$python" "$bench_dir/attachments-mail.py" "$maildir" "$documents" "$1" || setup_failed "cannot write the message"; }
check_once() {
  local err=$1 t0 t1
  t0=$EPOCHREALTIME
  "$vellumo" --check-once 2>"$err" || setup_failed "vellumo --check-once failed: $(tail -n 5 "$err")"
  t1=$EPOCHREALTIME
  elapsed "$t0" "$t1"
}

# The program's own two documents, taken from a run on the capture queue.
vellumo_configure 2 capture
before=$(ls "$captured" | wc -l)
deliver first
check_once "$state/first.err" >/dev/null
# The capture listener writes a job once cupsd has sent it: wait for all nine.
limit=$((SECONDS + 60))
while [ $(($(ls "$captured" | wc -l) - before)) -lt 9 ]; do
  [ "$SECONDS" -lt "$limit" ] || setup_failed "the first run's nine jobs did not all reach the capture queue"
  sleep 0.05
done
n=0
for f in $(ls -tr "$captured" | tail -n 9); do
  if ! grep -qa "Document [0-9] first" "$captured/$f"; then
    n=$((n + 1))
    cp "$captured/$f" "$documents/own-$n.pdf"
  fi
done
[ "$n" -eq 2 ] || setup_failed "expected the cover sheet and the text pages among the captured jobs, found $n"

vellumo_configure 2 raw
vel=()
lp=()
for i in $(seq 1 "$runs"); do
  deliver "run$i"
  vel+=("$(check_once "$state/run$i.err")")
  t0=$EPOCHREALTIME
  for doc in "$documents"/own-*.pdf "$documents"/document-*.pdf; do
    lp -d raw "$doc" >/dev/null || setup_failed "lp failed"
  done
  t1=$EPOCHREALTIME
  lp+=("$(elapsed "$t0" "$t1")")
done
receipts=$(find "$VELLUMO_TEST_SMTP_MAILDIR/new" -type f | wc -l)

vel_s=$(median "${vel[@]}")
lp_s=$(median "${lp[@]}")
ratio=$(awk -v v="$vel_s" -v l="$lp_s" 'BEGIN { printf "%.2f", (l > 0) ? v / l : 0 }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2) ? "target met" : "TARGET MISSED" }')
echo "one message with seven PDF attachments, cupsd raw queue on /dev/null ($runs runs, medians)"
printf '  %-34s %8s   %s\n' "vellumo --check-once" "$vel_s" "(${vel[*]})"
printf '  %-34s %8s   %s\n' "lp -d raw, nine documents" "$lp_s" "(${lp[*]})"
printf '  %-34s %s\n' "receipts mailed" "$receipts"
printf '  %-34s %s\n' "load average (2 cores)" "$(load_average)"
printf '  %-34s %8s   (target <= 1.20) %s\n' "ratio vellumo / lp" "$ratio" "$verdict"
exit 0
