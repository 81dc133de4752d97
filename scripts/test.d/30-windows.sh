# The Windows builds under Wine, 32-bit (x86) and 64-bit (x64) from the same
# sources: the module's export table, the DLLs' and programs' imports (every
# function of the shipped binaries one that their oldest Windows has), their
# version resources; then, for each architecture, from one list: every unit
# test program, programs linked against the import libraries the way MSVC
# links, the module loaded by its path as hosts are told to, the host in
# plain C, the three-call API's example, flthost.exe converting the
# project's XPM files exactly as the Linux build does, byte for byte, and the
# zip's readme followed as written. Last, flthost.exe of each architecture
# given the module of the other.
#
# XPMFLT_WIN32_BUILD, XPMFLT_WIN64_BUILD and XPMFLT_LINUX_BUILD name other
# build folders than build-win32, build-win64 and build (the Linux stage runs
# first and leaves build built).
set -euo pipefail
source scripts/common.sh

win32="${XPMFLT_WIN32_BUILD:-build-win32}"
win64="${XPMFLT_WIN64_BUILD:-build-win64}"
linux="${XPMFLT_LINUX_BUILD:-build}"

# The checks of one architecture: the stage runs this script once more for
# each, with XPMFLT_WINDOWS_ARCH set, the two at once (see the end of this
# part). What differs between them is here: the build folder, MinGW's
# compiler, and how a program is compiled and linked the way MSVC does it
# (x86: MinGW's compiler, whose objects carry no table of safe exception
# handlers, hence /safeseh:no; x64: clang for MSVC's target, with MinGW's
# headers standing in for the Windows SDK, which need __GNUC__ to leave
# clang's own intrinsics alone).
if [ -z "${XPMFLT_WINDOWS_ARCH:-}" ]; then
    need_packages g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest wine wine32:i386 wine64 \
        netpbm llvm lld clang python3-pefile

    # One Wine prefix for both architectures, inside the 64-bit build folder
    # (a 64-bit prefix runs 32-bit programs too), and one server that stays
    # up for the whole stage. The prefix's first start takes a while: it
    # runs while the trees build. No Mono or Gecko: nothing here needs them.
    export WINEPREFIX="$PWD/$win64/wineprefix"
    export WINEARCH=win64
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree=;mshtml="
    wineserver -p 2>/dev/null || true
    trap 'wineserver -k 2>/dev/null || true' EXIT
    mkdir -p "$win64"
    wineboot --init >/dev/null 2>&1 &
    booting=$!

    # Both trees configured, then built at once: neither build uses all of a
    # machine's processors all of the time.
    cmake -S . -B "$win32" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
        -DXPMFLT_WERROR=ON >/dev/null
    cmake -S . -B "$win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
        -DXPMFLT_WERROR=ON >/dev/null
    cmake --build "$win32" >"$win32/build.log" 2>&1 &
    building32=$!
    cmake --build "$win64" >"$win64/build.log" 2>&1 &
    building64=$!
    for tree in "$win32:$building32" "$win64:$building64"; do
        wait "${tree#*:}" || { cat "${tree%:*}/build.log" >&2; exit 1; }
        grep -v '^\[' "${tree%:*}/build.log" || true
    done

    for win in "$win32" "$win64"; do
        tests/windows/check_exports.sh "$win/bin/xpmflt.dll"
        # fltframe.dll exports every function of its C interface under its plain name.
        declared=$(grep -o 'FLTAPI Flt[A-Za-z0-9]*' include/fltframe/fltframe_c.h | sed 's/^FLTAPI //' | sort)
        exported=$(x86_64-w64-mingw32-objdump -p "$win/bin/fltframe.dll" |
            sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\(Flt[A-Za-z0-9]*\)$/\1/p' |
            sort)
        if [ "$declared" != "$exported" ]; then
            echo "$win/bin/fltframe.dll's exports differ from fltframe_c.h:" >&2
            diff <(echo "$declared") <(echo "$exported") >&2 || true
            exit 1
        fi
        echo "$win/bin/fltframe.dll exports the $(wc -l <<<"$declared") functions of its C interface"
        # xpmflt_image.dll exports the functions of its header, and no more.
        declared=$(grep -o 'Xpmflt[A-Za-z0-9]*(' include/xpmflt/xpmflt_image.h | tr -d '(' | sort -u)
        exported=$(x86_64-w64-mingw32-objdump -p "$win/bin/xpmflt_image.dll" |
            sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([A-Za-z0-9_]*\)$/\1/p' |
            sort)
        if [ "$declared" != "$exported" ]; then
            echo "$win/bin/xpmflt_image.dll's exports differ from xpmflt_image.h:" >&2
            diff <(echo "$declared") <(echo "$exported") >&2 || true
            exit 1
        fi
        echo "$win/bin/xpmflt_image.dll exports the $(wc -l <<<"$declared") functions of its header"
        tests/windows/check_imports.sh "$win"/bin/*.dll "$win"/bin/*.exe
    done
    # 32 bits: the module, the framework and the API run on Windows XP,
    # flthost.exe on Vista. 64 bits: all of them on Windows 7.
    tests/windows/check_imports.sh --xp "$win32/bin/xpmflt.dll" "$win32/bin/fltframe.dll" \
        "$win32/bin/xpmflt_image.dll"
    tests/windows/check_imports.sh --vista "$win32/bin/flthost.exe"
    tests/windows/check_imports.sh --win7 "$win64/bin/xpmflt.dll" "$win64/bin/fltframe.dll" \
        "$win64/bin/xpmflt_image.dll" "$win64/bin/flthost.exe"
    for win in "$win32" "$win64"; do
        /usr/bin/python3 tests/windows/check_version.py "$(cat "$win/xpmflt_version.txt")" \
            "$win/bin/xpmflt.dll" "$win/bin/fltframe.dll" "$win/bin/flthost.exe" \
            "$win/bin/xpmflt_image.dll"
    done

    wait "$booting"

    # flthost.exe's masked exports must leave no temporary file in Wine's
    # Temp folder; judged once both architectures are done, as they share it.
    temp_files() { find "$WINEPREFIX/drive_c/users" -iname 'tmp*.tmp' | sort; }
    temp_before=$(temp_files)

    # The two architectures at once, each with its messages in a log, shown
    # when it ends; the stage fails after both when either failed.
    for arch in x86 x64; do
        XPMFLT_WINDOWS_ARCH=$arch bash "${BASH_SOURCE[0]}" >"$win64/checks-$arch.log" 2>&1 &
        eval "checking_$arch=\$!"
    done
    failed=()
    for arch in x86 x64; do
        pid_var="checking_$arch"
        status=0
        wait "${!pid_var}" || status=$?
        banner "$arch"
        cat "$win64/checks-$arch.log"
        [ $status -eq 0 ] || failed+=("$arch")
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "the checks of ${failed[*]} failed" >&2
        exit 1
    fi

    if [ "$(temp_files)" != "$temp_before" ]; then
        echo "flthost.exe left temporary files behind:" >&2
        comm -13 <(echo "$temp_before") <(temp_files) >&2
        exit 1
    fi

    # flthost.exe given a module of the other architecture refuses it in
    # words that say so, not with the loader's error 193. Cases: flthost's
    # build, the module's build, and the start of the message expected (an
    # empty one: success). The module lies in a folder of its own with its
    # framework beside it, as an installed module does.
    wrong="$win64/wrong-architecture"
    rm -rf "$wrong"
    cases=(
        "$win32|$win64|is a 64-bit module; this flthost is 32-bit"
        "$win64|$win32|is a 32-bit module; this flthost is 64-bit"
        "$win32|$win32|"
        "$win64|$win64|"
        "$win32|not-a-module|cannot load the module: "
        "$win64|not-a-module|cannot load the module: "
    )
    wrong_failures=()
    for case in "${cases[@]}"; do
        IFS='|' read -r host module expected <<<"$case"
        folder="$wrong/${host//\//_}-${module//\//_}"
        mkdir -p "$folder"
        if [ "$module" = not-a-module ]; then
            cp samples/sample.xpm "$folder/xpmflt.dll"
        else
            cp "$module/bin/xpmflt.dll" "$module/bin/fltframe.dll" "$folder/"
        fi
        status=0
        wine "$host/bin/flthost.exe" info --module "$folder/xpmflt.dll" samples/sample.xpm \
            </dev/null >"$folder/stdout" 2>"$folder/stderr" || status=$?
        message=$(tr -d '\r' <"$folder/stderr")
        if [ -z "$expected" ]; then
            [ $status -eq 0 ] || wrong_failures+=("$host with $module: status $status, $message")
        elif [ $status -eq 0 ] || [[ "$message" != "flthost: $folder/xpmflt.dll: $expected"* ]]; then
            wrong_failures+=("$host with $module: status $status, \"$message\", not \"$expected\"")
        fi
    done
    if [ ${#wrong_failures[@]} -gt 0 ]; then
        echo "flthost.exe with a module of either architecture:" >&2
        printf '  %s\n' "${wrong_failures[@]}" >&2
        exit 1
    fi
    echo "flthost.exe refuses a module of the other architecture in ${#cases[@]} cases"
    exit 0
fi

case "$XPMFLT_WINDOWS_ARCH" in
x86)
    win="$win32" triplet=i686-w64-mingw32 suffix=win32 wine=wine
    msvc_compile=(i686-w64-mingw32-gcc -c -O2 -ffreestanding -fno-asynchronous-unwind-tables)
    msvc_link=(/machine:x86 /safeseh:no)
    ;;
x64)
    # Wine's own loader of 64-bit programs: the wine command would start
    # them through a 32-bit start.exe, which a signal meant for the program
    # would reach instead.
    win="$win64" triplet=x86_64-w64-mingw32 suffix=win64 wine=/usr/lib/wine/wine64
    msvc_compile=(clang --target=x86_64-pc-windows-msvc -c -O2 -ffreestanding
        -isystem /usr/x86_64-w64-mingw32/include -D__GNUC__=4 -DWIN32_LEAN_AND_MEAN)
    msvc_link=(/machine:x64)
    ;;
*) echo "no Windows architecture $XPMFLT_WINDOWS_ARCH" >&2; exit 1 ;;
esac

# wine passes the program's exit status through. Every program runs; the
# stage fails after them when any failed.
programs=("$win"/bin/test_*.exe)
[ -e "${programs[0]}" ] || { echo "no test programs in $win/bin" >&2; exit 1; }
failed=()
for program in "${programs[@]}"; do
    echo "wine ${program##*/}"
    (cd "$win/bin" && "$wine" "./${program##*/}" --gtest_brief=1) || failed+=("${program##*/}")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "failed under Wine: ${failed[*]}" >&2
    exit 1
fi

# fltframe.lib as MSVC's linker reads it: a program without a C runtime,
# linked by lld-link, which takes MSVC's options and libraries, from an
# object whose calls carry the names that MSVC's compiler gives them (on x86
# the stdcall names with their @n). Its exit status is that of its first
# failed step.
msvc="$win/msvc_import_library"
rm -rf "$msvc"
mkdir -p "$msvc"
# link_as_msvc SOURCE NAME LIBRARY: SOURCE compiled without the C runtime,
# linked by lld-link against the import library $win/lib/LIBRARY.lib as MSVC
# links, and run beside LIBRARY.dll; it exits with the step that failed.
link_as_msvc() {
    local source="$1" name="$2" library="$3" status=0
    "${msvc_compile[@]}" -Iinclude "$source" -o "$msvc/$name.obj"
    lld-link /nologo /subsystem:console /entry:start /nodefaultlib "${msvc_link[@]}" \
        /out:"$msvc/$name.exe" "$msvc/$name.obj" "$win/lib/$library.lib"
    cp "$win/bin/$library.dll" "$msvc/"
    "$wine" "$msvc/$name.exe" || status=$?
    if [ $status -ne 0 ]; then
        echo "the program linked against $library.lib failed at step $status" >&2
        exit 1
    fi
    echo "$library.lib links with lld-link, and the program runs"
}
link_as_msvc tests/windows/msvc_import_library.c program fltframe
# xpmflt_image.lib likewise, for the three-call API.
link_as_msvc tests/windows/msvc_image_library.c image xpmflt_image

# Loading the module as the headers tell hosts to: by its full path, from a
# program in another folder that does not link the framework. Plain
# LoadLibraryW must fail for want of fltframe.dll, LoadLibraryExW with the
# altered search path must find it beside the module.
loading="$win/load_by_path"
rm -rf "$loading"
mkdir -p "$loading/program" "$loading/module"
"$triplet-gcc" -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -Iinclude \
    tests/windows/load_by_path.c -o "$loading/program/load_by_path.exe"
cp "$win/bin/xpmflt.dll" "$win/bin/fltframe.dll" "$loading/module/"
status=0
"$wine" "$loading/program/load_by_path.exe" "$(winepath -w "$PWD/$loading/module/xpmflt.dll")" ||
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
    "$(winepath -w "$PWD/$win/bin/xpmflt.dll")" "$wine" "$win/bin/xpm_c_host.exe"

# The three-call API's example against the Linux build's, byte for byte: on
# every XPM file of the project, on a file many times its first read, and on
# pixels that are all bytes 10, which a standard output in text mode would
# turn into 13 10.
api="$win/image-api"
rm -rf "$api"
mkdir -p "$api/linux" "$api/windows"
printf '/* XPM */\nstatic char *a[] = {\n"4 2 1 1",\n"a c #0A0A0A",\n"aaaa",\n"aaaa"\n};\n' \
    >"$api/line-ends.xpm"
# 2,000 by 1,100 pixels, one character each: 2.2 MB.
awk 'BEGIN {
    print "/* XPM */"; print "static char *a[] = {"; print "\"2000 1100 2 1\","
    print "\"a c #102030\","; print "\"b c None\","
    row = ""; for (x = 0; x < 2000; x++) row = row (x % 7 == 0 ? "b" : "a")
    for (y = 0; y < 1100; y++) print "\"" row "\"" (y < 1099 ? "," : "")
    print "};" }' >"$api/large.xpm"
api_files=("$api/line-ends.xpm" "$api/large.xpm")
for folder in samples tests/fixtures; do
    [ ! -d "$folder" ] || mapfile -d '' -O "${#api_files[@]}" api_files < <(find "$folder" -name '*.xpm' -print0 | sort -z)
done
for file in "${api_files[@]}"; do
    key="${file//\//__}"
    for side in linux windows; do
        status=0
        if [ "$side" = linux ]; then
            "$linux/bin/xpm_to_pam" "$file" >"$api/$side/$key.pam" 2>"$api/$side/$key.stderr" ||
                status=$?
        else
            "$wine" "$win/bin/xpm_to_pam.exe" "$file" >"$api/$side/$key.pam" \
                2>"$api/$side/$key.stderr" || status=$?
            sed -i 's/\r$//' "$api/$side/$key.stderr"
        fi
        echo "$status" >"$api/$side/$key.status"
    done
done
for file in line-ends large; do
    [ "$(cat "$api/linux/${api//\//__}__$file.xpm.status")" = 0 ] ||
        { echo "the Linux xpm_to_pam fails on $file.xpm" >&2; exit 1; }
done
diff -r "$api/linux" "$api/windows" >&2 ||
    { echo "xpm_to_pam.exe differs from the Linux build's" >&2; exit 1; }
echo "xpm_to_pam.exe matches the Linux build's on ${#api_files[@]} files"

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
        "$wine" "$win/bin/flthost.exe" "$@" </dev/null >"$dir/$name.stdout" \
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

# Standard input and output, several inputs at once, and folders given as
# inputs: the same statuses, messages and files on both builds. A PNG read
# from standard input is held in memory, not read from a file.
if [ -e samples/sample.xpm ]; then
    # piped SIDE NAME INPUT ARGS...: as run, with INPUT on standard input.
    piped() {
        local side="$1" name="$2" input="$3"
        shift 3
        local dir="$out/$side" status=0
        if [ "$side" = linux ]; then
            "$linux/bin/flthost" "$@" <"$input" >"$dir/$name.stdout" 2>"$dir/$name.stderr" ||
                status=$?
        else
            "$wine" "$win/bin/flthost.exe" "$@" <"$input" >"$dir/$name.stdout" \
                2>"$dir/$name.stderr" || status=$?
        fi
        echo "$status" >"$dir/$name.status"
        sed -i 's/\r$//' "$dir/$name.stderr"
    }
    "$linux/bin/flthost" import samples/sample.xpm "$out/input/sample.png"
    for side in linux windows; do
        piped "$side" stdin-import-pam samples/sample.xpm import --format pam - -
        piped "$side" stdin-export-png "$out/input/sample.png" export - -
        piped "$side" stdin-export-pam "$out/input/samples__sample.pam" export - -
        piped "$side" stdin-info samples/sample.xpm info -
        sed -i 's/\r$//' "$out/$side/stdin-info.stdout" # text, not a file's bytes
        rm -rf "$out/$side/batch"
        mkdir -p "$out/$side/batch"
        run "$side" batch-import "" import --out-dir "$out/$side/batch" --format pam \
            samples/sample.xpm samples/missing.xpm samples "${files[@]:0:4}"
        run "$side" batch-export "" export --out-dir "$out/$side/batch" \
            "$out/input/sample.png" "$out/input/samples__sample.ppm" samples
        run "$side" batch-info "" info samples/sample.xpm samples samples/missing.xpm
    done
    both folder-import folder.pam import samples
    both folder-export folder.xpm export samples
fi

# ---- flthost.exe: PNG through the Windows Imaging Component, and file names
# outside the ANSI code page. PNG bytes may differ between the builds (other
# encoders), so PNGs are compared by their kind (colour type and bit depth)
# and their pixels (netpbm's pngtopam), and by the XPM that either build
# exports from them.
png="$PWD/$win/png-conversions"
flthost_linux="$PWD/$linux/bin/flthost"
flthost_windows="$PWD/$win/bin/flthost.exe"
rm -rf "$png"
mkdir -p "$png/linux" "$png/windows" "$png/kinds" "$png/names"
png_failures=()

# on SIDE ARGS...: one build's flthost with ARGS, its standard output kept in
# $png/stdout and its messages in $png/stderr; returns its status. Wine gets
# a UTF-8 locale, in which it reads the command line it passes on.
on() {
    local side="$1"
    shift
    if [ "$side" = linux ]; then
        "$flthost_linux" "$@" </dev/null >"$png/stdout" 2>"$png/stderr"
    else
        LC_ALL=C.UTF-8 "$wine" "$flthost_windows" "$@" </dev/null >"$png/stdout" 2>"$png/stderr"
    fi
}
png_kind() { od -An -tu1 -j24 -N2 "$1"; }
png_pixels() { pngtopam -alphapam "$1"; }
png_fail() { png_failures+=("$*"); }

# export_all NAME FILE: both builds export FILE; the XPMs must be identical,
# and so must the statuses. Leaves Linux's status in $export_status.
export_all() {
    local name="$1" file="$2" status_linux=0 status_windows=0
    on linux export "$file" "$png/linux/$name.xpm" || status_linux=$?
    on windows export "$file" "$png/windows/$name.xpm" || status_windows=$?
    export_status=$status_linux
    if [ "$status_linux" != "$status_windows" ]; then
        png_fail "export $file: status $status_linux on Linux, $status_windows on Windows"
    elif [ "$status_linux" = 0 ] && ! cmp -s "$png/linux/$name.xpm" "$png/windows/$name.xpm"; then
        png_fail "export $file: the XPMs differ"
    fi
}

# XPM to PNG on both builds: same status, same kind of PNG, same pixels; then
# each build's PNG back to XPM on both builds, all four XPMs alike.
for file in "${files[@]}"; do
    key="${file//\//__}"
    key="${key%.xpm}"
    status_linux=0 status_windows=0
    on linux import "$file" "$png/linux/$key.png" || status_linux=$?
    on windows import "$file" "$png/windows/$key.png" || status_windows=$?
    if [ "$status_linux" != "$status_windows" ]; then
        png_fail "import $file to PNG: status $status_linux on Linux, $status_windows on Windows"
        continue
    fi
    if [ "$status_linux" != 0 ]; then
        [ ! -e "$png/windows/$key.png" ] || png_fail "import $file to PNG failed but left a file"
        continue
    fi
    [ "$(png_kind "$png/linux/$key.png")" = "$(png_kind "$png/windows/$key.png")" ] ||
        png_fail "import $file to PNG: PNG kinds $(png_kind "$png/linux/$key.png") and $(png_kind "$png/windows/$key.png")"
    cmp -s <(png_pixels "$png/linux/$key.png") <(png_pixels "$png/windows/$key.png") ||
        png_fail "import $file to PNG: the pixels differ"
    export_all "$key.from-linux-png" "$png/linux/$key.png"
    export_all "$key.from-windows-png" "$png/windows/$key.png"
    cmp -s "$png/linux/$key.from-linux-png.xpm" "$png/linux/$key.from-windows-png.xpm" ||
        png_fail "$file: the PNGs of the two builds export to different XPMs"
done

# Every kind of PNG that other writers make, read by both builds.
if [ ${#files[@]} -gt 0 ]; then
    k="$png/kinds"
    printf 'P3\n4 2\n255\n255 0 0 0 255 0 0 0 255 255 0 0\n1 2 3 255 0 0 0 255 0 0 0 255\n' >"$k/rgb.ppm"
    printf 'P3\n2 1\n65535\n65535 32896 1 100 200 300\n' >"$k/rgb16.ppm"
    printf 'P1\n4 2\n1 0 1 0\n0 1 1 0\n' >"$k/bw.pbm"
    printf 'P2\n4 2\n3\n0 1 2 3\n3 2 1 0\n' >"$k/grey2.pgm"
    printf 'P2\n4 2\n15\n0 5 10 15\n15 10 7 1\n' >"$k/grey4.pgm"
    printf 'P2\n4 2\n255\n0 50 100 200\n200 100 50 0\n' >"$k/grey8.pgm"
    printf 'P2\n4 2\n65535\n0 5000 40000 65535\n65535 40000 5000 0\n' >"$k/grey16.pgm"
    printf 'P2\n4 2\n255\n255 128 0 255\n0 10 20 30\n' >"$k/alpha.pgm"
    printf 'P2\n2 1\n65535\n65535 1000\n' >"$k/alpha16.pgm"
    # NAME: pnmtopng arguments (-force: no palette), its files named in $k,
    # where it runs, so that a path with spaces is not split with them.
    kinds=(
        "palette:rgb.ppm"
        "palette-transparent:-transparent rgb:00/ff/00 rgb.ppm"
        "palette-interlaced:-interlace rgb.ppm"
        "grey-1:bw.pbm"
        "grey-1-transparent:-transparent black bw.pbm"
        "grey-2:grey2.pgm"
        "grey-4:grey4.pgm"
        "grey-8:-force grey8.pgm"
        "grey-8-transparent:-force -transparent rgb:32/32/32 grey8.pgm"
        "grey-16:grey16.pgm"
        "grey-16-transparent:-force -transparent rgb:13/13/13 grey16.pgm"
        "grey-alpha:-force -alpha alpha.pgm grey8.pgm"
        "grey-alpha-16:-force -alpha alpha.pgm grey16.pgm"
        "rgb-8:-force rgb.ppm"
        "rgb-8-transparent:-force -transparent rgb:00/ff/00 rgb.ppm"
        "rgb-8-interlaced:-force -interlace rgb.ppm"
        "rgb-16:rgb16.ppm"
        "rgb-16-transparent:-force -transparent rgb:ffff/8080/0001 rgb16.ppm"
        "rgba-8:-force -alpha alpha.pgm rgb.ppm"
        "rgba-8-interlaced:-force -interlace -alpha alpha.pgm rgb.ppm"
        "rgba-16:-force -alpha alpha16.pgm rgb16.ppm"
    )
    for kind in "${kinds[@]}"; do
        name="${kind%%:*}"
        # shellcheck disable=SC2086
        (cd "$k" && pnmtopng ${kind#*:}) >"$k/$name.png" 2>/dev/null
        export_all "kind-$name" "$k/$name.png"
        [ "$export_status" = 0 ] || png_fail "the Linux flthost cannot read $name.png: $(cat "$png/stderr")"
    done
    # A damaged PNG fails on both, and leaves no XPM.
    head -c "$(($(stat -c %s "$k/rgba-8.png") / 2))" "$k/rgba-8.png" >"$k/cut.png"
    export_all cut "$k/cut.png"
    [ "$export_status" != 0 ] && [ ! -e "$png/windows/cut.xpm" ] ||
        png_fail "a damaged PNG: status $export_status, or an XPM left behind"
fi

# File names in several scripts, one outside the Basic Multilingual Plane:
# import to PNG, export back, info, and a missing file, with the same results
# and messages on both builds, and files of exactly these names.
if [ -e samples/sample.xpm ]; then
    for name in "Привет мир" "日本語の画像" "😀 smile" "Ελληνικά-ü"; do
        for side in linux windows; do
            dir="$png/names/$side"
            mkdir -p "$dir"
            cp samples/sample.xpm "$dir/$name.xpm"
            on "$side" import "$dir/$name.xpm" "$dir/$name.png" ||
                png_fail "$side: import of '$name.xpm' to PNG: $(cat "$png/stderr")"
            on "$side" export "$dir/$name.png" "$dir/$name copy.xpm" ||
                png_fail "$side: export of '$name.png': $(cat "$png/stderr")"
            [ -s "$dir/$name.png" ] && [ -s "$dir/$name copy.xpm" ] ||
                png_fail "$side: no files named '$name.png' and '$name copy.xpm'"
            (cd "$dir" && on "$side" info "$name.xpm") || png_fail "$side: info '$name.xpm'"
            tr -d '\r' <"$png/stdout" >"$dir/$name.info"
            status=0
            (cd "$dir" && on "$side" import "$name missing.xpm" "$name.pam") || status=$?
            echo "$status $(tr -d '\r' <"$png/stderr")" >"$dir/$name.missing"
        done
        for result in " copy.xpm" ".info" ".missing"; do
            cmp -s "$png/names/linux/$name$result" "$png/names/windows/$name$result" ||
                png_fail "'$name$result' differs between the builds"
        done
    done
fi

# The module, too, may lie in such a folder.
if [ -e samples/sample.xpm ]; then
    modules="$png/names/модули 模块"
    mkdir -p "$modules"
    cp "$win/bin/xpmflt.dll" "$win/bin/fltframe.dll" "$modules/"
    on windows info --module "$modules/xpmflt.dll" samples/sample.xpm ||
        png_fail "windows: info with the module in '$modules': $(cat "$png/stderr")"
fi

if [ ${#png_failures[@]} -gt 0 ]; then
    echo "flthost.exe and flthost differ on PNG or file names:" >&2
    printf '  %s\n' "${png_failures[@]}" >&2
    exit 1
fi
echo "flthost.exe matches flthost on PNG both ways and on file names in other scripts"
# ---- end of flthost.exe's PNG and file names

# Ctrl-C in the middle of an import: Wine hands SIGINT to the program as
# the console's Ctrl-C. flthost.exe removes its temporary output and ends
# with the status of an interrupted program (STATUS_CONTROL_C_EXIT, of which
# the process's status keeps the low byte). A picture of 40000 by 40000
# pixels, streamed from a 2 by 2 XPM, takes far longer than the wait.
interrupted="$win/interrupted"
rm -rf "$interrupted"
mkdir -p "$interrupted"
printf '/* XPM */\nstatic char *a[] = {\n"2 2 2 1",\n"a c #ff0000",\n"b c #0000ff",\n"ab",\n"ba"\n};\n' \
    >"$interrupted/tiny.xpm"
"$wine" "$win/bin/flthost.exe" import --size 40000x40000 "$interrupted/tiny.xpm" \
    "$interrupted/out.png" </dev/null >/dev/null 2>&1 &
converting=$!
for _ in $(seq 300); do
    compgen -G "$interrupted/out.png.*.tmp" >/dev/null && break
    sleep 0.1
done
compgen -G "$interrupted/out.png.*.tmp" >/dev/null || {
    kill "$converting" 2>/dev/null || true
    echo "flthost.exe made no temporary output to interrupt" >&2
    exit 1
}
kill -INT "$converting"
status=0
wait "$converting" || status=$?
if [ "$status" != 58 ] || [ "$(ls "$interrupted")" != tiny.xpm ]; then
    echo "flthost.exe interrupted: status $status (not 58), files left: $(ls "$interrupted")" >&2
    exit 1
fi
echo "flthost.exe interrupted removes its temporary output"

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

# ---- The Windows zip as a host author unpacks it: the readme's commands run
# as written from the unpacked folder, each command-prompt line through
# Wine's cmd, with MinGW's cross compiler standing in for the readme's gcc;
# their files as the Linux flthost makes them. Then a host linked against
# each import library of the module, which starts only when xpmflt.dll and
# its FilterEntry are found by the names that the library gives.
zipped="$win/zip-check"
rm -rf "$zipped"
mkdir -p "$zipped/unpacked"
XPMFLT_WINDOWS_ARCHS=$XPMFLT_WINDOWS_ARCH XPMFLT_WIN32_BUILD="$win32" XPMFLT_WIN64_BUILD="$win64" \
    bash scripts/package_windows.sh "$zipped" >"$zipped/package.log" 2>&1 ||
    { cat "$zipped/package.log" >&2; exit 1; }
unzip -q "$zipped"/xpmflt-*-$suffix.zip -d "$zipped/unpacked"
top=$(echo "$zipped"/unpacked/xpmflt-*-$suffix)
[ -f "$top/README.txt" ] || { echo "the zip has no README.txt at its top" >&2; exit 1; }
readme=$(tr -d '\r' <"$top/README.txt")
mapfile -t compile < <(sed -n 's/^    \(gcc .*\)$/\1/p' <<<"$readme")
mapfile -t prompt < <(sed -n 's/^    \(bin\\.*\)$/\1/p' <<<"$readme")
[ ${#compile[@]} -ge 2 ] && [ ${#prompt[@]} -ge 4 ] ||
    { echo "README.txt: no gcc commands or too few commands that run bin\\ programs" >&2; exit 1; }
for command in "${compile[@]}"; do
    (
        cd "$top"
        read -ra words <<<"${command//\\//}"
        "$triplet-${words[@]}"
    )
done
{
    echo "@echo off"
    for line in "${prompt[@]}"; do
        printf '%s\nif errorlevel 1 exit /b 1\n' "$line"
    done
} | sed 's/$/\r/' >"$top/readme-steps.bat"
(cd "$top" && "$wine" cmd /c readme-steps.bat) || { echo "README.txt's commands failed under Wine" >&2; exit 1; }
expected="$zipped/expected"
mkdir -p "$expected"
"$linux/bin/flthost" import "$top/samples/sample.xpm" "$expected/sample.pam"
"$linux/bin/flthost" export "$top/sample.png" "$expected/sample-again.xpm"
"$linux/bin/xpm_to_pam" "$top/samples/sample.xpm" >"$expected/sample-rgba.pam"
for file in sample.pam sample-again.xpm sample-rgba.pam; do
    cmp "$expected/$file" "$top/$file" || { echo "README.txt's steps made another $file" >&2; exit 1; }
done
echo "README.txt's steps work as written from the unpacked zip: ${#prompt[@]} commands, ${#compile[@]} builds"

"$triplet-gcc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$top/include" \
    tests/windows/link_module.c "$top/lib/libxpmflt.dll.a" -o "$top/bin/link_mingw.exe"
"${msvc_compile[@]}" -DLINK_WITHOUT_C_RUNTIME -I"$top/include" tests/windows/link_module.c \
    -o "$zipped/link_msvc.obj"
lld-link /nologo /subsystem:console /entry:start /nodefaultlib "${msvc_link[@]}" \
    /out:"$top/bin/link_msvc.exe" "$zipped/link_msvc.obj" "$top/lib/xpmflt.lib"
for program in link_mingw link_msvc; do
    "$wine" "$top/bin/$program.exe" || { echo "$program.exe, linked against the module, failed" >&2; exit 1; }
done
echo "hosts linked against libxpmflt.dll.a and xpmflt.lib start and find FilterEntry"
