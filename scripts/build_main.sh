#!/usr/bin/env bash
# Builds the folder `build`, which scripts/test.sh and scripts/run.sh share,
# configured the one way both use, so running one after the other rebuilds
# only what changed:
#
#   scripts/build_main.sh [<target>]...
#
# Optimised, with line tables only, and the sources of a target compiled in
# batches (a unity build): most of a compile is spent on the same library
# headers, and a batch reads them once.
set -euo pipefail
cd "$(dirname "$0")/.."

exec scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "$@"
