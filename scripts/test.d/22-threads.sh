# The threaded transfers once more, the module and the framework built with
# ThreadSanitizer: any data race between transfers on separate clips fails.
set -euo pipefail
source scripts/common.sh
need_build_tools
tsan=(-fsanitize=thread -fno-omit-frame-pointer)
cmake -S . -B build-tsan -G Ninja -DXPMFLT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="${tsan[*]}" -DCMAKE_CXX_FLAGS="${tsan[*]}" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
    >/dev/null
cmake --build build-tsan --target test_threads
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/bin/test_threads --gtest_brief=1
