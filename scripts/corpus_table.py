#!/usr/bin/env python3
"""The table of a corpus run (scripts/corpus.sh): what flthost, libXpm and
GdkPixbuf read of each distinct file, where the pixels differ and why.

usage: corpus_table.py CORPUS_DIR [--old]
"""
import collections
import os
import re
import sys


def read_pam(path):
    """(width, height, RGBA bytes) of a PAM of RGB or RGB_ALPHA, or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    end = data.find(b"ENDHDR\n")
    if end < 0:
        return None
    fields = dict(
        line.split(b" ", 1) for line in data[:end].split(b"\n")[1:] if b" " in line
    )
    width, height = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])
    depth = int(fields[b"DEPTH"])
    pixels = data[end + 7 :]
    if depth == 3:
        rgba = bytearray()
        for i in range(0, len(pixels), 3):
            rgba += pixels[i : i + 3] + b"\xff"
        pixels = bytes(rgba)
    return width, height, pixels


def same_pixels(a, b):
    """True when two readings hold the same pixels (transparent ones compare
    by their transparency only)."""
    if a is None or b is None or a[:2] != b[:2]:
        return False
    pa, pb = a[2], b[2]
    if pa == pb:
        return True
    for i in range(0, min(len(pa), len(pb)), 4):
        if pa[i + 3] != pb[i + 3]:
            return False
        if pa[i + 3] != 0 and pa[i : i + 3] != pb[i : i + 3]:
            return False
    return len(pa) == len(pb)


STRING = re.compile(rb'/\*.*?(?:\*/|\Z)|"([^"\r\n]*)(?:"|$)', re.S | re.M)


def strings_of(text):
    """The strings of the C array, by the same rules as the import."""
    return [m.group(1) for m in STRING.finditer(text) if m.group(1) is not None]


def colour_strings(path):
    """The code and the colour value of each of the file's colour strings."""
    try:
        with open(path, "rb") as f:
            text = f.read()
    except OSError:
        return []
    strings = strings_of(text)
    if not strings:
        return []
    numbers = strings[0].split()
    try:
        colors, cpp = int(numbers[2]), int(numbers[3])
    except (IndexError, ValueError):
        return []
    entries = []
    for s in strings[1 : 1 + colors]:
        words = s[cpp:].split()
        value = b""
        for key in (b"c", b"g", b"g4", b"m"):
            if key in words:
                i = words.index(key)
                parts = []
                for w in words[i + 1 :]:
                    if w in (b"c", b"g", b"g4", b"m", b"s"):
                        break
                    parts.append(w)
                value = b" ".join(parts)
                break
        entries.append((s[:cpp], value))
    return entries


def difference_cause(path):
    entries = colour_strings(path)
    codes = [code for code, _ in entries]
    values = [value for _, value in entries]
    if len(set(codes)) < len(codes):
        return "a code defined twice: the module keeps the first definition, the peers the last"
    named = [v for v in values if not v.startswith((b"#", b"%")) and v.lower() != b"none"]
    if named:
        return "a colour name that the two resolve from different tables"
    if any(v.startswith(b"#") and len(v) in (10, 13) for v in values):
        return ("9 or 12 hexadecimal digits: the libXpm peer rounds each channel to 8 bits, "
                "the module keeps its high byte (as GdkPixbuf does)")
    return "other: to be looked at"


def refusal_cause(path, error):
    try:
        with open(path, "rb") as f:
            head = f.read(200)
    except OSError:
        head = b""
    first = head.lstrip()
    if first.startswith(b"! XPM2"):
        return "XPM2 syntax (out of scope)"
    if first.startswith(b"#define"):
        return "XPM1 syntax (out of scope)"
    message = error.strip().splitlines()[-1] if error.strip() else "no message"
    message = re.sub(r"^(flthost: )?[^:]*\.xpm: ", "", message)
    return "flthost: " + message


def main():
    corpus = sys.argv[1]
    with_old = "--old" in sys.argv[2:]
    out = os.path.join(corpus, "out")
    files = []
    with open(os.path.join(corpus, "unique.txt")) as index:
        for line in index:
            digest, path = line.rstrip("\n").split("  ", 1)
            files.append((digest, path))

    def rc(digest, reader):
        try:
            with open(os.path.join(out, f"{digest}.{reader}.rc")) as f:
                return f.read().strip() == "0"
        except OSError:
            return False

    def pam(digest, reader):
        return read_pam(os.path.join(out, f"{digest}.{reader}.pam"))

    def example_paths(paths):
        return "; ".join(p.split("/packages/", 1)[-1] for p in paths[:2])

    all_three = 0
    differ = collections.defaultdict(list)
    refused = collections.defaultdict(list)
    only_ours = []
    libxpm_reads = 0
    refused_by_ours_libxpm_reads = 0
    for digest, path in files:
        ours, libxpm, gdk = rc(digest, "ours"), rc(digest, "libxpm"), rc(digest, "gdkpixbuf")
        libxpm_reads += libxpm
        if ours and libxpm and gdk:
            all_three += 1
            if not same_pixels(pam(digest, "ours"), pam(digest, "libxpm")):
                differ[difference_cause(path)].append(path)
        if not ours and (libxpm or gdk):
            with open(os.path.join(out, f"{digest}.ours.err"), errors="replace") as f:
                error = f.read()
            readers = " and ".join(n for n, r in (("libXpm", libxpm), ("GdkPixbuf", gdk)) if r)
            cause = f"{refusal_cause(path, error)}; {readers} reads it"
            refused[cause].append(path)
            refused_by_ours_libxpm_reads += libxpm
        if ours and not libxpm and not gdk:
            only_ours.append(path)

    print(f"distinct files: {len(files)}")
    print(f"read by all three: {all_three}")
    print(f"  pixels differ from libXpm's: {sum(len(v) for v in differ.values())}")
    for cause, paths in sorted(differ.items(), key=lambda kv: -len(kv[1])):
        print(f"    {len(paths):5d}  {cause}  (e.g. {example_paths(paths)})")
    print(
        f"refused by flthost, read by a peer: {sum(len(v) for v in refused.values())}"
        f" (of them read by libXpm: {refused_by_ours_libxpm_reads})"
    )
    for cause, paths in sorted(refused.items(), key=lambda kv: -len(kv[1])):
        print(f"    {len(paths):5d}  {cause}  (e.g. {example_paths(paths)})")
    print(f"read by flthost, refused by both peers: {len(only_ours)}")
    if only_ours:
        print(f"    e.g. {example_paths(only_ours)}")

    if with_old:
        both = changed = newly = lost = 0
        changed_paths, newly_paths, lost_paths = [], [], []
        for digest, path in files:
            new, old = rc(digest, "ours"), rc(digest, "old")
            if new and old:
                both += 1
                if not same_pixels(pam(digest, "ours"), pam(digest, "old")):
                    changed += 1
                    changed_paths.append(path)
            elif new:
                newly += 1
                newly_paths.append(path)
            elif old:
                lost += 1
                lost_paths.append(path)
        print("against the old build:")
        print(f"  read by both: {both}; of them with other pixels now: {changed}"
              + (f" (e.g. {example_paths(changed_paths)})" if changed_paths else ""))
        print(f"  read now, refused before: {newly}"
              + (f" (e.g. {example_paths(newly_paths)})" if newly_paths else ""))
        print(f"  refused now, read before: {lost}"
              + (f" (e.g. {example_paths(lost_paths)})" if lost_paths else ""))


if __name__ == "__main__":
    main()
