#!/bin/bash
# Longer runs of the location tests, for the figures of the closing note:
# stations in one process on a shared storm (minutes of storm time as the
# first argument, default 30), the learning of a site error (that many
# minutes of storm before the learning, 0.6 of them after it, at two
# strikes a second), then the real two- and three-station runs and the
# real three stations that learn a site error (about seven minutes).
# The clock-drift cases need about 30 minutes for the estimate to settle:
# a shorter run prints their curves and reports their check as failed.
# Every part runs and prints its figures; the status says whether all of
# their checks passed. Not part of the test command.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1
minutes="${1:-30}"
export QT_QPA_PLATFORM=offscreen
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build build -j4 --target integration_tests e2e_net_tests >/dev/null || exit 1
status=0
echo "== in process, ${minutes} minutes of storm a case (1 strike/s, 46-53.5 N, 1-15 E)"
PELTROVAN_LOCATE_MINUTES="$minutes" build/tests/integration_tests --gtest_filter='LocateShared*' |
  grep -v '^\[\|^Running\|^Note' || status=1
echo "== site learning in process, ${minutes} minutes before learning (2 strikes/s, A with a 4 degree quadrantal error)"
PELTROVAN_LEARN_MINUTES="$minutes" build/tests/integration_tests --gtest_filter='SiteLearnStorm*' |
  grep -v '^\[\|^Running\|^Note' || status=1
echo "== real stations (127.0.0.2 to .4)"
build/tests/e2e_net_tests --gtest_filter='LocateE2e.*' | grep -v '^\[\|^Running\|^Note' || status=1
echo "== real stations learning a site error (127.0.0.2 to .7, 2 strikes/s, A with a 4 degree quadrantal error)"
build/tests/e2e_net_tests --gtest_also_run_disabled_tests --gtest_filter='SiteLearnE2e.*' |
  grep -v '^\[\|^Running\|^Note' || status=1
exit $status
