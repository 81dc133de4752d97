# Every C++ source is formatted with the project's .clang-format, and the
# scripts' own logic is tested.
set -euo pipefail
source scripts/common.sh
need_packages clang-format
git ls-files -co --exclude-standard -- '*.cpp' '*.h' | grep -v '^src/import/x11_color_table\.cpp$' |
    xargs -r clang-format --dry-run -Werror
# The scripts' own logic that a test can reach without changing the machine.
bash tests/scripts/installed_changes_test.sh
