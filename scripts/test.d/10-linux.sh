# The Linux build and its test suite.
set -euo pipefail
source scripts/common.sh
build_linux build
ctest --test-dir build --output-on-failure
