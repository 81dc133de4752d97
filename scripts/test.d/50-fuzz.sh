# The fuzz targets: the saved regression inputs through the normal build's
# test program and through the fuzzers, then a short fuzz run of each target
# (about a minute each, three at a time).
#
# XPMFLT_FUZZ_BUILD names another fuzz build folder than build-fuzz;
# XPMFLT_LINUX_BUILD another Linux build than build (the Linux stage runs
# first and leaves it built); XPMFLT_FUZZ_SECONDS another run time.
set -euo pipefail
source scripts/common.sh
source fuzz/fuzz_build.sh

dir="${XPMFLT_FUZZ_BUILD:-build-fuzz}"
linux="${XPMFLT_LINUX_BUILD:-build}"
seconds="${XPMFLT_FUZZ_SECONDS:-60}"

if [ -x "$linux/bin/test_robustness" ]; then
    "$linux/bin/test_robustness" --gtest_filter='FuzzRegressions.*:FuzzTargets.*' --gtest_brief=1
else
    echo "$linux/bin/test_robustness is missing: run the Linux stage first" >&2
    exit 1
fi

fuzz_build "$dir"
fuzz_seeds "$dir"
for target in "${FUZZ_TARGETS[@]}"; do
    fuzz_replay "$target" "$dir"
done

# The corpora that earlier runs grew are fuzzed further; findings of this
# run fail the stage.
rm -rf "$dir/artifacts"
failed=()
for ((first = 0; first < ${#FUZZ_TARGETS[@]}; first += 3)); do
    wave=("${FUZZ_TARGETS[@]:first:3}")
    pids=()
    for target in "${wave[@]}"; do
        fuzz_run "$target" "$dir" "$seconds" 1 &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || failed+=("${wave[$i]}")
    done
done
for target in "${FUZZ_TARGETS[@]}"; do
    fuzz_summary "$target" "$dir"
done
if [ ${#failed[@]} -gt 0 ]; then
    for target in "${failed[@]}"; do
        grep -v '^#' "$dir/$target.log" | tail -n 40 >&2
    done
    echo "fuzzing found faults in: ${failed[*]}; the inputs are in $dir/artifacts/" >&2
    exit 1
fi
