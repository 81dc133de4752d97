"""Reads of the project's XPM files through xpmflt and through Pillow with
the plugin, against flthost import's pixels."""

import io
import subprocess
import sys

import pytest
from PIL import Image, UnidentifiedImageError

import xpmflt
import xpmflt.pillow
from conftest import PYTHON_FOLDER, project_xpm_files

FILES = project_xpm_files()

# The refusals for which flthost gives its own words without an error
# number: the library's number for them.
UNNUMBERED = {"empty.xpm": xpmflt.ERR_FORMAT, "width_0_height_max.xpm": xpmflt.ERR_FORMAT}


def expected_error(path, expected):
    return expected.error or UNNUMBERED[path.name]


def test_the_table_has_files_that_read_and_files_that_fail(flthost_read):
    outcomes = [flthost_read(path).ok for path in FILES]
    assert outcomes.count(True) > 10 and outcomes.count(False) > 10


@pytest.mark.parametrize("path", FILES, ids=lambda path: f"{path.parent.name}/{path.name}")
def test_reads_as_flthost_imports(path, flthost_read):
    expected = flthost_read(path)
    data = path.read_bytes()
    if not expected.ok:
        with pytest.raises(xpmflt.XpmError) as refused:
            xpmflt.read(data)
        assert refused.value.number == expected_error(path, expected)
        assert str(refused.value.number) in str(refused.value)
        return
    image = xpmflt.read(data)
    assert (image.width, image.height, image.mode) == (expected.width, expected.height, "RGBA")
    assert bytes(image.data) == expected.rgba

    facts = xpmflt.info(data)
    assert (facts.width, facts.height) == (expected.width, expected.height)
    transparent = any(expected.rgba[i] == 0 for i in range(3, len(expected.rgba), 4))
    assert facts.has_none or not transparent


@pytest.mark.parametrize("path", FILES, ids=lambda path: f"{path.parent.name}/{path.name}")
def test_pillow_with_the_plugin_reads_as_flthost_imports(path, flthost_read):
    expected = flthost_read(path)
    if not expected.ok:
        # A file that is not XPM to the module goes to the other plugins,
        # which do not take it either; a damaged one says why.
        with pytest.raises((UnidentifiedImageError, xpmflt.XpmError)) as refused:
            with Image.open(path) as image:
                image.load()
        # Not XPM to the module (ERR_FORMAT): no plugin takes it. Damaged
        # after its header: the plugin's error says why.
        if expected_error(path, expected) == xpmflt.ERR_FORMAT:
            assert isinstance(refused.value, UnidentifiedImageError)
        else:
            assert refused.value.number == expected_error(path, expected)
        return
    with Image.open(path) as image:
        assert image.format == "XPM"
        facts = xpmflt.info(path.read_bytes())
        assert image.size == (expected.width, expected.height)
        assert image.mode == ("P" if facts.indexed else ("RGBA" if facts.has_none else "RGB"))
        rgba = image.convert("RGBA").tobytes()
        if image.mode == "P":
            # The transparent index is that of the pixels flthost leaves
            # transparent, and of no other.
            transparency = image.info.get("transparency")
            indices = image.tobytes()
            for i, index in enumerate(indices):
                see_through = expected.rgba[4 * i + 3] == 0
                if isinstance(transparency, bytes):
                    assert (transparency[index] == 0) == see_through
                else:
                    assert (index == transparency) == see_through
    if image.mode == "RGB":
        assert rgba == expected.rgba
    else:
        # Transparent pixels: their alpha is what counts, not their colour.
        for i in range(0, len(rgba), 4):
            assert rgba[i + 3] == expected.rgba[i + 3], f"pixel {i // 4}"
            if rgba[i + 3]:
                assert rgba[i : i + 3] == expected.rgba[i : i + 3], f"pixel {i // 4}"


def xpm(values, *lines):
    body = ",\n".join(f'"{line}"' for line in (values,) + lines)
    return f"/* XPM */\nstatic char *a[] = {{\n{body}\n}};\n".encode()


def test_open_takes_the_size_from_the_header_and_the_pixels_at_load():
    # Rows cut short: open succeeds on the header, load says why it fails.
    cut = xpm("4 3 2 1", "a c red", "b c None", "abab")
    with Image.open(io.BytesIO(cut)) as image:
        assert (image.size, image.mode, image.im) == ((4, 3), "P", None)
        with pytest.raises(xpmflt.XpmError) as refused:
            image.load()
        assert refused.value.number == xpmflt.ERR_READ


@pytest.mark.parametrize("rows", [1, 3000], ids=["read at open", "mapped at load"])
def test_a_loaded_image_changes_as_any_other(rows, tmp_path):
    # A file larger than the head read at open is mapped at load; either way
    # the pixels are the image's own to change, and the file stays as it was.
    path = tmp_path / "picture.xpm"
    path.write_bytes(xpm(f"40 {rows} 2 1", "a c red", "b c None", *["ab" * 20] * rows))
    before = path.read_bytes()
    with Image.open(path) as image:
        image.load()
        image.putpixel((0, 0), 1)
        assert image.getpixel((0, 0)) == 1 and image.getpixel((2, 0)) == 0
        assert image.getpixel((1, rows - 1)) == image.info["transparency"] == 1
    assert path.read_bytes() == before


def spread(i):
    """Colour i of a file of many colours."""
    value = i * 4099
    return (value >> 16 & 255, value >> 8 & 255, value & 255, 255)


def test_colours_that_pillows_own_plugin_refuses():
    codes = ["%c%c" % (97 + i // 26, 97 + i % 26) for i in range(300)]
    lines = ["%s c #%02x%02x%02x" % ((code,) + spread(i)[:3]) for i, code in enumerate(codes)]
    with_none = lines[:7] + ["ah c None"] + lines[8:]
    cases = [
        ("a colour name", xpm("2 1 2 1", "a c ForestGreen", "b c None", "ab"), "P",
         [(34, 139, 34, 255), (0, 0, 0, 0)]),
        ("two characters a pixel", xpm("2 1 2 2", "aa c #ff0000", "bb c blue", "aabb"), "P",
         [(255, 0, 0, 255), (0, 0, 255, 255)]),
        ("300 colours", xpm("300 1 300 2", *lines, "".join(codes)), "RGB",
         [spread(i) for i in range(300)]),
        ("300 colours, one None", xpm("300 1 300 2", *with_none, "".join(codes)), "RGBA",
         [(0, 0, 0, 0) if i == 7 else spread(i) for i in range(300)]),
    ]
    for name, data, mode, pixels in cases:
        with Image.open(io.BytesIO(data)) as image:
            assert image.mode == mode, name
            got = [p if p[3] else (0, 0, 0, 0) for p in image.convert("RGBA").getdata()]
            assert got == pixels, name


def test_a_file_of_another_format_goes_to_its_own_plugin():
    png = io.BytesIO()
    Image.new("RGB", (3, 2), (1, 2, 3)).save(png, "PNG")
    png.seek(0)
    with Image.open(png) as image:
        assert image.format == "PNG"
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(b'/* not an image */ "hello"'))


def test_the_pixel_limit_of_read():
    data = xpm("4 3 1 1", "a c red", "aaaa", "aaaa", "aaaa")
    assert xpmflt.read(data, max_pixels=12).size == (4, 3)
    with pytest.raises(xpmflt.XpmError) as refused:
        xpmflt.read(data, max_pixels=11)
    assert refused.value.number == xpmflt.ERR_TOO_LARGE
    assert "4x3" in refused.value.words


@pytest.mark.parametrize(
    "imports, plugin",
    [("import xpmflt", "PIL.XpmImagePlugin"), ("import xpmflt.pillow", "xpmflt.pillow")],
)
def test_only_the_plugins_import_changes_pillow(imports, plugin, tmp_path):
    # In a process of its own: this one has the plugin registered already.
    # The file is one that Pillow's own plugin reads.
    path = tmp_path / "plain.xpm"
    path.write_bytes(xpm("2 1 2 1", "a c #ff0000", "b c #0000ff", "ab"))
    program = (
        f"import sys; sys.path.insert(0, {str(PYTHON_FOLDER)!r}); {imports}\n"
        "from PIL import Image\n"
        f"print(type(Image.open({str(path)!r})).__module__)"
    )
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, check=True)
    assert done.stdout.decode().strip() == plugin
