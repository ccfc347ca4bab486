#!/usr/bin/env bash
# Serial numbers from a PostgreSQL store against serial-number files: the real
# program prints the same batch of N records (1,000,000 by default) of the serial
# label of bench/labels, once with its serial-number file and once with
# "Serial Store = ..." pointing at a PostgreSQL server that this script starts on
# its own (initdb and pg_ctl into a temporary folder, a Unix socket there; as the
# postgres user when run as root). Prints both times and the ratio (store time /
# file time), the shortest of BENCH_RUNS runs each (3 by default), and checks that
# both runs leave the same next number.
#
#   bench/serial_store_bench.sh [path/to/quillbox] [records]
#
# Use a Release build for meaningful figures. Needs PostgreSQL's server binaries.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/quillbox}
n=${2:-1000000}
case $binary in /*) ;; *) binary=$(pwd)/$binary ;; esac
[ -x "$binary" ] || { echo "no program at $binary (give its path as the first argument)" >&2; exit 2; }
pgbin=
for v in 15 16 17 14 13; do
  [ -x "/usr/lib/postgresql/$v/bin/pg_ctl" ] && { pgbin=/usr/lib/postgresql/$v/bin; break; }
done
[ -n "$pgbin" ] || { echo "PostgreSQL's initdb and pg_ctl are not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qb-store-bench-XXXXXX")
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(runuser -u postgres --)
  chown postgres "$work"
fi
pg=$work/pg
stop_server() { "${as_user[@]}" "$pgbin/pg_ctl" -D "$pg" -w -m fast stop > /dev/null 2>&1 || true; }
trap 'stop_server; rm -rf "$work"' EXIT
"${as_user[@]}" "$pgbin/initdb" -D "$pg" -U postgres -A trust -E UTF8 > /dev/null
"${as_user[@]}" "$pgbin/pg_ctl" -D "$pg" -l "$work/server.log" -w \
  -o "-c listen_addresses= -c unix_socket_directories=$work -c port=5432" start > /dev/null
psql() { PGOPTIONS="-c client_min_messages=warning" "$pgbin/psql" -X -q -tA -h "$work" -p 5432 -U postgres -d postgres -c "$1"; }
store="postgresql://postgres@/postgres?host=$work&port=5432"

files=$work/files
stored=$work/stored
mkdir "$files" "$stored"
for d in "$files" "$stored"; do
  cp "$here"/bench/labels/* "$d/"
  paste -d, <(seq -f 'Item %.0f' 1 "$n") <(yes 1 | head -n "$n") <(yes 1.20 | head -n "$n") \
    <(seq -f 'C%07.0f' 1 "$n") > "$d/items.csv"
  printf 'LABELNAME = serial\nDATATYPE = DELIMITED\nFIELD = Item\nFIELD = LABELCOUNT\nFIELD = Price\nFIELD = Code\nLABELDATA = items.csv\n' > "$d/job.cmd"
done
printf 'COM1:9600:8:0:1:0:0\r\n' > "$files/quillbox.ini"
printf 'COM1:9600:8:0:1:0:0\r\nSerial Store = %s\r\n' "$store" > "$stored/quillbox.ini"

now() { local t=${EPOCHREALTIME/./}; echo "$t"; }

# One run in folder $1; sets seconds (microseconds). Every run starts from 000001.
run() {
  local dir=$1 start
  printf '000001' > "$dir/item.srl"
  psql "DROP TABLE IF EXISTS quillbox_serials" > /dev/null
  rm -f "$dir/quillbox.job"
  cd "$dir"
  start=$(now)
  "$binary" /CMD job.cmd > /dev/null 2> stderr.txt < /dev/null || true
  seconds=$(($(now) - start))
  cd - > /dev/null
  if [ -s "$dir/stderr.txt" ]; then echo "messages:" >&2; head -5 "$dir/stderr.txt" >&2; exit 1; fi
}

best() {
  local dir=$1 i top=0
  for ((i = 0; i < ${BENCH_RUNS:-3}; i++)); do
    run "$dir"
    if [ "$top" -eq 0 ] || [ "$seconds" -lt "$top" ]; then top=$seconds; fi
  done
  seconds=$top
}

decimal() { printf '%d.%03d' $(($1 / 1000000)) $(($1 % 1000000 / 1000)); }

best "$files"
file_time=$seconds
file_next=$(cat "$files/item.srl")
best "$stored"
store_time=$seconds
store_next=$(psql "SELECT value FROM quillbox_serials WHERE name = 'item'")
cmp -s "$files/quillbox.job" "$stored/quillbox.job" || { echo "the job files differ" >&2; exit 1; }
[ "$file_next" = "$store_next" ] || { echo "next number: file $file_next, store $store_next" >&2; exit 1; }
[ "$file_time" -gt 0 ] || file_time=1
printf 'serial store  %d records  files %s s  store %s s  ratio %d.%02d (within 1.5 passes)\n' \
  "$n" "$(decimal "$file_time")" "$(decimal "$store_time")" $((store_time / file_time)) \
  $((store_time * 100 / file_time % 100))
[ $((store_time * 10)) -le $((file_time * 15)) ] || { echo "the store is more than 1.5 times slower" >&2; exit 1; }
