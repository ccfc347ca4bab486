#!/bin/sh
# The print service against a shell loop: N one-label command files (1,000 by default)
# are printed once by starting "quillbox /CMD FILE" for each file from a shell loop, and
# once by "quillbox /WATCH DIR" with all of them dropped into DIR at once. Prints both
# times and their ratio; the service must be at least 5 times faster (exit status 1
# otherwise). Both job files must hold the same jobs.
#
#   bench/watch_bench.sh [path/to/quillbox] [files]
#
# Use a build without sanitizers (the default RelWithDebInfo) for meaningful figures.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/quillbox}
files=${2:-1000}
floor=5
case $binary in /*) ;; *) binary=$(pwd)/$binary ;; esac
[ -x "$binary" ] || { echo "no program at $binary (give its path as the first argument)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qb-watch-bench-XXXXXX")
service=
cleanup() {
  if [ -n "$service" ]; then kill "$service" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }

make_set() {
  mkdir -p "$1"
  for f in tag.hdr tag.tpt; do cp "$here/tests/fixtures/batch/$f" "$1/"; done
  printf 'COM1:9600:8:0:1:0:0\r\n' > "$1/quillbox.ini"
}

# The command files, one label each.
mkdir -p "$work/files"
i=0
while [ "$i" -lt "$files" ]; do
  name=$(printf 'ship-%05d' "$i")
  printf 'LABELNAME = tag\nName = "%s"\nLABELQUANTITY = 1\n' "$name" > "$work/files/$name.cmd"
  i=$((i + 1))
done

# A shell loop that starts the program for every file.
make_set "$work/loop"
start=$(now)
# (The program turns file names into lower case: the command files are named from the
# label set, whose folder name the temporary directory's letters do not reach.)
cd "$work/loop"
for f in "$work"/files/*.cmd; do
  name=${f##*/}
  "$binary" /O "${name%.cmd}.job" /CMD "../files/$name" > /dev/null 2>> errors.txt < /dev/null || true
done
loop_seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
cat ./*.job > all.job
cd "$here"

# The service, with every file dropped into its folder at once.
make_set "$work/service"
mkdir -m 0750 "$work/in"
(cd "$work/service" && exec "$binary" /WATCH ../in > /dev/null 2> status.txt < /dev/null) &
service=$!
until grep -q '^/WATCH: watching' "$work/service/status.txt" 2>/dev/null; do sleep 0.05; done
start=$(now)
mv "$work"/files/*.cmd "$work/in/"
until [ "$(grep -c -e '^done ' -e '^failed ' "$work/service/status.txt")" -ge "$files" ]; do
  sleep 0.01
done
service_seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
kill -TERM "$service"
wait "$service" || true
service=

failed=$(find "$work/in/failed" -name '*.cmd' | wc -l)
same=yes
cmp -s "$work/loop/all.job" "$work/service/quillbox.job" || same=no
awk -v n="$files" -v loop="$loop_seconds" -v svc="$service_seconds" -v floor="$floor" \
    -v failed="$failed" -v same="$same" 'BEGIN {
  ratio = (svc > 0) ? loop / svc : 0
  printf "%d files: shell loop of /CMD %.2f s (%.0f files/s), /WATCH %.2f s (%.0f files/s)\n",
         n, loop, n / loop, svc, n / svc
  printf "ratio %.1f (floor %d); %d failed; same job file: %s\n", ratio, floor, failed, same
  exit (ratio >= floor && failed == 0 && same == "yes") ? 0 : 1 }'
