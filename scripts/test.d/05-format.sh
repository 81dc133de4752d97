# Every C++ source is formatted with the project's .clang-format.
set -euo pipefail
source scripts/common.sh
need_packages clang-format
git ls-files -co --exclude-standard -- '*.cpp' '*.h' | grep -v '^src/import/x11_color_table\.cpp$' |
    xargs -r clang-format --dry-run -Werror
