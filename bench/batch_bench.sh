#!/usr/bin/env bash
# Batch-mode throughput of the real program against a floor measured in the same
# run: "quillbox /CMD" prints a delimited data file of N records (three fields and
# the quantity; a ZPL label with a Code 128) into its job file, and the time is
# compared with the time to copy that job file (cp). Three benchmarks:
#
#   item      the label at 1,000 / 100,000 / 1,000,000 records
#   serial    the same label with a serial-number field
#   formulas  a label with 20 formula fields (dates, mid, check digits), 100,000 records
#
# Each line gives the records, the seconds, the copy's seconds, the ratio (program
# time / copy time: what the benchmark is judged by) and the peak resident memory of
# the program; the times are the shortest of BENCH_RUNS runs (3 by default). Needs
# bash, coreutils and the program only.
#
#   bench/batch_bench.sh [path/to/quillbox] [item|serial|formulas|all] [records...]
#
# Use a Release build for meaningful figures.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/quillbox}
which=${2:-all}
shift 2 2>/dev/null || shift $#
case $binary in /*) ;; *) binary=$(pwd)/$binary ;; esac
[ -x "$binary" ] || { echo "no program at $binary (give its path as the first argument)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qb-batch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$here"/bench/labels/* "$work/"
printf 'COM1:9600:8:0:1:0:0\r\n' > "$work/quillbox.ini"

# A descriptor that never delivers anything: reading it with a time-out pauses.
exec {pause}<> <(:)

# Microseconds since the epoch (bash's own clock, no process started).
now() {
  local t=${EPOCHREALTIME/./}
  echo "$t"
}

# The data file of n records: Item, LABELCOUNT, Price, Code.
records() {
  local n=$1
  paste -d, <(seq -f 'Item %.0f' 1 "$n") <(yes $'1\n2\n3\n4\n5' | head -n "$n") \
    <(yes $'1.20\n0.80\n12.50\n7.05' | head -n "$n") <(seq -f 'C%07.0f' 1 "$n") > "$work/items.csv"
}

# Runs the program on label's command file; sets seconds (in microseconds) and
# peak (kB), sampled from /proc while it runs (VmHWM is the high-water mark).
run_program() {
  local label=$1 pid start state key value name
  printf 'LABELNAME = %s\nDATATYPE = DELIMITED\nFIELD = Item\nFIELD = LABELCOUNT\nFIELD = Price\nFIELD = Code\nLABELDATA = items.csv\n' \
    "$label" > "$work/job.cmd"
  printf '000001' > "$work/item.srl"
  rm -f "$work/quillbox.job"
  cd "$work"
  start=$(now)
  "$binary" /CMD job.cmd > /dev/null 2> stderr.txt < /dev/null &
  pid=$!
  peak=0
  while :; do
    state=
    name=
    {
      while read -r key value _; do
        case $key in
          Name:) name=$value ;;
          State:) state=$value ;;
          VmHWM:) [ "$name" = quillbox ] && [ "$value" -gt "$peak" ] && peak=$value ;;
        esac
      done < "/proc/$pid/status"
    } 2> /dev/null || break
    [ "$state" = Z ] && break
    # A pause of 2 ms without starting a process: a read that times out.
    read -r -t 0.002 -u "$pause" _ || true
  done
  # The program ends with status 1 after a normal run.
  wait "$pid" || true
  seconds=$(($(now) - start))
  cd - > /dev/null
  if [ -s "$work/stderr.txt" ]; then echo "messages:" >&2; head -5 "$work/stderr.txt" >&2; fi
}

copy_floor() {
  local start
  rm -f "$work/copy.job"
  start=$(now)
  cp "$work/quillbox.job" "$work/copy.job"
  floor=$(($(now) - start))
  rm -f "$work/copy.job"
  [ "$floor" -gt 0 ] || floor=1
}

decimal() {  # microseconds as seconds with three decimals
  printf '%d.%03d' $(($1 / 1000000)) $(($1 % 1000000 / 1000))
}

# The shortest of BENCH_RUNS runs of the program and of the copy (3 by default): on
# a shared machine the other runs' load only ever adds time. The peak memory is the
# highest seen.
bench() {
  local label=$1 n=$2 bytes run best_seconds=0 best_floor=0 top_peak=0
  records "$n"
  for ((run = 0; run < ${BENCH_RUNS:-3}; run++)); do
    run_program "$label"
    copy_floor
    if [ "$best_seconds" -eq 0 ] || [ "$seconds" -lt "$best_seconds" ]; then best_seconds=$seconds; fi
    if [ "$best_floor" -eq 0 ] || [ "$floor" -lt "$best_floor" ]; then best_floor=$floor; fi
    if [ "$peak" -gt "$top_peak" ]; then top_peak=$peak; fi
  done
  seconds=$best_seconds
  floor=$best_floor
  peak=$top_peak
  bytes=$(stat -c %s "$work/quillbox.job")
  printf '%-9s %9d records  %8s s  copy %7s s  ratio %6d.%01d  peak memory %5d.%01d MB  job file %d MB\n' \
    "$label" "$n" "$(decimal "$seconds")" "$(decimal "$floor")" $((seconds / floor)) \
    $((seconds * 10 / floor % 10)) $((peak / 1024)) $((peak * 10 / 1024 % 10)) $((bytes / 1000000))
}

if [ $# -gt 0 ]; then sizes=("$@"); else sizes=(1000 100000 1000000); fi
case $which in
  item | serial)
    for n in "${sizes[@]}"; do bench "$which" "$n"; done ;;
  formulas)
    bench formulas "${1:-100000}" ;;
  all)
    for n in "${sizes[@]}"; do bench item "$n"; done
    for n in "${sizes[@]}"; do bench serial "$n"; done
    bench formulas 100000 ;;
  *)
    echo "unknown benchmark $which (item, serial, formulas or all)" >&2
    exit 2 ;;
esac
