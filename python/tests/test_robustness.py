"""Inputs that must be refused, never crash: random bytes and the project's
files cut short, through xpmflt and through Pillow; and four threads at
once getting what single calls get."""

import concurrent.futures
import io
import pathlib
import random
import re

import pytest
from PIL import Image, UnidentifiedImageError

import xpmflt
import xpmflt.pillow
from conftest import ROOT, project_xpm_files

ERRORS = {
    xpmflt.ERR_MEMORY,
    xpmflt.ERR_READ,
    xpmflt.ERR_IO,
    xpmflt.ERR_FORMAT,
    xpmflt.ERR_UNSUPPORTED,
    xpmflt.ERR_TOO_LARGE,
}


def inputs():
    """Random bytes, random bytes after an XPM start, and every readable
    project file cut at a spread of lengths."""
    chance = random.Random(20270103)
    cases = []
    for size in [0, 1, 7, 64, 500, 4000] + [chance.randrange(3000) for _ in range(300)]:
        cases.append(bytes(chance.randrange(256) for _ in range(size)))
        start = b'/* XPM */\nstatic char *x[] = {\n"8 8 2 1",\n"a c red",\n'
        cases.append(start + bytes(chance.choice(b'ab" ,\n\\*/') for _ in range(size)))
    for path in project_xpm_files():
        data = path.read_bytes()
        for cut in sorted({len(data) * k // 13 for k in range(13)}):
            cases.append(data[:cut])
        mangled = bytearray(data)
        for _ in range(8):
            if mangled:
                mangled[chance.randrange(len(mangled))] = chance.randrange(256)
        cases.append(bytes(mangled))
    return cases


def test_damaged_inputs_are_refused_or_read_never_crash():
    refused = 0
    for data in inputs():
        try:
            image = xpmflt.read(data)
        except xpmflt.XpmError as error:
            assert error.number in ERRORS, data[:80]
            refused += 1
        else:
            assert len(image.data) == image.width * image.height * 4 > 0
        try:
            with Image.open(io.BytesIO(data)) as image:
                image.load()
        except (UnidentifiedImageError, xpmflt.XpmError):
            pass
    assert refused > 500


def test_four_threads_get_what_single_calls_get():
    files = [path.read_bytes() for path in project_xpm_files()]
    pictures = [(9, 7, bytes(range(252))), (16, 16, bytes((i * 37) % 256 for i in range(1024)))]

    def job(number):
        if number < len(files):
            try:
                image = xpmflt.read(files[number])
                return (image.width, image.height, bytes(image.data))
            except xpmflt.XpmError as error:
                return error.number
        width, height, rgba = pictures[number - len(files)]
        return xpmflt.write(width, height, rgba)

    jobs = list(range(len(files) + len(pictures)))
    expected = [job(number) for number in jobs]
    order = jobs * 12
    random.Random(4).shuffle(order)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        got = list(pool.map(job, order))
    assert got == [expected[number] for number in order]


def test_versions_are_the_projects():
    cmake = (ROOT / "CMakeLists.txt").read_text()
    version = re.search(r"project\(xpmflt VERSION (\S+)", cmake).group(1)
    pyproject = (ROOT / "python" / "pyproject.toml").read_text()
    assert xpmflt.__version__ == version
    assert f'version = "{version}"' in pyproject
