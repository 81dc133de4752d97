"""Pillow with xpmflt's plugin against Pillow's own XPM plugin.

usage: XPMFLT_IMAGE_LIBRARY=LIB PYTHONPATH=python \
           python3 bench/python_plugin.py FLTHOST INPUTS [ICONS]

INPUTS holds the benchmark program's inputs (--write-inputs) and its 1,000
small icons in INPUTS/icons (--write-icons); ICONS a folder of real icons
(build-bench/bench-icons/files: those of the whole-process comparison),
searched with its subfolders, when it is there.

Speed: Image.open(path).load() of the small icons (those Pillow's plugin
reads, and all of them through ours) and of the 4000 x 4000 image of one
character a pixel, each plugin in turn in the same process, rounds
interleaved, medians compared.

Coverage: which of the project's XPM files and of the Debian icons each
plugin reads, and whether its pixels are flthost's.
"""

import hashlib
import pathlib
import statistics
import subprocess
import sys
import time

from PIL import Image, XpmImagePlugin

import xpmflt
import xpmflt.pillow

ROOT = pathlib.Path(__file__).resolve().parent.parent
PROJECT_FOLDERS = [
    "samples",
    "tests/fixtures/import",
    "tests/fixtures/hostile",
    "tests/e2e/fixtures",
]

PLUGINS = {
    "Pillow's own": (XpmImagePlugin.XpmImageFile, XpmImagePlugin._accept),
    "xpmflt": (xpmflt.pillow.XpmfltImageFile, xpmflt.pillow._accept),
}


def use(plugin):
    """Image.open's XPM plugin from now on."""
    factory, accept = PLUGINS[plugin]
    Image.register_open("XPM", factory, accept)


def open_load(path):
    with Image.open(path) as image:
        image.load()
        return image.mode


def reads(plugin, path):
    use(plugin)
    try:
        open_load(path)
        return True
    except Exception:  # noqa: BLE001 - any refusal counts as one
        return False


def time_rounds(paths, rounds):
    """Median seconds of one pass over paths, per plugin, rounds interleaved."""
    times = {plugin: [] for plugin in PLUGINS}
    for _ in range(rounds):
        for plugin in PLUGINS:
            use(plugin)
            start = time.perf_counter()
            for path in paths:
                open_load(path)
            times[plugin].append(time.perf_counter() - start)
    return {plugin: statistics.median(values) for plugin, values in times.items()}


def report_speed(label, paths, rounds):
    medians = time_rounds(paths, rounds)
    theirs, ours = medians["Pillow's own"], medians["xpmflt"]
    print(
        f"  {label:<52} {theirs * 1000:9.2f} ms {ours * 1000:9.2f} ms {theirs / ours:7.2f} x"
    )
    return theirs / ours


def flthost_rgba(flthost, path):
    """flthost's import of path as RGBA bytes with its size, or None."""
    done = subprocess.run(
        [flthost, "import", "--format", "pam", str(path), "-"], capture_output=True, check=False
    )
    if done.returncode != 0:
        return None
    image = _pam(done.stdout)
    return image.size, normalised(image)


def _pam(data):
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(line.split(" ", 1) for line in data[:end].decode().splitlines()[1:-1])
    mode = "RGBA" if fields["DEPTH"] == "4" else "RGB"
    size = (int(fields["WIDTH"]), int(fields["HEIGHT"]))
    return Image.frombytes(mode, size, data[end:])


def normalised(image):
    """RGBA pixels, every transparent pixel the same."""
    return [p if p[3] else (0, 0, 0, 0) for p in image.convert("RGBA").getdata()]


def plugin_pixels(plugin, path):
    use(plugin)
    try:
        with Image.open(path) as image:
            image.load()
            return image.size, normalised(image), None
    except Exception as error:  # noqa: BLE001 - the refusal is reported
        return None, None, f"{type(error).__name__}: {error}"


def coverage(label, paths, flthost):
    kinds = ["flthost's pixels", "other pixels", "flthost refuses", "refused"]
    rows = {plugin: dict.fromkeys(kinds, 0) for plugin in PLUGINS}
    reasons = {}
    flthost_reads = 0
    for path in paths:
        expected = flthost_rgba(flthost, path)
        flthost_reads += expected is not None
        for plugin in PLUGINS:
            size, pixels, refusal = plugin_pixels(plugin, path)
            if refusal is not None:
                kind = "refused"
                if plugin == "Pillow's own" and expected is not None:
                    reasons[refusal] = reasons.get(refusal, 0) + 1
            elif expected is None:
                kind = "flthost refuses"
            else:
                kind = "flthost's pixels" if (size, pixels) == expected else "other pixels"
            rows[plugin][kind] += 1
    print(f"\n{label}: {len(paths)} files, {flthost_reads} of them read by flthost")
    print(f"  {'':<14} {'reads:':>8} {'as flthost':>10} {'otherwise':>10} {'flthost no':>10}"
          f" {'refuses':>8}")
    for plugin, row in rows.items():
        read = len(paths) - row["refused"]
        print(f"  {plugin:<14} {read:8} {row[kinds[0]]:10} {row[kinds[1]]:10} {row[kinds[2]]:10}"
              f" {row['refused']:8}")
    if reasons:
        print("  why Pillow's own refuses files that flthost reads:")
        for reason, count in sorted(reasons.items(), key=lambda item: -item[1]):
            print(f"    {count:5}  {reason}")


def distinct(paths):
    seen = {}
    for path in sorted(paths):
        seen.setdefault(hashlib.sha256(path.read_bytes()).digest(), path)
    return sorted(seen.values())


def main():
    flthost, inputs = sys.argv[1], pathlib.Path(sys.argv[2])
    icons = sorted((inputs / "icons").glob("*.xpm"))
    big = inputs / "1cpp_92c_4000x4000.xpm"
    readable = [path for path in icons if reads("Pillow's own", path)]

    print("Image.open(path).load(), medians of interleaved rounds")
    print(f"  {'':<52} {'Pillow own':>12} {'xpmflt':>12} {'ratio':>9}")
    report_speed(f"{len(readable)} small icons Pillow's own reads", readable, 15)
    use("xpmflt")
    start = time.perf_counter()
    for path in icons:
        open_load(path)
    print(f"  {'all ' + str(len(icons)) + ' small icons, xpmflt alone':<52} {'':>12}"
          f" {(time.perf_counter() - start) * 1000:9.2f} ms")
    report_speed("4000 x 4000, 1 char/pixel, 92 colours", [big], 11)

    project = distinct(p for folder in PROJECT_FOLDERS for p in (ROOT / folder).glob("*.xpm"))
    coverage("The project's XPM files", project, flthost)
    coverage("The bench's small icons", icons, flthost)
    if len(sys.argv) > 3 and pathlib.Path(sys.argv[3]).is_dir():
        real = distinct(pathlib.Path(sys.argv[3]).rglob("*.xpm"))
        coverage(f"The real icons of {sys.argv[3]} (distinct)", real, flthost)


if __name__ == "__main__":
    main()
