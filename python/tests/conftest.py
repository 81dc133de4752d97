"""The tests' surroundings: the package from this folder's parent, the
library that XPMFLT_IMAGE_LIBRARY names (the test stage names the build's),
the project's XPM files, and flthost's imports of them as the reference."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

PYTHON_FOLDER = pathlib.Path(__file__).resolve().parent.parent
ROOT = PYTHON_FOLDER.parent
sys.path.insert(0, str(PYTHON_FOLDER))

# The folders of the project's XPM files: samples, the fixtures of the
# module's tests, the hostile files and the end-to-end fixtures.
XPM_FOLDERS = ["samples", "tests/fixtures/import", "tests/fixtures/hostile", "tests/e2e/fixtures"]


def project_xpm_files():
    files = []
    for folder in XPM_FOLDERS:
        files.extend(sorted((ROOT / folder).glob("*.xpm")))
    return files


def flthost_program():
    return os.environ.get("XPMFLT_FLTHOST", str(ROOT / "build" / "bin" / "flthost"))


class FlthostRead:
    """flthost import's outcome for a file: its pixels as RGBA bytes, or the
    error number it names."""

    def __init__(self, path):
        done = subprocess.run(
            [flthost_program(), "import", "--format", "pam", str(path), "-"],
            capture_output=True,
            check=False,
        )
        self.ok = done.returncode == 0
        self.width = self.height = 0
        self.rgba = b""
        self.error = 0
        self.message = done.stderr.decode("utf-8", "replace")
        named = re.search(r"\(error (\d+)\)", self.message)
        if named:
            self.error = int(named.group(1))
        if self.ok:
            self._parse_pam(done.stdout)

    def _parse_pam(self, pam):
        end = pam.index(b"ENDHDR\n") + 7
        header = dict(
            line.split(" ", 1) for line in pam[:end].decode().splitlines()[1:-1]
        )
        self.width = int(header["WIDTH"])
        self.height = int(header["HEIGHT"])
        body = pam[end:]
        if int(header["DEPTH"]) == 4:
            self.rgba = bytes(body)
        else:
            out = bytearray(self.width * self.height * 4)
            out[0::4] = body[0::3]
            out[1::4] = body[1::3]
            out[2::4] = body[2::3]
            out[3::4] = b"\xff" * (self.width * self.height)
            self.rgba = bytes(out)


_flthost_reads = {}


@pytest.fixture(scope="session")
def flthost_read():
    """flthost's import of a path, made once a session."""

    def read(path):
        if path not in _flthost_reads:
            _flthost_reads[path] = FlthostRead(path)
        return _flthost_reads[path]

    if not os.access(flthost_program(), os.X_OK):
        pytest.fail(f"{flthost_program()} is missing: build the project first")
    return read
