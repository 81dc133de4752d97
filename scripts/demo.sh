#!/usr/bin/env bash
# Builds the project and converts the shipped sample through the module.
set -euo pipefail
source scripts/common.sh
build_linux build -DXPMFLT_TESTS=OFF
echo "built build/lib/libxpmflt.so"
