#!/usr/bin/env bash
# Configures, builds and runs the whole test suite, then the unit tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
#
# The first stage runs every test in a process of its own (ctest), then
# every unit test program as a whole, its tests shuffled and repeated: one
# process per test hides a test that leaves process state behind for the
# next one. The sanitizer stage builds only the unit test programs and runs
# them as a whole, shuffled and repeated, which runs every unit test under
# the sanitizers without paying a sanitized start-up per test.
#
# Both builds compile the sources of a target in batches (a unity build) with
# line tables only: most of a compile is spent on the same library headers,
# and a batch reads them once.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ZM_JOBS:-$(nproc)}

# One test program as a whole, its tests shuffled, 3 times, within ten
# minutes; its output is shown only when it fails, so parallel runs don't
# interleave.
run_whole_program() {
  local program=$1 log
  log=$(mktemp)
  if (cd "$(dirname "$program")" && timeout 600 "$program" --gtest_shuffle --gtest_repeat=3 --gtest_brief=1) >"$log" 2>&1; then
    echo "test.sh: whole run of $(basename "$program") passed"
    rm -f "$log"
  else
    echo "test.sh: whole run of $program failed:"
    cat "$log"
    rm -f "$log"
    return 1
  fi
}
export -f run_whole_program

# Every unit test program of a build folder as a whole, as many at once as
# there are jobs.
run_whole_programs() {
  local build=$1
  local programs=()
  mapfile -t programs < <(cd "$build" && ctest -L unit -N -V |
    sed -n 's/^.*Test command: \(.*\) "--gtest_filter=.*$/\1/p' | sort -u)
  if [ ${#programs[@]} -eq 0 ]; then
    echo "test.sh: no unit test programs found in $build" >&2
    return 1
  fi
  printf '%s\0' "${programs[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'run_whole_program "$1"' _
}

# Includes point down the layers, and no two folders of a library include
# each other; then the check's own test: every spelling of a bad include fails.
scripts/check_layers.py
scripts/check_layers_test.py

scripts/build_main.sh
# Every header compiles on its own: the batched build hides a missing include.
scripts/check_headers.py build "$jobs"
(cd build && ctest --output-on-failure --parallel "$jobs" --timeout 300)
run_whole_programs build

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZM_SANITIZE=ON -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 unit_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_whole_programs build-asan
echo "test.sh: all tests passed"
