"""XPM images read and written by the xpmflt filter module.

The functions call libxpmflt_image (the module's own code in a shared
library) through ctypes, which lets other Python threads run while the
library works. The package keeps no state between calls: every call is safe
from several threads at once.

    import xpmflt
    info = xpmflt.info(data)            # width, height, colours, None, indexed
    image = xpmflt.read(data)           # width, height, mode "RGBA", data
    text = xpmflt.write(image.width, image.height, image.data, bits=0)

A failure raises XpmError, a ValueError that carries the library's error
number and its words.
"""

import ctypes
import os
import sys
from typing import NamedTuple

__all__ = [
    "DEFAULT_MAX_PIXELS",
    "ERR_BAD_BITS",
    "ERR_CANCEL",
    "ERR_FORMAT",
    "ERR_IO",
    "ERR_MEMORY",
    "ERR_NOT_BLACK_AND_WHITE",
    "ERR_READ",
    "ERR_TOO_LARGE",
    "ERR_TOO_MANY_COLOURS",
    "ERR_UNSUPPORTED",
    "Image",
    "Info",
    "XpmError",
    "info",
    "read",
    "write",
]

__version__ = "1.2.0"

# The library's error numbers (xpmflt/xpmflt_image.h).
ERR_MEMORY = 26481
ERR_READ = 26483
ERR_IO = 26484
ERR_FORMAT = 26486
ERR_UNSUPPORTED = 26491
ERR_CANCEL = 26493
ERR_TOO_LARGE = 26501
ERR_TOO_MANY_COLOURS = 26502
ERR_NOT_BLACK_AND_WHITE = 26503
ERR_BAD_BITS = 26504

# The most pixels read() decodes unless told otherwise: 16384 x 16384.
DEFAULT_MAX_PIXELS = 1 << 28

_FORM_RGBA = 1
_FORM_INDEXED = 2


def _library_name():
    """The library by its name for the system's loader, or the file that
    XPMFLT_IMAGE_LIBRARY names (a build's, for its tests)."""
    named = os.environ.get("XPMFLT_IMAGE_LIBRARY")
    if named:
        return named
    if sys.platform == "win32":
        return "xpmflt_image.dll"
    if sys.platform == "darwin":
        return "libxpmflt_image.1.dylib"
    return "libxpmflt_image.so.1"


class _Info(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("colors", ctypes.c_int32),
        ("has_none", ctypes.c_int32),
        ("indexed", ctypes.c_int32),
    ]


class _Image(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("rgba", ctypes.c_void_p),
    ]


class _Pixels(ctypes.Structure):
    _fields_ = [
        ("form", ctypes.c_int32),
        ("pixels", ctypes.c_void_p),
        ("stride", ctypes.c_size_t),
        ("size", ctypes.c_size_t),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("colors", ctypes.c_int32),
        ("palette", (ctypes.c_uint8 * 4) * 256),
    ]


def _load():
    # cdecl on every platform: CDLL, not WinDLL.
    library = ctypes.CDLL(_library_name())
    library.XpmfltGetInfo.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_Info)]
    library.XpmfltGetInfo.restype = ctypes.c_int32
    # The data by address: bytes, or memory the caller maps.
    library.XpmfltReadPixels.argtypes = [
        ctypes.c_void_p,
        ctypes.c_size_t,
        ctypes.POINTER(_Pixels),
    ]
    library.XpmfltReadPixels.restype = ctypes.c_int32
    library.XpmfltWriteRGBAReason.argtypes = [
        ctypes.POINTER(_Image),
        ctypes.c_int32,
        ctypes.POINTER(ctypes.c_void_p),
        ctypes.POINTER(ctypes.c_size_t),
        ctypes.c_char_p,
        ctypes.c_size_t,
    ]
    library.XpmfltWriteRGBAReason.restype = ctypes.c_int32
    library.XpmfltFree.argtypes = [ctypes.c_void_p]
    library.XpmfltFree.restype = None
    library.XpmfltErrorText.argtypes = [ctypes.c_int32]
    library.XpmfltErrorText.restype = ctypes.c_char_p
    return library


# The library and its function prototypes, set once at import and never
# changed after.
_lib = _load()


class XpmError(ValueError):
    """A read or write the library refused: `number` is its error number
    (one of the ERR_ constants), `words` what it means."""

    def __init__(self, number, words=None):
        if words is None:
            words = _lib.XpmfltErrorText(number).decode("utf-8", "replace")
        super().__init__(f"{words} (error {number})")
        self.number = number
        self.words = words


class Info(NamedTuple):
    """What an image's header and colours tell."""

    width: int
    height: int
    colors: int  # the colours the file declares
    has_none: bool  # a colour is None (transparent)
    indexed: bool  # 255 colours or fewer, None included: every pixel a palette index


class Image(NamedTuple):
    """Decoded pixels: `data` holds width * height * 4 bytes, rows top first,
    red, green, blue, alpha (0 for None, else 255)."""

    width: int
    height: int
    mode: str
    data: bytearray

    @property
    def size(self):
        return (self.width, self.height)


def _bytes_of(data):
    """The bytes of a bytes-like object, without a copy for bytes."""
    if isinstance(data, bytes):
        return data
    return bytes(data)


def info(data):
    """The image's facts from its header and colours, without its pixels."""
    data = _bytes_of(data)
    facts = _Info()
    error = _lib.XpmfltGetInfo(data, len(data), ctypes.byref(facts))
    if error != 0:
        raise XpmError(error)
    return Info(
        facts.width, facts.height, facts.colors, facts.has_none != 0, facts.indexed != 0
    )


def _read_pixels(data, form, width, height, size=None):
    """The pixels of `data` in `form`, decoded into a new bytearray of the
    size the image's description gives: (buffer, palette bytes of R G B A
    per colour, colours) for the indexed form. `data` is bytes, or the
    address of `size` bytes that stay in place during the call."""
    if size is None:
        size = len(data)
    pixel = 1 if form == _FORM_INDEXED else 4
    buffer = bytearray(width * height * pixel)
    target = (ctypes.c_uint8 * len(buffer)).from_buffer(buffer)
    out = _Pixels()
    out.form = form
    out.pixels = ctypes.addressof(target)
    out.stride = width * pixel
    out.size = len(buffer)
    error = _lib.XpmfltReadPixels(data, size, ctypes.byref(out))
    del target  # the buffer may be resized again once nothing points into it
    if error != 0:
        raise XpmError(error)
    if out.width != width or out.height != height:
        # A file that changed between its description and its read (a
        # Pillow image's open and load) and holds a smaller image now.
        raise XpmError(ERR_FORMAT, "the image changed its size between its description and read")
    palette = bytes(bytearray(out.palette)[: 4 * out.colors]) if form == _FORM_INDEXED else b""
    return buffer, palette, out.colors


def _check_limit(facts, max_pixels):
    if facts.width * facts.height > max_pixels:
        words = (
            f"the image has {facts.width}x{facts.height} pixels, more than the limit of "
            f"{max_pixels}"
        )
        raise XpmError(ERR_TOO_LARGE, words)


def read(data, max_pixels=DEFAULT_MAX_PIXELS):
    """The image's pixels as RGBA. An image of more than `max_pixels` pixels
    is refused (ERR_TOO_LARGE) before its pixels are allocated."""
    data = _bytes_of(data)
    facts = info(data)
    _check_limit(facts, max_pixels)
    buffer, _, _ = _read_pixels(data, _FORM_RGBA, facts.width, facts.height)
    return Image(facts.width, facts.height, "RGBA", buffer)


def write(width, height, rgba, bits=0):
    """An XPM text (bytes) of width x height RGBA pixels, rows top first.
    Alpha 0 is None (transparent); any other alpha opaque. bits: 0 chooses
    (8 for 256 colours or fewer, else 24), or 1, 8 or 24."""
    width = int(width)
    height = int(height)
    view = memoryview(rgba).cast("B") if not isinstance(rgba, bytes) else None
    size = len(rgba) if view is None else view.nbytes
    if width < 1 or height < 1 or size != width * height * 4:
        raise XpmError(
            ERR_UNSUPPORTED,
            f"{size} bytes of pixels are not {width} x {height} x 4",
        )
    if view is None or view.readonly:
        source = _bytes_of(rgba)
        pointer = ctypes.cast(ctypes.c_char_p(source), ctypes.c_void_p).value
    else:
        source = (ctypes.c_uint8 * size).from_buffer(view)
        pointer = ctypes.addressof(source)
    image = _Image(width, height, pointer)
    text = ctypes.c_void_p()
    length = ctypes.c_size_t()
    reason = ctypes.create_string_buffer(256)
    error = _lib.XpmfltWriteRGBAReason(
        ctypes.byref(image), int(bits), ctypes.byref(text), ctypes.byref(length), reason, 256
    )
    del source
    if view is not None:
        view.release()
    if error != 0:
        raise XpmError(error, reason.value.decode("utf-8", "replace") or None)
    try:
        return ctypes.string_at(text.value, length.value)
    finally:
        _lib.XpmfltFree(text)
