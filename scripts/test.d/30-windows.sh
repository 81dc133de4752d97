# The 32-bit Windows build under Wine: the module's export table, the DLLs'
# and programs' imports (every function of the shipped binaries one that
# their oldest Windows has), their version resources, every unit test
# program, a program linked against fltframe.lib the way MSVC links, the
# module loaded by its path as hosts are told to, the host in plain C, and
# flthost.exe converting the project's XPM files exactly as
# the Linux build does, byte for byte.
#
# XPMFLT_WIN32_BUILD and XPMFLT_LINUX_BUILD name other build folders than
# build-win32 and build (the Linux stage runs first and leaves build built).
set -euo pipefail
source scripts/common.sh
need_packages g++-mingw-w64-i686 googletest wine wine32:i386 netpbm llvm lld python3-pefile

win="${XPMFLT_WIN32_BUILD:-build-win32}"
linux="${XPMFLT_LINUX_BUILD:-build}"

cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DXPMFLT_WERROR=ON >/dev/null
cmake --build "$win"
tests/windows/check_exports.sh "$win/bin/xpmflt.dll"
# fltframe.dll exports every function of its C interface under its plain name.
declared=$(grep -o 'FLTAPI Flt[A-Za-z0-9]*' include/fltframe/fltframe_c.h | sed 's/^FLTAPI //' | sort)
exported=$(i686-w64-mingw32-objdump -p "$win/bin/fltframe.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\(Flt[A-Za-z0-9]*\)$/\1/p' |
    sort)
if [ "$declared" != "$exported" ]; then
    echo "fltframe.dll's exports differ from fltframe_c.h:" >&2
    diff <(echo "$declared") <(echo "$exported") >&2 || true
    exit 1
fi
echo "fltframe.dll exports the $(wc -l <<<"$declared") functions of its C interface"
tests/windows/check_imports.sh "$win"/bin/*.dll "$win"/bin/*.exe
# The module and the framework run on Windows XP, flthost.exe on Vista.
tests/windows/check_imports.sh --xp "$win/bin/xpmflt.dll" "$win/bin/fltframe.dll"
shipped=("$win/bin/xpmflt.dll" "$win/bin/fltframe.dll")
if [ -e "$win/bin/flthost.exe" ]; then
    tests/windows/check_imports.sh --vista "$win/bin/flthost.exe"
    shipped+=("$win/bin/flthost.exe")
fi
/usr/bin/python3 tests/windows/check_version.py "$(cat "$win/xpmflt_version.txt")" "${shipped[@]}"

# One Wine prefix, inside the build folder, and one server that stays up for
# the whole stage; the prefix's first start takes a while. No Mono or Gecko:
# nothing here needs them.
export WINEPREFIX="$PWD/$win/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot --init >/dev/null 2>&1

# wine passes the program's exit status through. Every program runs; the
# stage fails after them when any failed.
programs=("$win"/bin/test_*.exe)
[ -e "${programs[0]}" ] || { echo "no test programs in $win/bin" >&2; exit 1; }
failed=()
for program in "${programs[@]}"; do
    echo "wine ${program##*/}"
    (cd "$win/bin" && wine "./${program##*/}" --gtest_brief=1) || failed+=("${program##*/}")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "failed under Wine: ${failed[*]}" >&2
    exit 1
fi

# fltframe.lib as MSVC's linker reads it: a program without a C runtime,
# linked by lld-link, which takes MSVC's options and libraries, from an
# object whose calls carry the stdcall names that MSVC's compiler gives them.
# (MinGW's objects carry no table of safe exception handlers, hence
# /safeseh:no.) Its exit status is that of its first failed step.
msvc="$win/msvc_import_library"
rm -rf "$msvc"
mkdir -p "$msvc"
i686-w64-mingw32-gcc -c -O2 -ffreestanding -fno-asynchronous-unwind-tables -Iinclude \
    tests/windows/msvc_import_library.c -o "$msvc/program.obj"
lld-link /nologo /subsystem:console /entry:start /nodefaultlib /safeseh:no \
    /out:"$msvc/program.exe" "$msvc/program.obj" "$win/lib/fltframe.lib"
cp "$win/bin/fltframe.dll" "$msvc/"
status=0
wine "$msvc/program.exe" || status=$?
if [ $status -ne 0 ]; then
    echo "the program linked against fltframe.lib failed at step $status" >&2
    exit 1
fi
echo "fltframe.lib links with lld-link, and the program runs"

# Loading the module as the headers tell hosts to: by its full path, from a
# program in another folder that does not link the framework. Plain
# LoadLibraryW must fail for want of fltframe.dll, LoadLibraryExW with the
# altered search path must find it beside the module.
loading="$win/load_by_path"
rm -rf "$loading"
mkdir -p "$loading/program" "$loading/module"
i686-w64-mingw32-gcc -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -Iinclude \
    tests/windows/load_by_path.c -o "$loading/program/load_by_path.exe"
cp "$win/bin/xpmflt.dll" "$win/bin/fltframe.dll" "$loading/module/"
status=0
wine "$loading/program/load_by_path.exe" "$(winepath -w "$PWD/$loading/module/xpmflt.dll")" ||
    status=$?
if [ $status -ne 0 ]; then
    echo "loading the module by its path failed at step $status" >&2
    exit 1
fi
echo "the module loads by its full path with LOAD_WITH_ALTERED_SEARCH_PATH, and only so"

# The command-line host, once it is part of the build.
if [ ! -e src/flthost/CMakeLists.txt ]; then
    echo "no src/flthost yet: conversions skipped"
    exit 0
fi
[ -x "$linux/bin/flthost" ] || { echo "$linux/bin/flthost is missing: run the Linux stage first" >&2; exit 1; }
[ -e "$win/bin/flthost.exe" ] || { echo "$win/bin/flthost.exe was not built" >&2; exit 1; }

# The host in plain C, under Wine, against the Linux flthost (which the
# conversions below compare with flthost.exe). It loads the module by its
# full Windows path, as a host does.
tests/c_host/compare_with_flthost.sh "$win/c_host" "$linux/bin/flthost" \
    "$(winepath -w "$PWD/$win/bin/xpmflt.dll")" wine "$win/bin/xpm_c_host.exe"

out="$win/conversions"
rm -rf "$out"
mkdir -p "$out/linux" "$out/windows"

# run SIDE NAME OUTPUT ARGS...: runs flthost of one build with ARGS and, unless
# OUTPUT is empty, the output file OUTPUT in the side's folder. It keeps the
# exit status, standard output and standard error as NAME.status, .stdout and
# .stderr there. Console text is compared without the carriage returns that
# the Windows C runtime adds to it, and with the side's folder named OUT;
# files are compared as they are.
run() {
    local side="$1" name="$2" output="$3"
    shift 3
    local dir="$out/$side" status=0
    [ -z "$output" ] || set -- "$@" "$dir/$output"
    if [ "$side" = linux ]; then
        "$linux/bin/flthost" "$@" </dev/null >"$dir/$name.stdout" 2>"$dir/$name.stderr" ||
            status=$?
    else
        wine "$win/bin/flthost.exe" "$@" </dev/null >"$dir/$name.stdout" \
            2>"$dir/$name.stderr" || status=$?
    fi
    echo "$status" >"$dir/$name.status"
    # Messages that name the output file name it in the side's own folder.
    local folder
    folder=$(printf '%s/' "$dir" | sed 's/[].[*^$\\/]/\\&/g')
    sed -i "s/\r\$//; s/$folder/OUT\//g" "$dir/$name.stdout" "$dir/$name.stderr"
}

# both NAME OUTPUT ARGS...: the same with both builds.
both() {
    run linux "$@"
    run windows "$@"
}

# The masked exports below must leave no temporary file in Wine's Temp folder.
temp_files() { find "$WINEPREFIX/drive_c/users" -iname 'tmp*.tmp' | sort; }
temp_before=$(temp_files)

files=()
for folder in samples tests/fixtures; do
    [ ! -d "$folder" ] || mapfile -d '' -O "${#files[@]}" files < <(find "$folder" -name '*.xpm' -print0 | sort -z)
done
echo "converting ${#files[@]} XPM files with flthost and flthost.exe"
for file in "${files[@]}"; do
    key="${file//\//__}"
    key="${key%.xpm}"
    both "$key.info" "" info "$file"
    both "$key.import-pam" "$key.pam" import "$file"
    both "$key.import-ppm" "$key.ppm" import "$file"
    # A crop inside the image, and a size that stretches its width and
    # shrinks its height, from the size that the Linux build reports.
    width=$(sed -n 's/^width: *\([0-9]*\)$/\1/p' "$out/linux/$key.info.stdout")
    height=$(sed -n 's/^height: *\([0-9]*\)$/\1/p' "$out/linux/$key.info.stdout")
    if [ -n "$width" ] && [ -n "$height" ] && [ "$width" -gt 0 ] && [ "$height" -gt 0 ]; then
        crop="$((width / 4)),$((height / 4)),$((width - 1 - width / 4)),$((height - 1 - height / 4))"
        both "$key.crop" "$key.crop.pam" import --crop "$crop" "$file"
        both "$key.size" "$key.size.pam" import --size "$((width * 3 / 2 + 1))x$((height / 2 + 1))" "$file"
    fi

    # Export the same pictures with both: the Linux import's, as PAM, PPM
    # and PGM, so that each side's export is compared on identical input.
    [ -e "$out/linux/$key.pam" ] || continue
    mkdir -p "$out/input"
    cp "$out/linux/$key.pam" "$out/input/$key.pam"
    cp "$out/linux/$key.ppm" "$out/input/$key.ppm"
    ppmtopgm "$out/input/$key.ppm" >"$out/input/$key.pgm"
    both "$key.export-pam" "$key.from-pam.xpm" export "$out/input/$key.pam"
    both "$key.export-pam-8" "$key.from-pam-8.xpm" export --bits 8 "$out/input/$key.pam"
    both "$key.export-ppm" "$key.from-ppm.xpm" export "$out/input/$key.ppm"
    both "$key.export-pgm" "$key.from-pgm.xpm" export "$out/input/$key.pgm"
done

# Without libpng the Windows host refuses PNG, clearly and without leaving a
# file behind.
if [ ${#files[@]} -gt 0 ]; then
    run windows png png.png import "${files[0]}"
    if [ "$(cat "$out/windows/png.status")" = 0 ] || [ -e "$out/windows/png.png" ] ||
        [ ! -s "$out/windows/png.stderr" ]; then
        echo "flthost.exe import to .png: status $(cat "$out/windows/png.status")," \
            "stderr: $(cat "$out/windows/png.stderr")" >&2
        exit 1
    fi
    rm "$out/windows/png."*
fi

if [ "$(temp_files)" != "$temp_before" ]; then
    echo "flthost.exe left temporary files behind:" >&2
    comm -13 <(echo "$temp_before") <(temp_files) >&2
    exit 1
fi

# The samples are good files: a comparison of two failures proves nothing.
for file in samples/*.xpm; do
    [ -e "$file" ] || continue
    key="${file//\//__}"
    key="${key%.xpm}"
    if [ "$(cat "$out/linux/$key.import-pam.status")" != 0 ]; then
        echo "the Linux flthost fails on $file:" >&2
        cat "$out/linux/$key.import-pam.stderr" >&2
        exit 1
    fi
done

if ! diff -rq "$out/linux" "$out/windows" >"$out/differences"; then
    echo "flthost.exe under Wine differs from the Linux flthost:" >&2
    cat "$out/differences" >&2
    # Statuses and messages are short: show them.
    grep -o "$out/linux/[^ ]*\.\(status\|stdout\|stderr\)" "$out/differences" |
        while read -r left; do
            diff "$left" "$out/windows/${left#"$out/linux/"}" >&2 || true
        done
    exit 1
fi
compared=$(find "$out/linux" -name '*.status' | wc -l)
succeeded=$(grep -lx 0 "$out"/linux/*.status 2>/dev/null | wc -l)
echo "flthost.exe matches flthost: $compared conversions, $succeeded of them successful"
