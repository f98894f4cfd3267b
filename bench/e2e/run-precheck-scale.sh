#!/usr/bin/env bash
# Pre-check at scale: a dovecot mailbox of COUNT (10,000) small messages, all
# already in the program's ledger. Times one whole "vellumo --check-once"
# (nothing to take in: one TOP n 0 per message) beside a bare POP3 client
# sending USER, PASS, STAT, COUNT times TOP n 0 and QUIT on one connection.
# Both are timed as whole processes, REPEAT (3) times each in turn, after one
# untimed warm-up session; the medians are compared.
# Target: the cycle takes at most 1.5 times the bare client; over POP3S
# (TLS=1: both sides on dovecot's POP3S port, the certificate checked
# against the test authority) at most 1.2 times.
# Usage: run-precheck-scale.sh BUILD_DIR
#   env: COUNT (messages, default 10000), REPEAT (runs each, default 3),
#        TLS (1: over POP3S), KEEP_STATE (keep the temp folder with the logs)
# Exits 0 whatever the figures; 2 when something could not be set up.
set -euo pipefail
# shellcheck source=bench/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

count=${COUNT:-10000}
repeat=${REPEAT:-3}
bench_start run-precheck-scale "${1:-}"

# Should a ledger key not match, the filters decline the message (no rule
# and printing off by default), so a mistake costs no thousands of prints;
# the changed ledger tells it.
if [ "${TLS:-0}" = 1 ]; then
  target=1.2 over="POP3S"
  vellumo_configure 0 raw DefaultFilterPrint=0 POPSecurity=tls "POPPort=$VELLUMO_TEST_POP3S_PORT"
  export SSL_CERT_FILE="$VELLUMO_TEST_CA_DIR/ca.crt"
  bare_port=$VELLUMO_TEST_POP3S_PORT bare_ca=("$VELLUMO_TEST_CA_DIR/ca.crt")
else
  target=1.5 over="POP3"
  vellumo_configure 0 raw DefaultFilterPrint=0
  bare_port=$VELLUMO_TEST_POP3_PORT bare_ca=()
fi
t0=$EPOCHREALTIME
"$python" "$bench_dir/fill-maildir.py" "$maildir" "$count" known "$folder/MessageID.ini" ||
  setup_failed "cannot fill the mailbox"
t1=$EPOCHREALTIME
fill_s=$(elapsed "$t0" "$t1")
ledger_sum=$(md5sum <"$folder/MessageID.ini")

bare() {
  "$python" "$bench_dir/bare-pop3.py" 127.0.0.1 "$bare_port" "$VELLUMO_TEST_POP3_USER" "${bare_ca[@]}"
}

# Dovecot indexes a new mailbox on its first session; neither side pays that.
t0=$EPOCHREALTIME
out=$(bare) || setup_failed "the bare client failed"
t1=$EPOCHREALTIME
warm_s=$(elapsed "$t0" "$t1")
[ "$(sed -n 's/^messages //p' <<<"$out")" = "$count" ] || setup_failed "the mailbox holds not $count messages: $out"

bare_times=() cycle_times=() session_times=() oncpu_times=() waitcpu_times=()
bare_cpu="0 0 0 0" cycle_cpu="0 0 0 0"
add() { awk -v a="$1" -v b="$2" 'BEGIN { n = split(a, x, " "); split(b, y, " ")
  for (i = 1; i <= n; i++) printf "%s%.2f", (i > 1 ? " " : ""), x[i] + y[i]; print "" }'; }
load0=$(load_average)
for _ in $(seq 1 "$repeat"); do
  c0=$(cpu_snapshot)
  t0=$EPOCHREALTIME
  out=$(bare) || setup_failed "the bare client failed"
  t1=$EPOCHREALTIME
  bare_cpu=$(add "$bare_cpu" "$(cpu_used "$c0" "$(cpu_snapshot)")")
  bare_times+=("$(elapsed "$t0" "$t1")")
  session_times+=("$(sed -n 's/^session //p' <<<"$out")")

  c0=$(cpu_snapshot)
  run_sampled "$state/cycle.err" "$vellumo" --check-once
  t0=$run_start t1=$run_end
  [ "$run_status" -eq 0 ] || setup_failed "vellumo --check-once failed: $(tail -n 5 "$state/cycle.err")"
  oncpu_times+=("$run_oncpu") waitcpu_times+=("$run_waitcpu")
  cycle_cpu=$(add "$cycle_cpu" "$(cpu_used "$c0" "$(cpu_snapshot)")")
  cycle_times+=("$(elapsed "$t0" "$t1")")
  grep -q 'Retrieving' "$state/cycle.err" || setup_failed "the cycle did not reach the mailbox: $(cat "$state/cycle.err")"
  # All known: nothing may have been taken in or newly decided.
  taken=$(find "$folder" -name '*.txt' | wc -l)
  if [ "$taken" -ne 0 ] || [ "$(md5sum <"$folder/MessageID.ini")" != "$ledger_sum" ]; then
    setup_failed "the cycle did not know every message (took in $taken); the ledger keys do not match"
  fi
done

bare_s=$(median "${bare_times[@]}")
cycle_s=$(median "${cycle_times[@]}")
session_s=$(median "${session_times[@]}")
ratio=$(awk -v c="$cycle_s" -v b="$bare_s" 'BEGIN { printf "%.2f", (b > 0) ? c / b : 0 }')
verdict=$(awk -v r="$ratio" -v t="$target" 'BEGIN { print (r <= t) ? "target met" : "TARGET MISSED" }')

echo "pre-check of $count known messages over $over (dovecot on 127.0.0.1, $repeat runs each, median)"
printf '  %-34s %9s s\n' "mailbox and ledger written" "$fill_s"
printf '  %-34s %9s s\n' "first session (dovecot indexing)" "$warm_s"
printf '  %-34s %9s s   runs: %s\n' "bare client (python poplib)" "$bare_s" "${bare_times[*]}"
printf '  %-34s %9s s\n' "  of it the POP3 session" "$session_s"
printf '  %-34s %9s s   runs: %s\n' "vellumo --check-once" "$cycle_s" "${cycle_times[*]}"
awk -v c="$cycle_s" -v b="$bare_s" -v n="$count" 'BEGIN {
  printf "  %-34s %9.1f us   bare %.1f us\n", "per message, cycle", c / n * 1e6, b / n * 1e6 }'
# CPU seconds per run, mean over the runs.
cpu_row() {
  awk -v name="$1" -v c="$2" -v r="$repeat" 'BEGIN { split(c, x, " ")
    printf "  %-34s %9.2f s   dovecot %.2f s\n", name, x[1] / r, x[2] / r }'
}
cpu_row "CPU per run, bare client" "$bare_cpu"
cpu_row "CPU per run, vellumo" "$cycle_cpu"
awk -v w="$cycle_s" -v c="$(median "${oncpu_times[@]}")" -v q="$(median "${waitcpu_times[@]}")" 'BEGIN {
  printf "  %-34s %9.3f s   waiting for a CPU %.3f s, blocked %.3f s\n", "vellumo main thread on a CPU", c, q, w - c - q }'
printf '  %-34s %s (before) %s (after)\n' "load average (2 cores)" "$load0" "$(load_average)"
printf '  %-34s %9s     (target <= %s) %s\n' "ratio cycle / bare" "$ratio" "$target" "$verdict"
exit 0
