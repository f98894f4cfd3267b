#!/usr/bin/env bash
# A whole run over real-world-like mail: a corpus of N messages in the shapes
# of many mail programs (tests/corpus/make-corpus.py, deterministic from
# SEED) is loaded into the private dovecot BATCH messages at a time, and
# after each load one "vellumo --check-once" takes them in and prints them on
# the private cupsd's capture queue (DeleteOffServer 0, receipts to the
# private SMTP sink). Once all are loaded, more checks run (at most three)
# while they still take in messages. Then every check must have exited 0,
# every captured job must start with %PDF, and pdftotext must read text from
# every job (jobs without text are told apart by whether they hold a
# picture).
# Usage: run-corpus.sh BUILD_DIR
#   env: N (messages, default 1200), SEED (default vellumo), BATCH (messages
#        a check, default 100), CORPUS_FILES (a folder whose *.eml files, or
#        whose new/ files, are loaded instead of a generated corpus),
#        KEEP_STATE (keep the temp folder: corpus/index.tsv names each
#        message's shape, jobs.tsv each job's batch and what it is,
#        check-K.err each check's stderr)
# Prints a summary. Exits 0 when every check passed, 1 when one did not, 2
# when something could not be set up.
set -euo pipefail
# shellcheck source=bench/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

count=${N:-1200}
seed=${SEED:-vellumo}
batch=${BATCH:-100}
bench_name=run-corpus
[[ $count =~ ^[0-9]+$ && $count -gt 0 ]] || setup_failed "N must be a positive number"
[[ $batch =~ ^[0-9]+$ && $batch -gt 0 ]] || setup_failed "BATCH must be a positive number"
for tool in pdftotext pdfimages file; do
  command -v "$tool" >/dev/null || setup_failed "$tool is missing (scripts/deps installs poppler-utils and file)"
done
bench_start "$bench_name" "${1:-}"
captured="$state/cups/captured"
corpus="$state/corpus"

# The corpus, staged outside the mailbox.
mkdir -p "$corpus/new"
if [ -n "${CORPUS_FILES:-}" ]; then
  [ -d "$CORPUS_FILES" ] || setup_failed "CORPUS_FILES is not a folder: $CORPUS_FILES"
  # A maildir's new/ files whatever their names, else the folder's *.eml.
  source_dir=$CORPUS_FILES pattern='*.eml'
  [ -d "$CORPUS_FILES/new" ] && source_dir=$CORPUS_FILES/new pattern='*'
  # Named as the generated ones, indexed with their Message-IDs.
  "$python" - "$source_dir" "$pattern" "$corpus" <<'PY' || setup_failed "cannot stage $CORPUS_FILES"
import email.parser, fnmatch, os, shutil, sys
source, pattern, corpus = sys.argv[1:]
names = sorted(f for f in os.listdir(source) if fnmatch.fnmatch(f, pattern) and os.path.isfile(os.path.join(source, f)))
with open(os.path.join(corpus, "index.tsv"), "w") as index:
    for n, f in enumerate(names, 1):
        name = "%d.F%05d.corpus" % (1700000000 + n, n)
        shutil.copyfile(os.path.join(source, f), os.path.join(corpus, "new", name))
        with open(os.path.join(source, f), "rb") as m:
            headers = email.parser.BytesHeaderParser().parse(m)
        mid = " ".join(str(headers.get("Message-ID", "")).split()) or "-"
        index.write("%s\tfile:%s\t-\t%s\n" % (name, f, mid))
PY
  count=$(find "$corpus/new" -type f | wc -l)
  [ "$count" -gt 0 ] || setup_failed "no messages in $CORPUS_FILES"
else
  "$python" "$bench_top/tests/corpus/make-corpus.py" "$corpus" -n "$count" --seed "$seed" \
    --index "$corpus/index.tsv" || setup_failed "make-corpus.py failed"
fi

vellumo_configure 0 capture

# Keys in the ledger's main section, and entries given up as unfetchable.
ledger_keys() {
  awk '{ sub(/\r$/, "") } /^\[/ { s = tolower($0) } s == "[messageid.ini]" && /=/ { n++ } END { print n + 0 }' \
    "$folder/MessageID.ini" 2>/dev/null || echo 0
}
ledger_failed() {
  awk '{ sub(/\r$/, "") } /^\[/ { s = tolower($0) } s == "[failedretrieval]" && /=/ { n++ } END { print n + 0 }' \
    "$folder/MessageID.ini" 2>/dev/null || echo 0
}
jobs_captured() { find "$captured" -maxdepth 1 -type f ! -name '.*' | wc -l; }
# Waits (bounded) until cupsd has sent every job and the listener has kept
# each whole.
wait_drained() {
  local limit=$((SECONDS + 600))
  while [ -n "$(lpstat -o capture 2>/dev/null)" ] || [ -n "$(find "$captured" -maxdepth 1 -name '.*.partial' -print -quit)" ]; do
    [ "$SECONDS" -lt "$limit" ] || { echo "$bench_name: the capture queue did not drain in 600 s" >&2; return 0; }
    sleep 0.1
  done
}

checks=0 failed_checks=0
: >"$state/jobs-by-check.tsv"
: >"$state/failures.txt"
# One check: its stderr is check-K.err; which jobs it made is noted.
check() {
  local label=$1 before status=0 t0 t1
  checks=$((checks + 1))
  before=$(jobs_captured)
  t0=$EPOCHREALTIME
  "$vellumo" --check-once </dev/null >"$state/check-$checks.out" 2>"$state/check-$checks.err" || status=$?
  t1=$EPOCHREALTIME
  wait_drained
  printf '%s\t%s\t%s\t%s\t%s\n' "$checks" "$label" "$before" "$(jobs_captured)" "$status" >>"$state/jobs-by-check.tsv"
  local summary
  summary=$(grep -a '^vellumo: check done:' "$state/check-$checks.err" | tail -n 1 || true)
  printf '  check %3d  %-22s exit %-3s %6.1f s  %s\n' "$checks" "$label" "$status" \
    "$(elapsed "$t0" "$t1")" "${summary:-(no summing-up line)}"
  if [ "$status" -ne 0 ]; then
    failed_checks=$((failed_checks + 1))
    {
      echo "check $checks ($label) exited $status:"
      grep -av '^tray: ' "$state/check-$checks.err" | tail -n 20 | sed 's/^/    /'
    } >>"$state/failures.txt"
  fi
}

echo "corpus run: $count messages, $batch a check (seed $seed)"
staged=$(find "$corpus/new" -type f | wc -l)
loaded=0 k=0
while [ "$loaded" -lt "$staged" ]; do
  k=$((k + 1))
  # sed reads to the end: head would leave sort writing into a closed pipe.
  find "$corpus/new" -type f -printf '%f\n' | sort | sed -n "1,${batch}p" | while IFS= read -r f; do
    mv "$corpus/new/$f" "$maildir/new/$f"
  done
  loaded=$(find "$maildir/new" "$maildir/cur" -type f | wc -l)
  check "batch $k (to $loaded)"
done
# Messages a check could not fetch are taken again by the next ones.
for extra in 1 2 3; do
  keys=$(ledger_keys)
  check "after the load ($extra)"
  [ "$(ledger_keys)" -gt "$keys" ] || break
done

# The jobs: what each is, and which check made it.
jobs=$(jobs_captured)
non_pdf=0 no_text=0 no_text_pictures=0 unreadable=0 drawings=0
printf 'job\tcheck\tkind\ttext\tpictures\ttitle\n' >"$state/jobs.tsv"
for f in $(find "$captured" -maxdepth 1 -type f ! -name '.*' -printf '%f\n' | sort); do
  number=$((10#$f))
  made_by=$(awk -F'\t' -v n="$number" '$3 < n && n <= $4 { print $1; exit }' "$state/jobs-by-check.tsv")
  kind=pdf
  if [ "$(head -c 4 "$captured/$f")" != "%PDF" ]; then
    kind="not PDF: $(file -b "$captured/$f" | cut -c1-60)"
    non_pdf=$((non_pdf + 1))
  fi
  text=0
  if out=$(pdftotext "$captured/$f" - 2>/dev/null); then
    text=$(tr -d '[:space:]' <<<"$out" | wc -c)
  else
    text=unreadable
    unreadable=$((unreadable + 1))
  fi
  pictures=$({ pdfimages -list "$captured/$f" 2>/dev/null || true; } | tail -n +3 | wc -l)
  # The program names each job after the file it prints.
  title=$({ pdfinfo "$captured/$f" 2>/dev/null || true; } | sed -n 's/^Title: *//p' | sed 's|.*/||')
  if [ "$text" = 0 ]; then
    no_text=$((no_text + 1))
    [ "$pictures" -gt 0 ] && no_text_pictures=$((no_text_pictures + 1))
    # An SVG is drawn as shapes: neither text nor a picture of pixels.
    [ "$pictures" -eq 0 ] && [[ "$title" == *.svg ]] && drawings=$((drawings + 1))
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$f" "${made_by:-?}" "$kind" "$text" "$pictures" "${title:--}" >>"$state/jobs.tsv"
done

receipts=$(find "$VELLUMO_TEST_SMTP_MAILDIR/new" -type f | wc -l)
ids=$(awk -F'\t' '$4 != "-" { print tolower($4) }' "$corpus/index.tsv" | sort -u | wc -l)
without_id=$(awk -F'\t' '$4 == "-"' "$corpus/index.tsv" | wc -l)
echo "summary"
printf '  %-34s %s\n' "messages loaded" "$loaded"
printf '  %-34s %s (distinct Message-IDs %s, without one %s)\n' "ledger keys" "$(ledger_keys)" "$ids" "$without_id"
printf '  %-34s %s\n' "given up as unfetchable" "$(ledger_failed)"
printf '  %-34s %s\n' "checks" "$checks"
printf '  %-34s %s\n' "failed checks" "$failed_checks"
printf '  %-34s %s\n' "jobs captured" "$jobs"
printf '  %-34s %s\n' "jobs not starting with %PDF" "$non_pdf"
printf '  %-34s %s\n' "jobs pdftotext cannot read" "$unreadable"
printf '  %-34s %s (of them holding a picture: %s; SVG drawings: %s)\n' "jobs without text" "$no_text" \
  "$no_text_pictures" "$drawings"
printf '  %-34s %s\n' "receipts mailed" "$receipts"
if [ $((no_text - no_text_pictures - drawings)) -gt 0 ]; then
  echo "jobs with neither text nor a picture, by the file they print (a drawing such as an SVG may be one)"
  awk -F'\t' 'NR > 1 && $4 == "0" && $5 == "0" { t = $6; if (match(t, /\.[^.]+$/)) t = "*" substr(t, RSTART); print t }' \
    "$state/jobs.tsv" | sort | uniq -c | sort -rn | sed 's/^/  /'
fi
if [ "$non_pdf" -gt 0 ]; then
  echo "kinds of the jobs that are not PDF"
  awk -F'\t' 'NR > 1 && $3 != "pdf" { print $3 }' "$state/jobs.tsv" | sort | uniq -c | sort -rn | sed 's/^/  /'
  echo "checks that made them (check: jobs)"
  awk -F'\t' 'NR > 1 && $3 != "pdf" { n[$2]++ } END { for (c in n) printf "  %s: %d\n", c, n[c] }' "$state/jobs.tsv" |
    sort -t: -k1,1n
fi
# Everything on stderr but the tray's icon changes and the summing-up lines,
# with digits folded so that alike lines count together.
echo "distinct problem lines (count, line with numbers as #)"
cat "$state"/check-*.err | grep -av '^tray: ' | grep -av '^vellumo: check done:' |
  sed -E 's/[0-9]+/#/g' | cut -c1-200 | sort | uniq -c | sort -rn | head -n 40 | sed 's/^/  /'
[ -s "$state/failures.txt" ] && { echo "failed checks"; sed 's/^/  /' "$state/failures.txt"; }

if [ "$failed_checks" -gt 0 ] || [ "$non_pdf" -gt 0 ] || [ "$unreadable" -gt 0 ] ||
  [ $((no_text - no_text_pictures - drawings)) -gt 0 ]; then
  echo "result: FAILED"
  exit 1
fi
echo "result: passed"
exit 0
