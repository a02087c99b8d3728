#!/usr/bin/env bash
# Configures, builds and runs the whole test suite, then the unit tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer. Both times every
# unit test program also runs as a whole, its tests shuffled and repeated:
# ctest starts one process per test, which hides a test that leaves process
# state behind for the next one.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ZM_JOBS:-$(nproc)}

# Every unit test program of a build folder, once whole, shuffled, 3 times.
run_whole_programs() {
  local build=$1
  local programs=()
  mapfile -t programs < <(cd "$build" && ctest -L unit -N -V |
    sed -n 's/^.*Test command: \(.*\) "--gtest_filter=.*$/\1/p' | sort -u)
  if [ ${#programs[@]} -eq 0 ]; then
    echo "test.sh: no unit test programs found in $build" >&2
    return 1
  fi
  local program
  for program in "${programs[@]}"; do
    echo "test.sh: whole run of $program"
    (cd "$(dirname "$program")" && "$program" --gtest_shuffle --gtest_repeat=3 --gtest_brief=1)
  done
}

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure --parallel "$jobs" --timeout 300)
run_whole_programs build

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZM_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure --parallel "$jobs" --timeout 300 -L unit)
run_whole_programs build-asan
echo "test.sh: all tests passed"
