#!/usr/bin/env bash
# Fetch and print: COUNT (1,000) new small messages in the dovecot mailbox,
# taken in, printed and deleted by one whole "vellumo --check-once" on the
# private cupsd's raw queue (file:/dev/null; DeleteOffServer 2, receipts to
# the private SMTP sink), beside fetchmail fetching the same number of
# messages (the mailbox refilled, keep=no) and handing each to "lp -d raw".
# Both are timed as whole processes; then until cupsd has finished their
# jobs. The receipts' share is estimated by a bare SMTP client sending as
# many mails of the same size, one connection each.
# Target: Vellumo at most 0.8 times the fetchmail pipeline (it prints while
# it fetches the next message).
# When the target is missed, one more traced run of 100 messages shows where
# the program's time goes (waits on each peer, IPP requests a message).
# Usage: run-fetch-print.sh BUILD_DIR
#   env: COUNT (messages, default 1000), PROFILE (1 always trace, 0 never),
#        KEEP_STATE (keep the temp folder with the logs)
# Installs fetchmail with apt-get when it is missing (bench-only).
# Exits 0 whatever the figures; 2 when something could not be set up.
set -euo pipefail
# shellcheck source=bench/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

count=${COUNT:-1000}
bench_name=run-fetch-print
if ! command -v fetchmail >/dev/null; then
  echo "$bench_name: installing fetchmail" >&2
  export DEBIAN_FRONTEND=noninteractive
  { apt-get install -y fetchmail || { apt-get update && apt-get install -y fetchmail; }; } \
    >/tmp/vellumo-bench-fetchmail-install.log 2>&1 </dev/null ||
    setup_failed "cannot install fetchmail (see /tmp/vellumo-bench-fetchmail-install.log)"
fi
bench_start "$bench_name" "${1:-}"
access_log="$state/cups/log/access_log"

# Jobs cupsd has taken so far, by either way of submitting one. The service
# never rotates its access log (MaxLogSize 0); should a rotated part be
# there all the same, it counts too, so the count never drops.
jobs_taken() {
  cat "$access_log.O" "$access_log" 2>/dev/null | grep -cE ' (Create-Job|Print-Job) successful' || true
}
# Waits (bounded) until the raw queue has no job left; prints when it was.
wait_drained() {
  local limit=$((SECONDS + 300))
  while [ -n "$(lpstat -o raw 2>/dev/null)" ]; do
    [ "$SECONDS" -lt "$limit" ] || { echo "$bench_name: the raw queue did not drain" >&2; break; }
    sleep 0.05
  done
  now
}
left_on_server() { find "$maildir/new" "$maildir/cur" -type f | wc -l; }

# Vellumo.
vellumo_configure 2 raw
"$python" "$bench_dir/fill-maildir.py" "$maildir" "$count" vel || setup_failed "cannot fill the mailbox"
load0=$(load_average)
jobs0=$(jobs_taken)
c0=$(cpu_snapshot)
run_sampled "$state/cycle.err" "$vellumo" --check-once
t0=$run_start t1=$run_end
[ "$run_status" -eq 0 ] || setup_failed "vellumo --check-once failed: $(tail -n 5 "$state/cycle.err")"
t2=$(wait_drained)
vel_cpu=$(cpu_used "$c0" "$(cpu_snapshot)")
vel_s=$(elapsed "$t0" "$t1")
vel_drained_s=$(elapsed "$t0" "$t2")
vel_jobs=$(($(jobs_taken) - jobs0))
vel_left=$(left_on_server)
receipts=$(find "$VELLUMO_TEST_SMTP_MAILDIR/new" -type f | wc -l)
# The message list keeps only its newest files, so the jobs tell what came.
[ "$vel_jobs" -gt 0 ] || setup_failed "vellumo printed nothing: $(tail -n 5 "$state/cycle.err")"

# fetchmail into lp.
clear_maildir
"$python" "$bench_dir/fill-maildir.py" "$maildir" "$count" fm || setup_failed "cannot refill the mailbox"
rc="$state/fetchmailrc"
(
  umask 077
  cat >"$rc" <<EOF
set no syslog
set no bouncemail
poll 127.0.0.1 with protocol POP3 and port $VELLUMO_TEST_POP3_PORT
  auth password
  user "$VELLUMO_TEST_POP3_USER" there with password "$VELLUMO_TEST_POP3_PASS" is "$(id -un)" here
  no keep fetchall no rewrite sslproto ''
  mda "lp -d raw"
EOF
)
jobs0=$(jobs_taken)
c0=$(cpu_snapshot)
t0=$EPOCHREALTIME
fm_status=0
fetchmail -f "$rc" -i "$state/fetchids" --pidfile "$state/fetchmail.lock" >"$state/fetchmail.log" 2>&1 </dev/null ||
  fm_status=$?
t1=$EPOCHREALTIME
t2=$(wait_drained)
fm_cpu=$(cpu_used "$c0" "$(cpu_snapshot)")
fm_s=$(elapsed "$t0" "$t1")
fm_drained_s=$(elapsed "$t0" "$t2")
fm_jobs=$(($(jobs_taken) - jobs0))
[ "$fm_jobs" -gt 0 ] || setup_failed "fetchmail printed nothing ($fm_status): $(tail -n 5 "$state/fetchmail.log")"
fm_left=$(left_on_server)

# What the receipts alone cost: as many mails of their size over SMTP.
receipt=$(find "$VELLUMO_TEST_SMTP_MAILDIR/new" -type f -print -quit)
smtp_s=-
if [ -n "$receipt" ]; then
  smtp_s=$("$python" "$bench_dir/bare-smtp.py" 127.0.0.1 "$VELLUMO_TEST_SMTP_PORT" "$receipt" "$receipts") ||
    smtp_s=-
fi

ratio=$(awk -v v="$vel_s" -v f="$fm_s" 'BEGIN { printf "%.2f", (f > 0) ? v / f : 0 }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 0.8) ? "target met" : "TARGET MISSED" }')

echo "fetch and print of $count new messages (dovecot, cupsd raw queue on /dev/null)"
printf '  %-30s %9s %9s %6s %6s %8s\n' "" "exit s" "drained s" "jobs" "left" "msg/s"
row() {
  awk -v name="$1" -v e="$2" -v d="$3" -v j="$4" -v l="$5" -v n="$count" \
    'BEGIN { printf "  %-30s %9.3f %9.3f %6d %6d %8.1f\n", name, e, d, j, l, (e > 0) ? n / e : 0 }'
}
row "vellumo --check-once" "$vel_s" "$vel_drained_s" "$vel_jobs" "$vel_left"
row "fetchmail --mda 'lp -d raw'" "$fm_s" "$fm_drained_s" "$fm_jobs" "$fm_left"
echo "  CPU seconds until drained      client  cupsd dovecot smtp-sink  (ms/message in all)"
cpu_row() {
  awk -v name="$1" -v c="$2" -v n="$count" 'BEGIN { split(c, x, " ")
    printf "  %-30s %6.2f %6.2f %7.2f %9.2f  (%.1f)\n", name, x[1], x[3], x[2], x[4], (x[1] + x[2] + x[3] + x[4]) / n * 1000 }'
}
cpu_row "  vellumo" "$vel_cpu"
cpu_row "  fetchmail and lp" "$fm_cpu"
awk -v w="$vel_s" -v c="$run_oncpu" -v q="$run_waitcpu" -v n="$count" 'BEGIN {
  printf "  vellumo main thread: on a CPU %.2f s, waiting for a CPU %.2f s, blocked %.2f s (%.1f / %.1f / %.1f ms a message)\n",
    c, q, w - c - q, c / n * 1e3, q / n * 1e3, (w - c - q) / n * 1e3 }'
awk -v name="receipts, bare SMTP client" -v s="$smtp_s" -v r="$receipts" 'BEGIN {
  if (s == "-") printf "  %-30s %9s     (vellumo mailed %d receipts to the sink)\n", name, s, r
  else printf "  %-30s %9.3f     (%.1f ms a receipt; vellumo mailed %d receipts to the sink)\n", name, s, (r > 0) ? s / r * 1e3 : 0, r }'
printf '  %-30s %s (before) %s (after)\n' "load average (2 cores)" "$load0" "$(load_average)"
printf '  %-30s %9s     (target <= 0.80) %s\n' "ratio vellumo / fetchmail" "$ratio" "$verdict"
note_if_short() {
  [ "$2" -eq "$count" ] && [ "$3" -eq 0 ] ||
    echo "  note: $1 made $2 jobs for $count messages and left $3 on the server"
}
note_if_short vellumo "$vel_jobs" "$vel_left"
note_if_short fetchmail "$fm_jobs" "$fm_left"
[ "$fm_status" -eq 0 ] || echo "  note: fetchmail ended with status $fm_status (see its log)"

# Where the program's time goes: one more run of a smaller batch under
# strace (only connect, poll, sendto and fsync are traced). By default only
# when the target was missed; PROFILE=1 always, PROFILE=0 never.
profile=${PROFILE:-auto}
if [ "$profile" = 1 ] || { [ "$profile" = auto ] && [ "$verdict" != "target met" ]; }; then
  if command -v strace >/dev/null; then
    traced=$((count < 100 ? count : 100))
    clear_maildir
    "$python" "$bench_dir/fill-maildir.py" "$maildir" "$traced" traced || setup_failed "cannot refill the mailbox"
    echo "where vellumo's time goes (a traced run of $traced messages; tracing slows it down)"
    strace -f --seccomp-bpf -tt -T -e trace=connect,poll,sendto,fsync -o "$state/strace.log" \
      "$vellumo" --check-once 2>"$state/traced.err" || echo "  note: the traced run ended with an error"
    "$python" "$bench_dir/wait-breakdown.py" "$state/strace.log" "$VELLUMO_TEST_POP3_PORT" \
      "$VELLUMO_TEST_SMTP_PORT" "$CUPS_SERVER" "$traced" || true
  else
    echo "(no strace: no breakdown)"
  fi
fi
exit 0
