#!/usr/bin/env bash
# ./run fuzz [SECONDS]: builds the fuzz targets, replays the saved
# regression inputs, then fuzzes every target at once, for SECONDS each or
# until interrupted. The corpora grow in the build folder from run to run;
# findings land in its artifacts/ folder, to be saved in fuzz/regressions/.
#
# XPMFLT_FUZZ_BUILD names another build folder than build-fuzz;
# XPMFLT_FUZZ_JOBS the processes per target (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
source fuzz/fuzz_build.sh

seconds="${1:-0}"
case "$seconds" in
'' | *[!0-9]*)
    echo "usage: ./run fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
dir="${XPMFLT_FUZZ_BUILD:-build-fuzz}"
jobs="${XPMFLT_FUZZ_JOBS:-4}"

banner "building the fuzz targets in $dir"
fuzz_build "$dir"
fuzz_seeds "$dir"
for target in "${FUZZ_TARGETS[@]}"; do
    fuzz_replay "$target" "$dir"
done

if [ "$seconds" -eq 0 ]; then
    banner "fuzzing ${FUZZ_TARGETS[*]} with $jobs processes each, until interrupted"
else
    banner "fuzzing ${FUZZ_TARGETS[*]} with $jobs processes each for $seconds s"
fi
echo "logs: $dir/<target>.log"
pids=()
for target in "${FUZZ_TARGETS[@]}"; do
    fuzz_run "$target" "$dir" "$seconds" "$jobs" &
    pids+=($!)
done
# An interrupt stops the fuzzers; the summary still follows.
trap 'kill "${pids[@]}" 2>/dev/null || true' INT TERM
failed=()
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed+=("${FUZZ_TARGETS[$i]}")
done
trap - INT TERM

for target in "${FUZZ_TARGETS[@]}"; do
    fuzz_summary "$target" "$dir"
done
findings=$(find "$dir/artifacts" -type f | sort)
if [ -n "$findings" ]; then
    echo "findings:" >&2
    echo "$findings" >&2
    exit 1
fi
if [ ${#failed[@]} -gt 0 ] && [ "$seconds" -ne 0 ]; then
    echo "fuzzers that stopped with an error: ${failed[*]} (see their logs)" >&2
    exit 1
fi
