#!/bin/sh
# Set-up of the print server's benchmark only (the tests never need it): installs CUPS
# when it is missing, starts its scheduler when it is not running and lifts its limit of
# 500 jobs held (as root). The
# benchmark adds its own raw queue and removes it again.
#
#   sh bench/serve_bench_setup.sh
set -eu
if ! command -v lpadmin >/dev/null 2>&1; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cups >/dev/null
fi
if ! lpstat -r >/dev/null 2>&1 || lpstat -r | grep -q 'not running'; then
  cupsd
  i=0
  until lpstat -r 2>/dev/null | grep -q 'is running'; do
    i=$((i + 1))
    [ "$i" -lt 100 ] || { echo "cupsd did not start" >&2; exit 1; }
    sleep 0.1
  done
fi
# A thousand jobs at once: no limit on the jobs held, and no history kept of them.
cupsctl MaxJobs=0 PreserveJobHistory=No PreserveJobFiles=No
lpstat -r
