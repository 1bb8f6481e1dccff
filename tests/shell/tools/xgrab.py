"""A real X grab of a window: its pixels as the X server holds them (what a user sees),
read with the X library through ctypes and written as an 8-bit RGB PNG."""
import ctypes
import ctypes.util
import struct
import zlib


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the pixel format.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("rest", ctypes.c_byte * 256)]


ZPixmap = 2
AllPlanes = ctypes.c_ulong(0xFFFFFFFF)

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
_x.XGetImage.restype = ctypes.POINTER(XImage)
_x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                         ctypes.c_ulong, ctypes.c_int]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_ulong)]


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b"")


def read_png(path):
    """(width, height, rgb) of a PNG as png() writes it (8-bit RGB, each row unfiltered),
    as the program's pictures are too; None for any other form."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    width = height = 0
    packed = b""
    at = 8
    while at + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 2 or interlace != 0:
                return None
        elif kind == b"IDAT":
            packed += body
        at += 12 + length
    rows = zlib.decompress(packed)
    stride = width * 3 + 1
    if width <= 0 or len(rows) != stride * height or any(rows[y * stride] != 0 for y in range(height)):
        return None
    return width, height, b"".join(rows[y * stride + 1:(y + 1) * stride] for y in range(height))


def grab(window, path):
    """Writes the pixels of the screen where the window is to path, from the window's
    top left corner as far as the screen shows it; returns (width, height), or None
    when the window cannot be read."""
    display = _x.XOpenDisplay(None)
    if not display:
        return None
    try:
        attributes = XWindowAttributes()
        if not _x.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
            return None
        width, height = attributes.width, attributes.height
        root = _x.XDefaultRootWindow(display)
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if not _x.XTranslateCoordinates(display, window, root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                        ctypes.byref(child)):
            return None
        screen = XWindowAttributes()
        if x.value < 0 or y.value < 0 or not _x.XGetWindowAttributes(display, root, ctypes.byref(screen)):
            return None
        width, height = min(width, screen.width - x.value), min(height, screen.height - y.value)
        if width <= 0 or height <= 0:
            return None
        image = _x.XGetImage(display, root, x.value, y.value, width, height, AllPlanes, ZPixmap)
        if not image:
            return None
        i = image.contents
        # 32-bit pixels of a 24-bit visual, least significant byte first, as Xvfb's are.
        if i.bits_per_pixel != 32 or i.byte_order != 0:
            return None
        raw = ctypes.string_at(i.data, i.bytes_per_line * height)
        _x.XFree(i.data)
        _x.XFree(image)
        rgb = bytearray(width * height * 3)
        for y in range(height):
            row = raw[y * i.bytes_per_line:y * i.bytes_per_line + width * 4]
            # B, G, R, unused.
            rgb[y * width * 3 + 0:(y + 1) * width * 3:3] = row[2::4]
            rgb[y * width * 3 + 1:(y + 1) * width * 3:3] = row[1::4]
            rgb[y * width * 3 + 2:(y + 1) * width * 3:3] = row[0::4]
        with open(path, "wb") as f:
            f.write(png(width, height, bytes(rgb)))
        return width, height
    finally:
        _x.XCloseDisplay(display)
