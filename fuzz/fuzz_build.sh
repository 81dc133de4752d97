# Shared by scripts/fuzz.sh and the test stage: the fuzz build, its seed
# corpora and the runs. Source it from the repository root after
# scripts/common.sh.

FUZZ_TARGETS=(import export differential image_api netpbm png pixbuf_loader)

# fuzz_build DIR: installs clang and its fuzzer runtime, then configures and
# builds the fuzz targets in DIR.
fuzz_build() {
    local dir="$1"
    need_packages cmake ninja-build clang libclang-rt-14-dev libxpm-dev libpng-dev pkg-config \
        libgdk-pixbuf-2.0-dev
    cmake -S fuzz -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DXPMFLT_WERROR=ON >/dev/null
    # flthost too: it makes the seeds of the targets of its readers.
    cmake --build "$dir" --target all flthost
}

# fuzz_seeds DIR: writes the seed corpora into DIR/seeds/<target>. Import
# seeds are the project's XPM files behind a few choices of the host; export
# seeds are a few images whose bytes come from the same files.
fuzz_seeds() {
    local seeds="$1/seeds"
    rm -rf "$seeds"
    mkdir -p "$seeds/import" "$seeds/export" "$seeds/differential" "$seeds/image_api"
    local files=()
    local folder
    for folder in samples tests/fixtures tests/e2e/fixtures; do
        [ ! -d "$folder" ] || mapfile -d '' -O "${#files[@]}" files < <(find "$folder" -name '*.xpm' -print0 | sort -z)
    done
    # The host's choices of the import target (fuzz/fuzz_targets.h): the whole
    # image; a crop one pixel in from every side; resampled to 6 x 4;
    # resampled under AppSettings 0x40; the mask first, without FLTMSG_INFO;
    # reads of 7 bytes with a refused seventh read.
    local import_headers=(
        '\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00'
        '\x00\x0c\x01\x01\x01\x01\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00'
        '\x04\x00\x00\x00\x05\x03\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00'
        '\x02\x10\x00\x00\x07\x07\x01\x00\x00\x00\x00\x00\x00\x10\x00\x04'
        '\x49\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00'
        '\x00\x00\x00\x00\x00\x00\x02\x02\x07\x01\x00\x00\x07\x00\x00\x00'
    )
    # Images of the export target: 24 bits, 8 x 8, one clip; 24 bits with a
    # mask; 8 bits with 16 colours, one clip and masked; 1 bit, one clip and
    # masked; a gradient of 2,560 colours; 9,000 colours; the mask twice; the
    # image twice; the mask alone; a mask wider than its image.
    local export_headers=(
        '\x02\x08\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
        '\x02\x10\x10\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00'
        '\x01\x10\x04\x10\x04\x10\x00\x00\x00\x00\x00\x00\x00\x00'
        '\x01\x10\x04\x10\x34\x10\x00\x00\x01\x00\x00\x00\x00\x00'
        '\x00\x09\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
        '\x00\x09\x03\x00\x30\x00\x00\x00\x01\x00\x00\x00\x00\x00'
        '\x02\x40\x28\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00'
        '\x02\x64\x64\x00\x04\x28\x23\x00\x00\x00\x00\x00\x00\x00'
        '\x02\x05\x03\x00\x30\x00\x00\x00\x04\x00\x00\x00\x00\x00'
        '\x01\x05\x03\x08\x30\x00\x00\x00\x03\x00\x00\x00\x00\x00'
        '\x02\x05\x03\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00'
        '\x02\x10\x10\x00\x00\x00\x00\x00\x01\x00\x00\x7a\x00\x00'
    )
    local file header n=0
    for file in "${files[@]}"; do
        for header in "${import_headers[@]}"; do
            n=$((n + 1))
            { printf "$header"; cat "$file"; } >"$seeds/import/seed-$n"
        done
    done
    # The API's target reads the files as they are.
    n=0
    for file in "${files[@]}"; do
        n=$((n + 1))
        cp "$file" "$seeds/image_api/seed-$n"
    done
    # The differential target makes its file from any bytes: a few of the
    # project's files stand in as seeds.
    n=0
    for file in "${files[@]:0:8}"; do
        n=$((n + 1))
        head -c 400 "$file" >"$seeds/differential/seed-$n"
    done
    n=0
    for header in "${export_headers[@]}"; do
        n=$((n + 1))
        { printf "$header"; head -c 600 "${files[$((n % ${#files[@]}))]}"; } >"$seeds/export/seed-$n"
    done
    fuzz_host_seeds "$1" "${files[@]}"
}

# fuzz_host_seeds DIR FILE...: the seeds of the targets of the hosts' readers
# (fuzz/host_fuzz_targets.h). The XPM files go through the fuzz build's
# flthost to PAM, PPM and PNG, and behind the loader target's choices; a few
# netpbm forms that flthost does not write are made here.
fuzz_host_seeds() {
    local dir="$1"
    shift
    local seeds="$dir/seeds" work="$dir/seed-work"
    rm -rf "$work"
    mkdir -p "$seeds/netpbm" "$seeds/png" "$seeds/pixbuf_loader" "$work"
    local file n=0 format
    for file in "$@"; do
        n=$((n + 1))
        for format in pam ppm png; do
            "$dir/xpmflt/bin/flthost" import -q "$file" "$work/$n.$format" 2>/dev/null || true
        done
    done
    # PGM of 8 and 16 bits with a comment, PBM, and PAM of grey, grey with
    # alpha, black and white with alpha, and 16-bit RGB.
    printf 'P5\n# a comment\n3 2\n255\n\x00\x80\xff\x10\x20\x30' >"$work/grey.pgm"
    printf 'P5 2 2 1000\n\x00\x00\x03\xe8\x01\xf4\x00\x10' >"$work/deep.pgm"
    printf 'P4\n10 2\n\xa5\x40\x5a\x80' >"$work/bits.pbm"
    printf 'P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x10\xf0' \
        >"$work/grey.pam"
    printf 'P7\n# alpha\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x10\xff\xf0\x00' \
        >"$work/grey-alpha.pam"
    printf 'P7\nWIDTH 3\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n\x00\x01\x01\x01\x01\x00' \
        >"$work/bilevel-alpha.pam"
    printf 'P7\nWIDTH 1\nHEIGHT 2\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n\x00\x01\x02\x03\x04\x05\xff\xff\x00\x00\x80\x00' \
        >"$work/deep.pam"
    # The choices of the netpbm target: bytes in memory; an open file with
    # rows in another order; through the module at 8 bits; at 1 bit.
    local choices
    n=0
    for file in "$work"/*.pam "$work"/*.ppm "$work"/*.pgm "$work"/*.pbm; do
        [ -e "$file" ] || continue
        for choices in '\x00' '\x51' '\x0c' '\x0a'; do
            n=$((n + 1))
            { printf "$choices"; cat "$file"; } >"$seeds/netpbm/seed-$n"
        done
    done
    # The PNG target: check sums made right, from memory and from a file.
    n=0
    for file in "$work"/*.png; do
        [ -e "$file" ] || continue
        for choices in '\x00' '\x06'; do
            n=$((n + 1))
            { printf "$choices"; cat "$file"; } >"$seeds/png/seed-$n"
        done
    done
    # The loader target: pieces of up to 4 KB, 16 bytes and single bytes;
    # the size halved, asked for nothing, or not asked; saves at each depth,
    # to a file, and to a callback that refuses its second call.
    local loader_heads=(
        '\x00\x0c\x01\x00bits=8'
        '\x01\x04\x02\x00'
        '\x02\x00\x03\x00bits=24'
        '\x03\x08\x04\x05bits=1'
        '\x08\x06\x05\x00bits=8\nbits=1'
        '\x14\x0a\x06\x01bits=24\ncolour=none'
    )
    n=0
    for file in "$@"; do
        n=$((n + 1))
        { printf "${loader_heads[$((n % ${#loader_heads[@]}))]}\x00"; cat "$file"; } \
            >"$seeds/pixbuf_loader/seed-$n"
    done
}

# fuzz_options TARGET DIR: the libFuzzer options every run of TARGET uses.
fuzz_options() {
    local target="$1" dir="$2"
    mkdir -p "$dir/artifacts/$target"
    local options=(-timeout=10 -max_len=16384 "-artifact_prefix=$dir/artifacts/$target/")
    case "$target" in
    netpbm | png | pixbuf_loader)
        # What the hosts read must not make them allocate far beyond the
        # input: a block of 64 MB is a finding, as a header that declares
        # 100,000,000 pixels over a few bytes is.
        options+=(-rss_limit_mb=1024 -malloc_limit_mb=64)
        ;;
    image_api)
        # The three-call API's read: its own heap refuses the RGBA block
        # of an image of over a million pixels; the fuzzer's limit is for
        # whatever else would run away.
        options+=(-rss_limit_mb=1024 -malloc_limit_mb=128)
        ;;
    *)
        options+=(-rss_limit_mb=2048)
        ;;
    esac
    case "$target" in
    import | pixbuf_loader | image_api) options+=("-dict=fuzz/xpm.dict") ;;
    netpbm | png) options+=("-dict=fuzz/$target.dict") ;;
    esac
    printf '%s\n' "${options[@]}"
}

# fuzz_replay TARGET DIR: runs every saved regression input of TARGET once.
fuzz_replay() {
    local target="$1" dir="$2"
    local inputs=(fuzz/regressions/"$target"/*)
    [ -e "${inputs[0]}" ] || return 0
    local options
    mapfile -t options < <(fuzz_options "$target" "$dir")
    "$dir/fuzz_$target" "${options[@]}" -runs=1 "${inputs[@]}" >"$dir/replay-$target.log" 2>&1 || {
        cat "$dir/replay-$target.log" >&2
        echo "fuzz_$target fails on a saved regression input" >&2
        return 1
    }
    echo "fuzz_$target: ${#inputs[@]} regression inputs replayed"
}

# fuzz_run TARGET DIR SECONDS JOBS: fuzzes TARGET with JOBS processes for
# SECONDS (0: until interrupted), growing the corpus in DIR/corpus/TARGET,
# and logs to DIR/TARGET.log.
fuzz_run() {
    local target="$1" dir="$2" seconds="$3" jobs="$4"
    local corpus="$dir/corpus/$target"
    mkdir -p "$corpus"
    local options
    mapfile -t options < <(fuzz_options "$target" "$dir")
    [ "$seconds" -eq 0 ] || options+=("-max_total_time=$seconds")
    [ "$jobs" -le 1 ] || options+=("-fork=$jobs")
    "$dir/fuzz_$target" "${options[@]}" -print_final_stats=1 "$corpus" "$dir/seeds/$target" \
        >"$dir/$target.log" 2>&1
}

# fuzz_summary TARGET DIR: the last progress line of a run: executions,
# coverage (cov) and features (ft). With several processes the parent's lines
# ("#N: cov: ...") count all of them; a single process prints "#N<tab>...".
fuzz_summary() {
    local target="$1" dir="$2"
    local last
    last=$(grep -E '^#[0-9]+: cov' "$dir/$target.log" | tail -n 1 || true)
    [ -n "$last" ] || last=$(grep -E '^#[0-9]+' "$dir/$target.log" | tail -n 1 || true)
    echo "fuzz_$target: ${last:-no progress line}"
}
