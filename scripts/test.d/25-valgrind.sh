# The test programs of the Linux build once more under valgrind's memcheck:
# reads of uninitialised memory, which the sanitizer stage does not look
# for, in the optimised build that ships, and leaks, as failures. Programs
# that the tests start (flthost in the end-to-end tests) are not followed:
# that would multiply the stage's time, and the module they load is the one
# the unit tests check here.
#
# XPMFLT_LINUX_BUILD names another Linux build than build (the Linux stage
# runs first and leaves it built).
set -euo pipefail
source scripts/common.sh
need_packages valgrind

linux="${XPMFLT_LINUX_BUILD:-build}"
programs=("$linux"/bin/test_*)
[ -x "${programs[0]}" ] || { echo "no test programs in $linux/bin: run the Linux stage first" >&2; exit 1; }

logs="$linux/valgrind"
rm -rf "$logs"
mkdir -p "$logs"
pids=()
for program in "${programs[@]}"; do
    valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        "$program" --gtest_brief=1 >"$logs/${program##*/}.log" 2>&1 &
    pids+=($!)
done
failed=()
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed+=("${programs[$i]##*/}")
done
if [ ${#failed[@]} -gt 0 ]; then
    for name in "${failed[@]}"; do
        echo "--- $name" >&2
        tail -n 60 "$logs/$name.log" >&2
    done
    echo "failed under valgrind: ${failed[*]} (--track-origins=yes tells where a value came from)" >&2
    exit 1
fi
echo "clean under valgrind: ${programs[*]##*/}"
