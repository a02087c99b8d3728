#!/usr/bin/env bash
# Configures and builds one build folder, the way the test and run scripts
# both need it:
#
#   scripts/build.sh <build folder> [-D<cmake option>]... [<target>]...
#
# Without targets it builds everything. ZM_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
  echo "usage: scripts/build.sh <build folder> [-D<option>]... [<target>]..." >&2
  exit 2
fi
folder=$1
shift
options=()
targets=()
for arg in "$@"; do
  case $arg in
    -D*) options+=("$arg") ;;
    *) targets+=(--target "$arg") ;;
  esac
done

jobs=${ZM_JOBS:-$(nproc)}
generator=()
# A folder configured before keeps its generator.
if [ ! -f "$folder/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

cmake -S . -B "$folder" "${generator[@]}" -DZM_WERROR=ON "${options[@]}"
cmake --build "$folder" --parallel "$jobs" "${targets[@]}"
