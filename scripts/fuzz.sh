#!/usr/bin/env bash
# The fuzz targets of build-fuzz/ (cmake --preset fuzz).
#
#   scripts/fuzz.sh [TARGET...]           fuzz each target for its set time, then print the
#                                         table: executions, executions per second, findings
#   scripts/fuzz.sh --replay [TARGET...]  run every committed corpus file once (the test suite)
#
# FUZZ_SECONDS sets one time for every target (default: each target's own, long enough for at
# least 10 million executions on a machine of 15 cores); FUZZ_WORKERS the fuzzing processes per
# target (default 4). A run's findings (crash-*, leak-*, timeout-*, oom-*) stay in
# build-fuzz/fuzz-run/<target>/findings/ and make the run fail; a fixed finding's reproducer
# belongs in fuzz/corpus/<target>/, which the replay then covers.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build-fuzz/bin
corpus=fuzz/corpus
# Seconds per target: ten million executions at the rates measured with four workers on a
# busy machine of 15 cores, and a third as much again for the slowing that a growing corpus
# brings. The targets that write files or wait for the storage queue are the slow ones; the
# file-conditions target makes a save, a load, a record write and a frames save per input
# (some 4,000 inputs a second a worker). The targets that run replies in the page's engine
# spend their first two or three minutes on leak checks after every input (the engine's
# collector frees later than the input ends) until libFuzzer stops them.
declare -A seconds=(
  [bridge_message]=360 [csv_export]=720 [state_load]=480 [csv_import]=200
  [json_roundtrip]=480 [chart_document]=480 [price_index]=100 [claude_answer]=120
  [fetch_time]=40 [https_url]=60 [file_conditions]=900
)
all=(bridge_message json_roundtrip https_url csv_import csv_export chart_document price_index
     fetch_time state_load claude_answer file_conditions)
# Inputs up to 128 KB where the bounds of a message or a state lie beyond libFuzzer's default
# of 4 KB (a value nested to its limit, a state with its envelope); 4 KB elsewhere.
declare -A max_len=([bridge_message]=131072 [state_load]=131072 [json_roundtrip]=131072)

replay=false
if [[ ${1:-} == --replay ]]; then
  replay=true
  shift
fi
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")
for target in "${targets[@]}"; do
  if [[ ! -x $bin/fuzz_$target ]]; then
    echo "fuzz: no target $bin/fuzz_$target (build it with cmake --preset fuzz)" >&2
    exit 2
  fi
done

# The targets' files go to a memory file system, where durable writes cost little; the
# folder is this run's own and goes with it.
scratch_base=/dev/shm
[[ -d $scratch_base && -w $scratch_base ]] || scratch_base=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$scratch_base/zivra-fuzz.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
export TMPDIR=$scratch
# Stop at the first sanitizer report, with the place it came from.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}
if [[ -z ${ASAN_SYMBOLIZER_PATH:-} ]] && command -v llvm-symbolizer >/dev/null; then
  export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
fi

if $replay; then
  status=0
  for target in "${targets[@]}"; do
    files=("$corpus/$target"/*)
    if ! "$bin/fuzz_$target" -timeout=25 -rss_limit_mb=4096 "${files[@]}" \
      >"$scratch/$target.log" 2>&1; then
      echo "fuzz replay: $target FAILED" >&2
      tail -n 40 "$scratch/$target.log" >&2
      status=1
    else
      echo "fuzz replay: $target: ${#files[@]} inputs passed"
    fi
  done
  exit "$status"
fi

workers=${FUZZ_WORKERS:-4}
run=build-fuzz/fuzz-run
rows=()
total_findings=0
for target in "${targets[@]}"; do
  time=${FUZZ_SECONDS:-${seconds[$target]}}
  out=$run/$target
  rm -rf "$out"
  mkdir -p "$out/corpus" "$out/findings"
  echo "fuzz: $target, $workers workers for ${time}s" >&2
  pids=()
  for ((w = 0; w < workers; w++)); do
    "$bin/fuzz_$target" -max_total_time="$time" -timeout=25 -rss_limit_mb=4096 \
      -max_len="${max_len[$target]:-4096}" \
      -print_final_stats=1 -artifact_prefix="$out/findings/" \
      "$out/corpus" "$corpus/$target" >"$out/worker-$w.log" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  executions=0
  for log in "$out"/worker-*.log; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    executions=$((executions + ${n:-0}))
  done
  findings=$(find "$out/findings" -type f | wc -l)
  total_findings=$((total_findings + findings))
  rows+=("$(printf '%-16s %14d %10d %9d' "$target" "$executions" $((executions / time)) \
    "$findings")")
done

printf '\n%-16s %14s %10s %9s\n' target executions "exec/s" findings
printf '%s\n' "${rows[@]}"
printf '\n%s, %s cores, %s workers per target\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(nproc)" \
  "$workers"
if ((total_findings)); then
  echo "fuzz: $total_findings findings in $run/*/findings/" >&2
  exit 1
fi
