#!/usr/bin/env bash
# ./run bench [OPTIONS]: the module against its peers. Builds a Release tree in
# build-bench/, runs the in-process benchmark program (OPTIONS go to it, for
# example --benchmark_filter=import or --slow-peers), then the whole-process
# comparison with netpbm and the memory figure, then flthost's batches at one
# and at four jobs and check against import.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

need_build_tools
need_packages libxpm-dev libgdk-pixbuf-2.0-dev netpbm hyperfine time libbenchmark-dev python3

banner "build: build-bench (Release)"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DXPMFLT_WERROR=ON \
    -DXPMFLT_BENCH=ON -DXPMFLT_TESTS=OFF >/dev/null
cmake --build build-bench

banner "machine"
echo "$(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"

banner "in process: the module against libXpm and GdkPixbuf"
# Each benchmark runs three times and its median stands for it, so that one
# disturbed run on a shared machine does not decide a target.
build-bench/bin/xpmflt_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"

banner "whole processes: flthost against netpbm"
bash bench/compare_netpbm.sh build-bench

banner "whole processes: flthost's batches at one and at four jobs, and check"
bash bench/compare_jobs.sh build-bench

banner "Python: Pillow with xpmflt's plugin against Pillow's own"
# Image.open(...).load() of the same files through each plugin, and what
# each reads of the project's files, the small icons and the real icons
# that the whole-process comparison keeps in build-bench/bench-icons.
need_packages python3-pil
python_inputs="$(mktemp -d "${TMPDIR:-/tmp}/xpmflt-python-bench.XXXXXX")"
build-bench/bin/xpmflt_bench --write-inputs="$python_inputs"
mkdir "$python_inputs/icons"
build-bench/bin/xpmflt_bench --write-icons="$python_inputs/icons"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$PWD/python" \
    XPMFLT_IMAGE_LIBRARY="$PWD/build-bench/lib/libxpmflt_image.so.1" \
    /usr/bin/python3 bench/python_plugin.py build-bench/bin/flthost "$python_inputs" \
    build-bench/bench-icons/files
rm -rf "$python_inputs"

banner "glycin: the glycin loader against glycin-image-rs, through libglycin"
# In the sid system of the test stage 60-sid.sh, when it is there: glycin is
# in no older Debian.
if [ -e build/sid/root.made ] && [ "$(id -u)" -eq 0 ]; then
    source scripts/sid_system.sh
    mkdir -p build/sid/bench
    # shellcheck disable=SC2016 # expanded in the sid system
    sid_run build/sid/root build/sid/bench '
        cmake -S /src -B /build/tree -G Ninja -DCMAKE_BUILD_TYPE=Release -DXPMFLT_TESTS=OFF >/dev/null &&
        cmake --build /build/tree >/dev/null && sh bench/glycin_bench.sh /build/tree 5'
else
    echo "not run: no sid system in build/sid (made by scripts/test.d/60-sid.sh, as root)"
fi
