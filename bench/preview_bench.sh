#!/bin/sh
# ZPL preview throughput: draws a job of N shipping labels (10,000 by default) at 203
# dpi with "quillbox --preview" and reports the time, the labels per second and the
# peak resident memory, against a floor measured in the same run: a job of as many
# labels that hold a single dot, so that the floor is reading the job and writing the
# same number of PNG pictures. The goal is under 10 s for 10,000 labels.
#
#   bench/preview_bench.sh [path/to/quillbox] [labels]
#
# Use a build without sanitizers (the default RelWithDebInfo) for meaningful figures.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/quillbox}
labels=${2:-10000}
case $binary in /*) ;; *) binary=$(pwd)/$binary ;; esac
[ -x "$binary" ] || { echo "no program at $binary (give its path as the first argument)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qb-preview-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The shipping example's label, with a new name, city and carton number on each.
awk -v n="$labels" 'BEGIN {
  printf "^XA^PW812^LL1218^PR4~SD15^XZ\r\n"
  for (i = 1; i <= n; i++) {
    printf "^XA^CI0\r\n^FO40,40^A0N,30,30^FDShip to:^FS\r\n"
    printf "^FO40,80^A0N,56,56^FDCustomer %d Logistics^FS\r\n", i
    printf "^FO40,150^A0N,40,40^FDCity %d NL^FS\r\n", i % 977
    printf "^FO40,220^A0N,30,30^FDShipped 01 May 2024^FS\r\n"
    printf "^FO460,220^A0N,30,30^FDCarton %06d^FS\r\n", i
    printf "^FO40,260^GB732,0,3^FS\r\n^FO40,290^A0N,26,26^FDSSCC^FS\r\n"
    printf "^FO60,330^BY3^BCN,200,Y,N,N^FD>;>8000061414%010d^FS\r\n", i
    printf "^FO40,620^GB732,0,3^FS\r\n^FO40,650^A0N,26,26^FDArticle^FS\r\n"
    printf "^FO180,690^BY3^BEN,140,Y,N^FD5901234%05d^FS\r\n", i % 100000
    printf "^PQ1^XZ\r\n"
  }
}' > "$work/labels.zpl"
awk -v n="$labels" 'BEGIN {
  printf "^XA^PW812^LL1218^XZ\r\n"
  for (i = 1; i <= n; i++) printf "^XA^FO0,0^GB1,1,1^FS^XZ\r\n"
}' > "$work/floor.zpl"

measure() {
  rm -rf "$work/out" && mkdir "$work/out"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$binary" --preview "$work/$1" -o "$work/out" > /dev/null 2> "$work/err.txt" ||
    { cat "$work/err.txt" >&2; exit 1; }
  tail -n 1 "$work/time.txt"
}

read -r floor_s floor_kb <<EOF
$(measure floor.zpl)
EOF
read -r full_s full_kb <<EOF
$(measure labels.zpl)
EOF
awk -v n="$labels" -v s="$full_s" -v kb="$full_kb" -v fs="$floor_s" -v fkb="$floor_kb" 'BEGIN {
  printf "%6d labels   %6.2f s  %7.0f labels/s  peak memory %6.1f MB\n", n, s, (s > 0 ? n / s : 0), kb / 1024
  printf "%6d one-dot  %6.2f s  (floor: reading the job and writing the pictures)  peak memory %6.1f MB\n", n, fs, fkb / 1024
  printf "ratio to the floor: %.2f   goal: under 10 s for 10000 labels: %s\n", (fs > 0 ? s / fs : 0),
         (n == 10000 ? (s < 10 ? "met" : "NOT met") : "n/a")
}'
