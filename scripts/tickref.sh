#!/usr/bin/env bash
# Sets the detection tick in a storm (station_tick_bench, BM_StationTickStorm)
# of this tree side by side with that of a reference commit, the station
# before location and the map were added (default 3f3f019). The two
# programs run in turns, so that the load of the machine falls on both
# alike; the script prints each run's multiple of real time, the medians
# and their ratio (this tree over the reference: 1 or more is the aim).
#
#   bash scripts/tickref.sh [runs (7)] [commit (3f3f019)]
#
# The reference is checked out as a detached worktree in build-ref/src and
# built in build-ref/build (the benchmark only); this tree's benchmark is
# built in build (TICKREF_BUILD names another, already configured, folder).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-7}
commit=${2:-3f3f019}
ref=$repo/build-ref
build=${TICKREF_BUILD:-$repo/build}
jobs=${TICKREF_JOBS:-$(nproc)}

if [ ! -d "$ref/src" ]; then
  git -C "$repo" worktree add --detach "$ref/src" "$commit" >/dev/null
else
  git -C "$ref/src" checkout --detach -q "$commit"
fi
cmake -S "$ref/src" -B "$ref/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ref/build" -j "$jobs" --target station_tick_bench >/dev/null
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs" --target station_tick_bench >/dev/null

# The multiple of real time of one run ("xRealTime=914.2/s", or "1.02k/s").
speed() {
  "$1" --benchmark_filter='^BM_StationTickStorm/' 2>/dev/null |
    grep -o 'xRealTime=[0-9.]*[kM]\?' | head -1 |
    awk -F= '{v = $2; m = 1; if (v ~ /k$/) m = 1e3; if (v ~ /M$/) m = 1e6; sub(/[kM]$/, "", v); printf "%.1f\n", v * m}'
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

here=() there=()
for ((i = 1; i <= runs; i++)); do
  a=$(speed "$build/bench/station_tick_bench")
  b=$(speed "$ref/build/bench/station_tick_bench")
  echo "run $i: this tree ${a}x real time, $commit ${b}x"
  here+=("$a")
  there+=("$b")
done
mh=$(printf '%s\n' "${here[@]}" | median)
mt=$(printf '%s\n' "${there[@]}" | median)
awk -v h="$mh" -v t="$mt" -v c="$commit" -v u="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
  printf "median: this tree %.1fx real time, %s %.1fx; ratio %.3f (load %s)\n", h, c, t, h / t, u }'
