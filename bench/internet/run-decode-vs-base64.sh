#!/usr/bin/env bash
# Parses and decodes a message with a 50 MB base64 attachment the way the
# program does, and decodes the same base64 text with cteDecodeBase64 alone
# and with GNU "base64 -d". Each tool runs RUNS times (default 3) in a fresh
# process; the table shows the best time and the highest peak resident size.
#
# MB are 2^20 bytes; MB/s count decoded attachment bytes. The real path is
# timed from CMessage::NewMessage on the text in memory to the decoded file
# written (reading the file is shown apart as "read"); base64 -d is timed as
# a whole process, reading its file and writing its output.
#
# Targets: both library paths decode at least as fast as base64 -d, and the
# real path's peak, less what the process holds before it starts (program
# and libraries loaded, "base"), is at most 3 x the message size. The gross
# ratio is shown beside it.
#
# The last row runs the real path with glibc asked for transparent huge
# pages (GLIBC_TUNABLES=glibc.malloc.hugetlb=1; no effect where glibc or the
# kernel does not offer them): for reading only, it shows how much of the
# time is the first touch of fresh memory rather than work.
#
# Figures are for reading: the exit status is 0 whether targets are met or
# not ("TARGET MISSED" lines say which); only a run that cannot be made at
# all (no program, no message) exits otherwise.
# Usage: run-decode-vs-base64.sh BUILD_DIR      (env: RUNS, MB)
set -u
build=${1:?usage: $0 BUILD_DIR}
bench="$build/bench/internet/internet_decode_bench"
[ -x "$bench" ] || { echo "no $bench: build the internet_decode_bench target first" >&2; exit 2; }
runs=${RUNS:-3}
mib=${MB:-50}

# The runtime folder is a tmpfs on a desktop; /dev/shm is the closest match.
base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/vellumo-decode-bench.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

message="$work/message.eml"
payload="$work/payload.b64"
"$bench" make "$message" "$payload" "$mib" >/dev/null || { echo "could not make the message" >&2; exit 2; }
message_bytes=$(stat -c %s "$message")

now_ns() { date +%s%N; }
field() { tr ' ' '\n' | sed -n "s/^$1=//p" | head -n 1; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
most() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 > a + 0) ? b : a }'; }

# base64 -d first: its output is what the library's file is checked against.
have_time=0
[ -x /usr/bin/time ] && have_time=1
b64_s="" b64_kb=""
for _ in $(seq "$runs"); do
    start=$(now_ns)
    if [ $have_time = 1 ]; then
        /usr/bin/time -f %M -o "$work/time.out" base64 -d "$payload" >"$work/expected.bin"
    else
        base64 -d "$payload" >"$work/expected.bin"
    fi
    end=$(now_ns)
    b64_s=$(best "$b64_s" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", (b - a) / 1e9 }')")
    [ $have_time = 1 ] && b64_kb=$(most "$b64_kb" "$(tail -n 1 "$work/time.out")")
done
attachment_bytes=$(stat -c %s "$work/expected.bin")

# Runs the real path RUNS times with the environment given ("NAME=VALUE"
# words, or none); sets real_s, real_kb, real_base_kb and phases.
real_path() {
    real_s="" real_kb="" real_base_kb="" phases=""
    local line s file
    for _ in $(seq "$runs"); do
        line=$(env "$@" "$bench" parse-decode "$message") || { echo "parse-decode failed" >&2; continue; }
        s=$(echo "$line" | field seconds)
        file=$(echo "$line" | field file)
        if [ -n "$file" ] && ! cmp -s "$file" "$work/expected.bin"; then
            echo "WRONG OUTPUT: the decoded attachment differs from base64 -d's"
        fi
        # Intake deletes the file too; left there it would be compared, not written.
        [ -n "$file" ] && rm -f "$file"
        if [ -z "$real_s" ] || [ "$(best "$real_s" "$s")" != "$real_s" ]; then
            phases=$(echo "$line" | awk '{ for (i = 2; i <= 6; i++) printf "%s ", $i }')
        fi
        real_s=$(best "$real_s" "$s")
        real_kb=$(most "$real_kb" "$(echo "$line" | field peak_kb)")
        real_base_kb=$(most "$real_base_kb" "$(echo "$line" | field base_kb)")
    done
}

only_s="" only_kb=""
for _ in $(seq "$runs"); do
    line=$("$bench" decode-only "$payload") || { echo "decode-only failed" >&2; continue; }
    only_s=$(best "$only_s" "$(echo "$line" | field seconds)")
    only_kb=$(most "$only_kb" "$(echo "$line" | field peak_kb)")
    bytes=$(echo "$line" | field bytes)
    [ "$bytes" = "$attachment_bytes" ] || echo "WRONG OUTPUT: cteDecodeBase64 gave $bytes bytes, not $attachment_bytes"
done

real_path GLIBC_TUNABLES=glibc.malloc.hugetlb=1
huge_s=$real_s huge_kb=$real_kb
real_path

awk -v msg="$message_bytes" -v att="$attachment_bytes" -v runs="$runs" \
    -v rs="$real_s" -v rk="$real_kb" -v rb="$real_base_kb" -v os="$only_s" -v ok="$only_kb" \
    -v bs="$b64_s" -v bk="$b64_kb" -v hs="$huge_s" -v hk="$huge_kb" -v phases="$phases" 'BEGIN {
    mb = 1048576
    printf "message %.1f MB, attachment %.1f MB, best of %d runs\n\n", msg / mb, att / mb, runs
    printf "%-38s %9s %9s %12s\n", "tool", "seconds", "MB/s", "peak RSS MB"
    row("parse + DecodeBodyPart (real path)", rs, rk)
    row("cteDecodeBase64 only", os, ok)
    row("base64 -d", bs, bk)
    row("real path, huge pages (for reading)", hs, hk)
    if (phases != "") printf "\nreal path phases (s): %s\n", phases
    if (rb != "") printf "real path base (loaded, before work): %.1f MB\n", rb / 1024
    print ""
    if (rs == "" || os == "" || bs == "") { print "TARGET MISSED: a run failed, no ratios"; exit }
    ratio("speed real path / base64 -d", (att / rs) / (att / bs), ">=", 1.0)
    ratio("speed cteDecodeBase64 / base64 -d", (att / os) / (att / bs), ">=", 1.0)
    ratio("real path (peak - base) / message", ((rk - rb) * 1024) / msg, "<=", 3.0)
    printf "%-38s %6.2f (gross, for reading)\n", "real path peak / message", (rk * 1024) / msg
}
function row(name, s, kb) {
    if (s == "") { printf "%-38s %9s %9s %12s\n", name, "failed", "-", "-"; return }
    printf "%-38s %9.3f %9.1f %12s\n", name, s, (s > 0 ? att / mb / s : 0), (kb == "" ? "n/a" : sprintf("%.1f", kb / 1024))
}
function ratio(name, r, op, target,    met) {
    met = (op == ">=") ? r >= target : r <= target
    printf "%-38s %6.2f (target %s %.2f) %s\n", name, r, op, target, met ? "ok" : ""
    if (!met) printf "TARGET MISSED: %s is %.2f, target %s %.2f\n", name, r, op, target
}'
exit 0
