#!/bin/sh
# Batch-mode throughput: generates a delimited data file of N records (1,000,000 by
# default), prints it through "quillbox /CMD" with a small label, and reports records
# per second and the peak resident memory. A run with a tenth of the records is
# timed first, so that the two lines show whether time grows with the records only
# and memory not at all.
#
#   bench/batch_bench.sh [path/to/quillbox] [records]
#
# Use a build without sanitizers (the default RelWithDebInfo) for meaningful figures.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/quillbox}
records=${2:-1000000}
case $binary in /*) ;; *) binary=$(pwd)/$binary ;; esac
[ -x "$binary" ] || { echo "no program at $binary (give its path as the first argument)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qb-batch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
for f in tag.hdr tag.tpt; do cp "$here/tests/fixtures/batch/$f" "$work/"; done
printf 'COM1:9600:8:0:1:0:0\r\n' > "$work/quillbox.ini"
cat > "$work/job.cmd" <<CMD
LABELNAME = tag
DATATYPE = DELIMITED
FIELD = Name
FIELD = LABELCOUNT
FIELD = Price
FIELD = Code
LABELDATA = items.csv
CMD

run() {
  n=$1
  awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "Item %d,%d,%d.%02d,C%07d\r\n", i, i % 5 + 1, i % 97, i % 100, i }' \
    > "$work/items.csv"
  rm -f "$work/quillbox.job"
  # The program ends with status 1 after a normal run.
  (cd "$work" && /usr/bin/time -f "%e %M" -o time.txt "$binary" /CMD job.cmd > /dev/null 2> stderr.txt < /dev/null) || true
  if [ -s "$work/stderr.txt" ]; then echo "messages:" >&2; cat "$work/stderr.txt" >&2; fi
  read -r seconds peak_kb <<EOF
$(tail -n 1 "$work/time.txt")
EOF
  jobs=$(grep -c "N=" "$work/quillbox.job" || true)
  awk -v n="$n" -v s="$seconds" -v kb="$peak_kb" -v jobs="$jobs" 'BEGIN {
    rate = (s > 0) ? n / s : 0
    printf "%9d records  %7.2f s  %9.0f records/s  peak memory %6.1f MB  (%d jobs in the job file)\n",
           n, s, rate, kb / 1024, jobs }'
}

run $((records / 10))
run "$records"
