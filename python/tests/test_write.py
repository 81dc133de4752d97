"""Writes through xpmflt and through Pillow's save with the plugin, read
back; and the writes the module refuses, by number and in words."""

import io
import re

import pytest
from PIL import Image

import xpmflt
import xpmflt.pillow


def values(text):
    """The numbers of the values string: width, height, colours, characters."""
    line = re.search(rb'^"(\d+) (\d+) (\d+) (\d+)"', text, re.MULTILINE)
    return [int(number) for number in line.groups()]


def picture(mode):
    """A small picture of `mode` whose pixels differ, alpha 0 to 255 in RGBA."""
    width, height = 9, 5
    rgba = Image.new("RGBA", (width, height))
    rgba.putdata(
        [
            ((x * 29) % 256, (y * 53) % 256, (x * y * 7) % 256, (x * 31 + y * 11) % 256)
            for y in range(height)
            for x in range(width)
        ]
    )
    if mode == "RGBA":
        return rgba
    if mode == "P":
        image = rgba.convert("RGB").quantize(12)
        image.info["transparency"] = 3
        return image
    return rgba.convert("RGB").convert(mode)


def expected_rgba(image):
    """What the written file must hold: alpha below 128 transparent, the
    colour of every other pixel kept."""
    out = []
    for r, g, b, a in image.convert("RGBA").getdata():
        out.append((0, 0, 0, 0) if a < 128 else (r, g, b, 255))
    return out


@pytest.mark.parametrize("mode", ["1", "L", "P", "RGB", "RGBA"])
def test_each_mode_saves_and_reads_back(mode, tmp_path):
    image = picture(mode)
    written = io.BytesIO()
    image.save(written, "XPM")
    text = written.getvalue()
    assert text.startswith(b"/* XPM */")
    back = xpmflt.read(text)
    got = [tuple(back.data[i : i + 4]) for i in range(0, len(back.data), 4)]
    assert [p if p[3] else (0, 0, 0, 0) for p in got] == expected_rgba(image)
    assert (b"None" in text) == any(p[3] == 0 for p in expected_rgba(image))
    if mode == "1":
        # Black and white at 1 bit: two colour lines.
        assert values(text)[2] == 2

    # By the file name's extension, and opened again through the plugin.
    path = tmp_path / "picture.xpm"
    image.save(path)
    assert path.read_bytes() == text
    with Image.open(path) as again:
        assert [p if p[3] else (0, 0, 0, 0) for p in again.convert("RGBA").getdata()] == (
            expected_rgba(image)
        )


def test_modes_the_module_does_not_write_are_refused():
    with pytest.raises(OSError):
        Image.new("CMYK", (2, 2)).save(io.BytesIO(), "XPM")


def colours(count, first=(0x4E, 0x1C, 0x0D)):
    rgba = bytearray()
    for i in range(count):
        rgba += bytes(first) + b"\xff" if i == 0 else bytes((i % 256, i // 256, 7, 255))
    return rgba


@pytest.mark.parametrize(
    "rgba, width, bits, number, words",
    [
        (colours(300), 20, 8, xpmflt.ERR_TOO_MANY_COLOURS,
         "the image has more than 256 colours, too many for 8 bits"),
        (colours(300), 20, 1, xpmflt.ERR_NOT_BLACK_AND_WHITE,
         "the image is not black and white (pixel 0,0 is #4e1c0d), so it does not fit 1 bit"),
        (colours(4), 2, 7, xpmflt.ERR_BAD_BITS, "the depth must be 1, 8 or 24 bits"),
        (colours(4), 3, 0, xpmflt.ERR_UNSUPPORTED, "16 bytes of pixels are not 3 x 1 x 4"),
    ],
    ids=["300 colours at 8 bits", "colours at 1 bit", "7 bits", "wrong size"],
)
def test_refused_writes_say_why(rgba, width, bits, number, words):
    with pytest.raises(xpmflt.XpmError) as refused:
        xpmflt.write(width, len(rgba) // 4 // width or 1, rgba, bits)
    assert isinstance(refused.value, ValueError)
    assert (refused.value.number, refused.value.words) == (number, words)
    assert str(refused.value) == f"{words} (error {number})"


@pytest.mark.parametrize("bits, colour_lines", [(0, 300), (24, 300)])
def test_writes_of_many_colours_read_back(bits, colour_lines):
    rgba = colours(300)
    text = xpmflt.write(20, 15, bytes(rgba), bits)
    assert values(text)[2] == colour_lines
    assert xpmflt.read(text).data == rgba
    # The pixels from any buffer: bytes, a bytearray, a memoryview.
    assert xpmflt.write(20, 15, memoryview(rgba), bits) == text
