#!/usr/bin/env bash
# The reliability figures in one table: every part under scripts/reliability.d runs in name
# order against the build and prints its figures as lines
#     FIGURE<TAB>part<TAB>figure<TAB>value
# on standard output (anything else it prints is passed through to standard error). A part
# that exits non-zero has found a fault, or could not measure; the run then fails after the table.
#
#   scripts/reliability.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build}")
export ZIVRA_BUILD_DIR=$build

figures=$(mktemp)
output=
trap 'rm -f "$figures" ${output:+"$output"}' EXIT
failed=()
for part in scripts/reliability.d/*; do
  [[ -x $part ]] || continue
  name=$(basename "$part")
  printf '== %s\n' "$name" >&2
  status=0
  # The part's standard output is kept whole before it is split: a pipe through process
  # substitutions could still be writing when the table is printed, and lose its figures.
  output=$(mktemp)
  "$part" "$build" >"$output" || status=$?
  grep $'^FIGURE\t' "$output" >>"$figures" || true
  grep -v $'^FIGURE\t' "$output" >&2 || true
  rm -f "$output"
  ((status == 0)) || failed+=("$name")
done

printf '\n%-14s %-44s %s\n' "part" "figure" "value"
printf '%-14s %-44s %s\n' "----" "------" "-----"
while IFS=$'\t' read -r _ part figure value; do
  printf '%-14s %-44s %s\n' "$part" "$figure" "$value"
done <"$figures"

if ((${#failed[@]})); then
  printf '\nreliability: failed: %s\n' "${failed[*]}" >&2
  exit 1
fi
