# The test suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source scripts/common.sh
build_linux build-sanitize -DCMAKE_BUILD_TYPE=Debug -DXPMFLT_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure
