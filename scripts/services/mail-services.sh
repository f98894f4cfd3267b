# Shared by the test service scripts (sourced, not run).

die() {
  echo "$service: $*" >&2
  exit 1
}

# Fails unless the argument is a TCP port number.
check_port() {
  [[ $1 =~ ^[0-9]+$ && $1 -ge 1 && $1 -le 65535 ]] || die "bad port: $1"
}

# state folder and port from the command line, both checked.
parse_args() {
  [[ $# -eq 2 ]] || die "usage: $0 STATEDIR PORT"
  check_port "$2"
  mkdir -p "$1" || die "cannot make the state folder $1"
  state=$(cd "$1" && pwd -P)
  port=$2
}

# Fails when something else already answers on the port ($port by default).
port_free() {
  local p=${1:-$port}
  if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
    die "port $p on 127.0.0.1 is already in use"
  fi
}

# The server certificate for TLS: the given NAME.crt, else
# $VELLUMO_TEST_CA_DIR/server.crt; its key is NAME.key next to it. Sets cert
# and key (absolute paths), both empty when neither names a certificate.
find_certificate() {
  local given=${1:-}
  cert= key=
  if [[ -n $given ]]; then
    cert=$given
  elif [[ -n ${VELLUMO_TEST_CA_DIR:-} ]]; then
    cert=$VELLUMO_TEST_CA_DIR/server.crt
  else
    return 0
  fi
  [[ $cert == *.crt ]] || die "the certificate must be a file NAME.crt with its key in NAME.key: $cert"
  key=${cert%.crt}.key
  [[ -f $cert && -r $cert ]] || die "cannot read the certificate $cert"
  [[ -f $key && -r $key ]] || die "cannot read the key $key"
  cert=$(cd "$(dirname "$cert")" && pwd -P)/$(basename "$cert")
  key=${cert%.crt}.key
  # Both go into configuration files unquoted.
  [[ $cert != *[[:space:]\"\<]* ]] || die "the certificate path must not hold blanks or quotes: $cert"
}

# Succeeds when each listener named answers over TLS on 127.0.0.1; fails
# naming the first that does not. Listeners are given as KIND PORT pairs,
# KIND being pop3s or smtps (TLS from the first byte) or pop3-stls or
# smtp-starttls (TLS after the plain greeting). The certificate is not
# checked: this asks only whether the listener is up and its certificate
# loads.
tls_answers() {
  /usr/bin/python3 - "$@" <<'PY'
import ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
host = "127.0.0.1"
args = sys.argv[1:]
for kind, port in zip(args[0::2], map(int, args[1::2])):
    try:
        if kind.startswith("pop3"):
            import poplib
        elif kind.startswith("smtp"):
            import smtplib
        if kind == "pop3s":
            poplib.POP3_SSL(host, port, context=context, timeout=5).quit()
        elif kind == "pop3-stls":
            client = poplib.POP3(host, port, timeout=5)
            client.stls(context)
            client.quit()
        elif kind == "smtps":
            with smtplib.SMTP_SSL(host, port, context=context, timeout=5) as client:
                client.ehlo()
        elif kind == "smtp-starttls":
            with smtplib.SMTP(host, port, timeout=5) as client:
                client.starttls(context=context)
                client.ehlo()
        else:
            sys.exit("unknown kind of listener: " + kind)
    except Exception as error:
        sys.exit("%s on %s:%d: %s" % (kind, host, port, error))
PY
}

# True while the process runs. A zombie has ended: it only waits for its
# parent (often init, once the starting script is gone) to reap it.
running() {
  local stat
  kill -0 "$1" 2>/dev/null || return 1
  stat=$(<"/proc/$1/stat") 2>/dev/null || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

# Stops a process from a pid file and waits (bounded) until it is gone.
stop_pidfile() {
  local file=$1 pid
  [[ -f $file ]] || return 0
  pid=$(<"$file")
  if [[ $pid =~ ^[0-9]+$ ]] && running "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      running "$pid" || break
      sleep 0.05
    done
    running "$pid" && kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}
