#!/usr/bin/env bash
# The soak run: three stations on 127.0.0.2, .3 and .4 under a storm of 5
# strikes a second for PELTROVAN_SOAK_SECONDS (default 600), one of them
# killed and started again twice. Prints lines sent, received and lost, the
# longest detection tick and the resident memory. Build folder: $1 (default
# build-soak).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
dir=${1:-build-soak}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" --target peltrovan sonvelt e2e_net_tests
export QT_QPA_PLATFORM=offscreen
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
# The soak test sits with the other tests of the station ports, disabled so
# that the test command does not run it.
exec "$dir/tests/e2e_net_tests" --gtest_also_run_disabled_tests --gtest_filter='Soak.*'
