#!/usr/bin/env bash
# Measures the CPU time of a real station in a storm: the station runs
# without a window (STORMCPU_WINDOW=1: with its window, off screen) in a
# fresh folder (its own HOME and settings) with the recorder
# stand-in synthesising a local storm, and the script prints the station's
# user and system CPU over the measured stretch, per second and per
# detection. Not part of the test command.
#
#   bash scripts/stormcpu.sh [seconds (60)] [strikes per second (10)]
#
# The station listens on 127.0.0.231 (setting BindAddress). With STORMCPU_PERF
# naming a file, perf records the station's call graph over the stretch;
# STORMCPU_BUILD names another (already built) build folder to measure,
# else the plain build is brought up to date first.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
rate=${2:-10}
. "$repo/scripts/stationfolder.sh"
find_station_build "${STORMCPU_BUILD:-}"

cleanup() {
  [ -n "${pid:-}" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  remove_station_folder
}
trap cleanup EXIT
new_station_folder "$recorder" 127.0.0.231 "CPU test" "$rate" 3

mode=(--no-window)
[ "${STORMCPU_WINDOW:-0}" = 1 ] && mode=()
(cd "$station" && exec env HOME=$root/home XDG_CONFIG_HOME=$root/home/.config XDG_RUNTIME_DIR=$root/run QT_QPA_PLATFORM=offscreen \
  "$bin" "${mode[@]}" >"$root/out.txt" 2>"$root/err.txt") &
pid=$!
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
detections() { cat "$station"/Data/*N.csv 2>/dev/null | wc -l || true; }
sleep 5   # start-up and the recorder's start
c0=$(cpu); d0=$(detections); t0=$(date +%s.%N)
if [ -n "${STORMCPU_PERF:-}" ]; then
  perf record --call-graph dwarf,16384 -F 1000 -p "$pid" -o "$STORMCPU_PERF" -- sleep "$seconds" >/dev/null 2>&1
else
  sleep "$seconds"
fi
c1=$(cpu); d1=$(detections); t1=$(date +%s.%N)
awk -v c0="$c0" -v c1="$c1" -v d0="$d0" -v d1="$d1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" 'BEGIN {
  cpu = (c1 - c0) / hz; wall = t1 - t0; n = d1 - d0;
  printf "wall %.1f s, CPU %.2f s (%.1f %% of one core), detections %d (%.1f/s), CPU per detection %.2f ms\n",
    wall, cpu, 100 * cpu / wall, n, n / wall, (n > 0 ? 1000 * cpu / n : 0) }'
