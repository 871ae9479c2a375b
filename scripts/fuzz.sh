#!/usr/bin/env bash
# Fuzzes every reader of outside input: builds the fuzz targets (fuzz/)
# with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# the folder build-fuzz, runs each target for the given seconds (default
# 60) starting from its corpus in fuzz/corpus/, and prints each target's
# executions, executions per second and coverage.
#
#   bash scripts/fuzz.sh [seconds]
#
# Exits non-zero on any crash, leak, timeout (an input that takes over 1 s)
# or memory use over 512 MiB; the input that did it is kept in the work
# folder's artifacts/. Targets run FUZZ_JOBS at a time (default: half the
# cores; FUZZ_BUILD_JOBS sets the build's, default all). New inputs the fuzzer finds go to the work folder (FUZZ_WORK,
# default build-fuzz/work), never into the repository's corpus.
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
seconds=${1:-60}
cores=$(nproc)
jobs=${FUZZ_JOBS:-$((cores / 2))}
((jobs >= 1)) || jobs=1
build=$repo/build-fuzz
work=${FUZZ_WORK:-$build/work}

bash scripts/deps.sh || exit 1
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
install() {
  echo "Installing: $*"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@"
}
command -v clang++ >/dev/null || install clang
# libFuzzer's runtime comes with the compiler's own runtime libraries.
if [ ! -f "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]; then
  major=$(clang++ -dumpversion | cut -d. -f1)
  install "libclang-rt-$major-dev"
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTROVAN_FUZZ=ON \
  -DPELTROVAN_WERROR=OFF -DPELTROVAN_BENCH=OFF >/dev/null || exit 1
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-$cores}" --target fuzz_targets || exit 1

mkdir -p "$work/artifacts"
# The targets' working folders (a few small files each) live in memory
# where the machine has it: the settings store syncs every save to disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export QT_QPA_PLATFORM=offscreen
# The heavier targets write and read whole files at every input, with many
# small allocations: a smaller quarantine than the default 256 MiB keeps
# their memory far below the 512 MiB limit (a use after free is still
# caught within the last 32 MiB freed), and shorter allocation stacks in
# the reports (the crash's own stack stays whole) make them about twice as
# fast, so that a busy machine does not push an input over the 1 s limit.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=32:malloc_context_size=8
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$repo/scripts/lsan.supp

run_target() {  # name
  local name=$1
  mkdir -p "$work/$name"
  "$build/fuzz/${name}_fuzz" "$work/$name" "$repo/fuzz/corpus/$name" -max_total_time="$seconds" -timeout=1 \
    -rss_limit_mb=512 -print_final_stats=1 -artifact_prefix="$work/artifacts/$name-" >"$work/$name.log" 2>&1
  echo $? >"$work/$name.rc"
}

# FUZZ_TARGETS may name some of them ("greeting pairring"); default all.
targets=()
for src in fuzz/*_fuzz.cpp; do
  n=${src#fuzz/}
  n=${n%_fuzz.cpp}
  if [ -z "${FUZZ_TARGETS:-}" ] || [[ " $FUZZ_TARGETS " == *" $n "* ]]; then targets+=("$n"); fi
done
((${#targets[@]})) || { echo "no such target: $FUZZ_TARGETS" >&2; exit 1; }
echo "Fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time; logs and new inputs in $work"
running=0
for t in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
  rm -f "$work/$t.rc"
  run_target "$t" &
  running=$((running + 1))
done
wait

status=0
printf '%-14s %12s %10s %8s %8s %8s  %s\n' target executions exec/s cov ft rss_mb result
for t in "${targets[@]}"; do
  log=$work/$t.log
  rc=$(cat "$work/$t.rc" 2>/dev/null || echo 1)
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  result=ok
  if [ "$rc" != 0 ]; then
    result="FAILED (exit $rc): $(grep -m1 -oE 'ERROR: [A-Za-z]+: [a-z-]+|fuzz: .*|deadly signal|timeout|out-of-memory' "$log" || true)"
    status=1
  fi
  printf '%-14s %12s %10s %8s %8s %8s  %s\n' "$t" "$(stat number_of_executed_units)" "$(stat average_exec_per_sec)" \
    "$(echo "$cov" | awk '{print $2}')" "$(echo "$cov" | awk '{print $4}')" "$(stat peak_rss_mb)" "$result"
done
if ((status != 0)); then
  echo "Inputs that failed:"
  ls -1 "$work/artifacts"
fi
exit $status
