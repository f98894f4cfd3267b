# shellcheck shell=bash disable=SC2034
# Shared by the whole-run benchmarks of bench/e2e (sourced, not run); the
# variables it sets are read by them.
# Starts the private test peers the way scripts/test does, gives the program
# a private home, and stops and removes everything on exit.

bench_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bench_dir="$bench_top/bench/e2e"
python=/usr/bin/python3

# Something needed could not be set up: exit 2 with the reason.
setup_failed() {
  echo "$bench_name: cannot set up: $*" >&2
  exit 2
}

bench_stop() {
  [ -n "${state:-}" ] || return 0
  "$bench_top/scripts/services/stop" "$state" >/dev/null 2>&1 || true
  # Whatever a service script left running is named by a pid file.
  find "$state" -name '*.pid' -type f 2>/dev/null | while read -r f; do
    kill "$(cat "$f")" 2>/dev/null || true
  done
  if [ -n "${KEEP_STATE:-}" ]; then
    echo "state kept in $state" >&2
  else
    rm -rf "$state"
  fi
}

# bench_start NAME BUILD_DIR: checks the program, makes the state folder,
# starts dovecot, the SMTP sink and cupsd, and a private home.
bench_start() {
  bench_name=$1
  build=${2:-}
  [ -n "$build" ] || setup_failed "usage: $0 BUILD_DIR"
  vellumo="$build/app/vellumo"
  [ -x "$vellumo" ] || setup_failed "no $vellumo: build the vellumo target first"
  [ -x "$python" ] || setup_failed "$python is missing"

  state=$(mktemp -d /tmp/vellumo-bench-XXXXXX)
  trap bench_stop EXIT
  trap 'exit 2' INT TERM

  VELLUMO_TEST_POP3_PORT=$(free_port)
  export VELLUMO_TEST_POP3_PORT
  export VELLUMO_TEST_POP3_USER=vellumo
  export VELLUMO_TEST_POP3_PASS=vellumo-test
  export VELLUMO_TEST_POP3_MAILDIR="$state/dovecot/home/Maildir"
  # The test authority's certificate: STLS on the POP3 port and POP3S on
  # a port of its own, as at a provider.
  export VELLUMO_TEST_CA_DIR="$state/ca"
  "$bench_top/scripts/services/test-ca" "$VELLUMO_TEST_CA_DIR" >/dev/null || setup_failed "test-ca failed"
  VELLUMO_TEST_POP3S_PORT=$(free_port)
  export VELLUMO_TEST_POP3S_PORT
  "$bench_top/scripts/services/dovecot" "$state/dovecot" "$VELLUMO_TEST_POP3_PORT" \
    "$VELLUMO_TEST_CA_DIR/server.crt" "$VELLUMO_TEST_POP3S_PORT" >/dev/null ||
    setup_failed "dovecot did not start"
  VELLUMO_TEST_SMTP_PORT=$(free_port)
  export VELLUMO_TEST_SMTP_PORT
  export VELLUMO_TEST_SMTP_MAILDIR="$state/smtp/Maildir"
  "$bench_top/scripts/services/smtp-sink" "$state/smtp" "$VELLUMO_TEST_SMTP_PORT" >/dev/null ||
    setup_failed "the SMTP sink did not start"
  export VELLUMO_TEST_CUPS_DIR="$state/cups"
  "$bench_top/scripts/services/cupsd" "$state/cups" || setup_failed "cupsd did not start"
  export CUPS_SERVER="$state/cups/cups.sock"
  export QT_QPA_PLATFORM=offscreen

  # The program's settings, list and ledger stay in here.
  home="$state/home"
  mkdir -p "$home/config" "$home/data" "$home/runtime" "$home/messages"
  chmod 700 "$home/runtime"
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime"
  folder="$home/messages"
  maildir="$VELLUMO_TEST_POP3_MAILDIR"
}

free_port() {
  "$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# vellumo_configure DELETE_RULE PRINTER [NAME=VALUE...]: the account of the
# private peers, and any further settings.
vellumo_configure() {
  local rule=$1 printer=$2
  shift 2
  printf '%s\n' "$VELLUMO_TEST_POP3_PASS" | "$vellumo" --set POPServer=127.0.0.1 \
    "POPPort=$VELLUMO_TEST_POP3_PORT" "POPUserName=$VELLUMO_TEST_POP3_USER" POPPassword=- \
    SMTPServer=127.0.0.1 "SMTPPort=$VELLUMO_TEST_SMTP_PORT" "FaxList=$folder" RealName=Bench \
    RealEMailAddress=station@bench.example UseDefaultPrinter=0 "Printer=$printer" "DeleteOffServer=$rule" "$@" ||
    setup_failed "vellumo --set failed"
}

# Empties the mailbox (new and cur) without touching dovecot's index files.
clear_maildir() {
  find "$maildir/new" "$maildir/cur" -type f -delete
}

# CPU seconds used so far, as "client dovecot cupsd smtp": the client is
# every process this script has waited for (the timed runs and all they
# started); each service counts with the children it has reaped (dovecot's
# login and pop3 processes, cupsd's backends).
cpu_snapshot() {
  local tck client
  tck=$(getconf CLK_TCK)
  client=$(awk -v t="$tck" '{ sub(/^.*\) /, ""); printf "%.2f", ($14 + $15) / t }' "/proc/$$/stat")
  printf '%s' "$client"
  for f in "$state/dovecot/dovecot.pid" "$state/cups/cupsd.pid" "$state/smtp/smtp-sink.pid"; do
    awk -v t="$tck" '{ sub(/^.*\) /, ""); printf " %.2f", ($12 + $13 + $14 + $15) / t }' "/proc/$(cat "$f")/stat" 2>/dev/null ||
      printf ' 0'
  done
  echo
}
# The CPU seconds between two snapshots, field by field.
cpu_used() {
  awk -v a="$1" -v b="$2" 'BEGIN { n = split(a, x, " "); split(b, y, " ")
    for (i = 1; i <= n; i++) printf "%s%.2f", (i > 1 ? " " : ""), y[i] - x[i]; print "" }'
}
# run_sampled ERRFILE COMMAND...: runs the command (stderr to ERRFILE) and
# follows its main thread's scheduler figures while it runs. Sets
# run_status, run_start and run_end (as now), run_oncpu (seconds on a CPU)
# and run_waitcpu (seconds ready to run but waiting for a CPU: the share
# other load on the machine adds).
run_sampled() {
  local err=$1 pid sampler
  shift
  rm -f "$state/sampled"
  [ -p "$state/tick" ] || mkfifo "$state/tick"
  run_start=$EPOCHREALTIME
  "$@" 2>"$err" &
  pid=$!
  # Builtins only: the sampler starts no process of its own. It waits on a
  # pipe that never speaks.
  (
    exec 9<>"$state/tick"
    line=""
    while kill -0 "$pid" 2>/dev/null; do
      read -r line <"/proc/$pid/schedstat" 2>/dev/null || true
      read -r -t 0.01 -u 9 || true
    done
    echo "$line" >"$state/sampled"
  ) &
  sampler=$!
  run_status=0
  wait "$pid" || run_status=$?
  run_end=$EPOCHREALTIME
  wait "$sampler" || true
  local figures
  figures=$(cat "$state/sampled" 2>/dev/null || true)
  # shellcheck disable=SC2086 # three numbers, split on purpose
  set -- $figures 0 0
  run_oncpu=$(awk -v n="$1" 'BEGIN { printf "%.3f", n / 1e9 }')
  run_waitcpu=$(awk -v n="$2" 'BEGIN { printf "%.3f", n / 1e9 }')
}

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# Seconds since the epoch, microseconds.
now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# The middle value of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
