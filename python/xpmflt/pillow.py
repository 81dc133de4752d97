"""A Pillow plugin that reads and writes XPM through xpmflt.

Importing this module registers it under Pillow's format name "XPM", in the
place of Pillow's own XPM plugin, for this process:

    import xpmflt.pillow
    from PIL import Image
    image = Image.open("icon.xpm")       # size and mode from the header only
    image.load()                         # the pixels, decoded by the module
    image.save("copy.xpm")               # written by the module

Modes: an image of 255 colours or fewer ("None" counted) opens as "P", its
palette the file's colours, every pixel as the file has it; the transparent
colour's index is info["transparency"] (an int; bytes of an alpha per index
when several colours are None), as Pillow's palette images have it. An image
of more colours opens as "RGBA" when a colour is None, else as "RGB".

Saving takes modes 1, L, P, RGB and RGBA; pixels of alpha below 128 become
None, as flthost writes them. The keyword bits (0, 1, 8 or 24) sets the
depth; 0, the default, chooses as flthost does (1 for mode 1).
"""

import contextlib
import ctypes
import mmap
import os
import stat

from PIL import Image, ImageFile, ImagePalette

# Pillow's own plugin first, so that a later Image.init() that imports it
# cannot register it again over this one.
from PIL import XpmImagePlugin  # noqa: F401

import xpmflt

# The bytes read at open for the header and colours; the rest when they do
# not fit, and at load otherwise.
_HEAD_BYTES = 1 << 16

_STARTS = (b"/*", b"static", b"const", b"char", b'"')


def _accept(prefix):
    # XPM files are C source: a comment, a declaration or the values string
    # first. Anything else goes to the other plugins at no cost.
    return prefix.lstrip(b" \t\r\n\f\v").startswith(_STARTS)


@contextlib.contextmanager
def _whole_file(fp):
    """The address and size of the whole file of `fp`, mapped, when it is a
    regular file (the module reads it where it lies, without a copy); else
    its bytes and their size."""
    try:
        descriptor = fp.fileno()
        regular = stat.S_ISREG(os.fstat(descriptor).st_mode)
    except (AttributeError, OSError, ValueError):
        regular = False
    if not regular or os.fstat(descriptor).st_size == 0:
        fp.seek(0)
        data = fp.read()
        yield data, len(data)
        return
    # A private mapping is writable to Python, which ctypes needs for an
    # address; nothing writes to it.
    with mmap.mmap(descriptor, 0, access=mmap.ACCESS_COPY) as mapped:
        view = (ctypes.c_char * len(mapped)).from_buffer(mapped)
        try:
            yield ctypes.addressof(view), len(mapped)
        finally:
            del view


class XpmfltImageFile(ImageFile.ImageFile):
    format = "XPM"
    format_description = "X11 Pixel Map (xpmflt)"

    def _open(self):
        data = self.fp.read(_HEAD_BYTES)
        whole = len(data) < _HEAD_BYTES
        facts = None
        if not whole:
            try:
                facts = xpmflt.info(data)
            except xpmflt.XpmError:
                # The colours may go past the head: the whole file decides.
                data += self.fp.read()
                whole = True
        if facts is None:
            facts = self._describe(data)
        self._xpmflt_data = data
        self._xpmflt_whole = whole
        self._xpmflt_facts = facts
        self._size = (facts.width, facts.height)
        if facts.indexed:
            self.mode = "P"
        else:
            self.mode = "RGBA" if facts.has_none else "RGB"
        # The pixels come at load(): no tile for ImageFile.load() to decode.
        self.tile = []

    @staticmethod
    def _describe(data):
        try:
            return xpmflt.info(data)
        except xpmflt.XpmError as error:
            if error.number == xpmflt.ERR_FORMAT:
                # Not an XPM file this plugin reads: Pillow tries the others.
                raise SyntaxError(error.words) from None
            raise

    def load(self):
        if self._xpmflt_data is not None:
            facts = self._xpmflt_facts
            if self._xpmflt_whole:
                data = self._xpmflt_data
                self._decode(data, len(data), facts)
            else:
                with _whole_file(self.fp) as (data, size):
                    self._decode(data, size, facts)
            self._xpmflt_data = None
            if self._exclusive_fp and self._close_exclusive_fp_after_loading:
                self.fp.close()
            self.fp = None
        return Image.Image.load(self)

    def _decode(self, data, size, facts):
        width, height = facts.width, facts.height
        if self.mode == "P":
            buffer, palette, colors = xpmflt._read_pixels(
                data, xpmflt._FORM_INDEXED, width, height, size
            )
            rgb = b"".join(palette[4 * i : 4 * i + 3] for i in range(colors))
            alpha = [palette[4 * i + 3] for i in range(colors)]
            transparent = [i for i, a in enumerate(alpha) if a == 0]
            if len(transparent) == 1:
                self.info["transparency"] = transparent[0]
            elif transparent:
                self.info["transparency"] = bytes(alpha)
            self.palette = ImagePalette.raw("RGB", rgb)
            # Palette indices as they are: the image maps the buffer.
            self.im = Image.frombuffer("P", self.size, buffer, "raw", "P", 0, 1).im
            self.readonly = 1
        else:
            buffer, _, _ = xpmflt._read_pixels(data, xpmflt._FORM_RGBA, width, height, size)
            # The image maps the buffer; without None its alpha goes.
            rgba = Image.frombuffer("RGBA", self.size, buffer, "raw", "RGBA", 0, 1)
            if self.mode == "RGBA":
                self.im = rgba.im
                self.readonly = 1
            else:
                self.im = rgba.convert("RGB").im


def _save(im, fp, filename):
    bits = int(im.encoderinfo.get("bits", 1 if im.mode == "1" else 0))
    if im.mode not in ("1", "L", "P", "RGB", "RGBA"):
        msg = f"cannot write mode {im.mode} as XPM"
        raise OSError(msg)
    rgba = im.convert("RGBA")
    # Alpha below 128 is None, the rest opaque, as flthost writes them.
    alpha = rgba.getchannel("A").point(lambda value: 0 if value < 128 else 255)
    rgba.putalpha(alpha)
    fp.write(xpmflt.write(im.size[0], im.size[1], rgba.tobytes(), bits))


Image.register_open(XpmfltImageFile.format, XpmfltImageFile, _accept)
Image.register_save(XpmfltImageFile.format, _save)
Image.register_extension(XpmfltImageFile.format, ".xpm")
Image.register_mime(XpmfltImageFile.format, "image/x-xpixmap")
