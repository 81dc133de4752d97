#!/usr/bin/env bash
# The tree copied into a folder of mode 0700 (as `mktemp -d`, /root and new
# home folders are) whose path has spaces, there built and tested: the tests
# that name the tree's own paths in commands and run programs as another
# user (flthost's, the end-to-end tests and the GdkPixbuf loader's) must pass
# in such a clone too. Only their programs are built. The copy lies in DIR
# (default build-closed), inside this tree, and is removed afterwards.
#
# Run from the repository root: bash scripts/closed_folder_clone.sh [DIR]
set -euo pipefail
source scripts/common.sh

top="$PWD/${1:-build-closed}"
rm -rf "$top"
mkdir -p "$top"
chmod 0700 "$top"
trap 'rm -rf "$top"' EXIT
clone="$top/a folder with spaces/xpm flt"
mkdir -p "$clone"
# The files of the tree as they stand, committed or not, without builds.
git ls-files -z -co --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$clone"
cd "$clone"
need_build_tools
cmake -S . -B "build dir" -G Ninja -DXPMFLT_WERROR=ON >/dev/null
cmake --build "build dir" --target test_flthost test_e2e test_pixbuf_loader
ctest --test-dir "build dir" --output-on-failure -R '^(flthost|e2e|pixbuf_loader)$'
