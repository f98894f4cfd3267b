# Shared by the test service scripts (sourced, not run).

die() {
  echo "$service: $*" >&2
  exit 1
}

# state folder and port from the command line, both checked.
parse_args() {
  [[ $# -eq 2 ]] || die "usage: $0 STATEDIR PORT"
  [[ $2 =~ ^[0-9]+$ && $2 -ge 1 && $2 -le 65535 ]] || die "bad port: $2"
  mkdir -p "$1" || die "cannot make the state folder $1"
  state=$(cd "$1" && pwd -P)
  port=$2
}

# Fails when something else already answers on the port.
port_free() {
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    die "port $port on 127.0.0.1 is already in use"
  fi
}

# Stops a process from a pid file and waits (bounded) until it is gone.
stop_pidfile() {
  local file=$1 pid
  [[ -f $file ]] || return 0
  pid=$(<"$file")
  if [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}
