# The benchmark program builds with -Werror (Release, `build-bench-check/`),
# so that a change to the module or the host kit cannot leave `./run bench`
# broken. It is not run here: its figures come from `./run bench`.
set -euo pipefail
source scripts/common.sh
need_packages libbenchmark-dev libxpm-dev libgdk-pixbuf-2.0-dev pkg-config
build_linux build-bench-check -DCMAKE_BUILD_TYPE=Release -DXPMFLT_BENCH=ON -DXPMFLT_TESTS=OFF
