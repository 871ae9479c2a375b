#!/usr/bin/env bash
# Builds the station and runs every test twice: a plain build, then a build
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export QTEST_FUNCTION_TIMEOUT=120000
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

status=0
run_suite() {  # folder, extra cmake args...
  local dir=$1; shift
  echo "== $dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null || return 1
  cmake --build "$dir" -j "$jobs" || return 1
  # Two tests more than cores: the end-to-end tests spend much of their
  # time waiting for the real clock, and two more tests fill those gaps.
  # Twice as many overloaded a machine of six cores under the sanitizers,
  # where the real-time tests then fell behind their peers.
  ctest --test-dir "$dir" --output-on-failure -j $((jobs + 2)) --timeout 300
}

# Line tables only: the tests need no more debug information, and full
# debug information is a third of the build.
run_suite build -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" || status=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp
run_suite build-san -DPELTROVAN_SANITIZE=ON -DPELTROVAN_BENCH=OFF || status=1
exit $status
