#!/usr/bin/env bash
# The whole test suite: the regular build, then the address/undefined-behaviour build, then
# the thread-sanitizer build of the queue tests. Each step stops the run on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

# The tests talk only to loopback. As root they run in a network namespace of their own with
# nothing but loopback, so that no test can reach another host even by mistake.
isolated() {
  if [[ $(id -u) -eq 0 ]] && command -v unshare >/dev/null && command -v ip >/dev/null; then
    unshare --net -- sh -c 'ip link set lo up && exec "$@"' isolated "$@"
  else
    "$@"
  fi
}

isolated ctest --preset default -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
isolated ctest --preset asan -j "$jobs"

# The thread sanitizer watches the queues: only their tests are built and run there.
queue_targets=()
for source in tests/*/*queue*_test.cpp; do
  [[ -e $source ]] || continue
  layer=$(basename "$(dirname "$source")")
  queue_targets+=("${layer}_$(basename "$source" .cpp)")
done
if ((${#queue_targets[@]})); then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs" --target "${queue_targets[@]}"
  isolated ctest --preset tsan -j "$jobs"
fi
