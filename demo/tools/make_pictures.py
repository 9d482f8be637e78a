#!/usr/bin/env python3
"""Writes every picture of the demo project: the background of the bobbin screen, the
footer key pictures and the alarm symbols.

Only the Python standard library is used, and the output is the same byte for byte on
every run, so the pictures kept in the repository can be remade and compared at will.

    python3 demo/tools/make_pictures.py [project folder]

The project folder defaults to the folder above this script (demo/).
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------
# Drawing on a canvas of palette indexes
# ---------------------------------------------------------------------------------------


class Canvas:
    """A grid of palette indexes. Shapes take design coordinates, which `scale` and
    `origin` map to pixels; a pixel belongs to a shape when its centre lies inside."""

    def __init__(self, width, height, fill=0, scale=1.0, origin=(0.0, 0.0)):
        self.width = width
        self.height = height
        self.scale = scale
        self.origin = origin
        self.pixels = [bytearray([fill]) * width for _ in range(height)]

    def _px(self, x, y):
        return (self.origin[0] + x * self.scale, self.origin[1] + y * self.scale)

    def _span(self, y, left, right, colour):
        # Pixels whose centres lie in [left, right] on row y.
        x0 = max(0, math.ceil(left - 0.5))
        x1 = min(self.width - 1, math.floor(right - 0.5))
        if 0 <= y < self.height and x0 <= x1:
            self.pixels[y][x0 : x1 + 1] = bytes([colour]) * (x1 - x0 + 1)

    def _rows(self, top, bottom):
        y0 = max(0, math.ceil(top - 0.5))
        y1 = min(self.height - 1, math.floor(bottom - 0.5))
        return range(y0, y1 + 1)

    def rect(self, x0, y0, x1, y1, colour):
        left, top = self._px(x0, y0)
        right, bottom = self._px(x1, y1)
        for y in self._rows(top, bottom):
            self._span(y, left, right, colour)

    def frame(self, x0, y0, x1, y1, width, colour):
        self.rect(x0, y0, x1, y0 + width, colour)
        self.rect(x0, y1 - width, x1, y1, colour)
        self.rect(x0, y0, x0 + width, y1, colour)
        self.rect(x1 - width, y0, x1, y1, colour)

    def disc(self, cx, cy, r, colour):
        cx, cy = self._px(cx, cy)
        r *= self.scale
        for y in self._rows(cy - r, cy + r):
            dy = y + 0.5 - cy
            half = math.sqrt(max(0.0, r * r - dy * dy))
            self._span(y, cx - half, cx + half, colour)

    def ring(self, cx, cy, r_outer, r_inner, colour):
        cx, cy = self._px(cx, cy)
        ro, ri = r_outer * self.scale, r_inner * self.scale
        for y in self._rows(cy - ro, cy + ro):
            dy = y + 0.5 - cy
            outer = math.sqrt(max(0.0, ro * ro - dy * dy))
            if abs(dy) >= ri:
                self._span(y, cx - outer, cx + outer, colour)
            else:
                inner = math.sqrt(ri * ri - dy * dy)
                self._span(y, cx - outer, cx - inner, colour)
                self._span(y, cx + inner, cx + outer, colour)

    def polygon(self, points, colour):
        pts = [self._px(x, y) for x, y in points]
        for y in self._rows(min(p[1] for p in pts), max(p[1] for p in pts)):
            yc = y + 0.5
            crossings = []
            for (xa, ya), (xb, yb) in zip(pts, pts[1:] + pts[:1]):
                if (ya <= yc < yb) or (yb <= yc < ya):
                    crossings.append(xa + (yc - ya) * (xb - xa) / (yb - ya))
            crossings.sort()
            for left, right in zip(crossings[0::2], crossings[1::2]):
                self._span(y, left, right, colour)

    def line(self, x0, y0, x1, y1, width, colour, caps=True):
        length = math.hypot(x1 - x0, y1 - y0)
        if length > 0:
            nx, ny = -(y1 - y0) / length * width / 2, (x1 - x0) / length * width / 2
            self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], colour)
        if caps:
            self.disc(x0, y0, width / 2, colour)
            self.disc(x1, y1, width / 2, colour)

    def polyline(self, points, width, colour):
        for (xa, ya), (xb, yb) in zip(points, points[1:]):
            self.line(xa, ya, xb, yb, width, colour)


def arc_points(cx, cy, r, start_deg, end_deg, steps=24):
    """Points on a circle, angles in degrees clockwise from the right (y grows downwards)."""
    return [
        (
            cx + r * math.cos(math.radians(start_deg + (end_deg - start_deg) * i / steps)),
            cy + r * math.sin(math.radians(start_deg + (end_deg - start_deg) * i / steps)),
        )
        for i in range(steps + 1)
    ]


def gear_points(cx, cy, r_outer, r_inner, count):
    """A gear outline: `count` flat teeth between the two radii."""
    span = 360.0 / count
    points = []
    for i in range(count):
        for offset, radius in ((-0.36, r_inner), (-0.2, r_outer), (0.2, r_outer), (0.36, r_inner)):
            angle = math.radians((i + offset) * span)
            points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    return points


def web_run(c1, r1, clockwise1, c2, r2, clockwise2):
    """The straight run of a web from circle 1 to circle 2: the two touching points. A
    circle that the web wraps clockwise (as seen on screen) lies on the right of the run."""
    best = None
    for s1 in (1, -1):
        for s2 in (1, -1):
            dx, dy = c2[0] - c1[0], c2[1] - c1[1]
            distance = math.hypot(dx, dy)
            k = (s1 * r1 - s2 * r2) / distance
            if abs(k) > 1:
                continue
            for branch in (1, -1):
                angle = math.atan2(dy, dx) + branch * math.acos(k)
                nx, ny = math.cos(angle), math.sin(angle)
                p1 = (c1[0] + s1 * r1 * nx, c1[1] + s1 * r1 * ny)
                p2 = (c2[0] + s2 * r2 * nx, c2[1] + s2 * r2 * ny)
                tx, ty = p2[0] - p1[0], p2[1] - p1[1]

                def on_right(centre, start):
                    return tx * (centre[1] - start[1]) - ty * (centre[0] - start[0]) > 0

                if on_right(c1, p1) == clockwise1 and on_right(c2, p2) == clockwise2:
                    best = (p1, p2)
    return best


def downsample(canvas, factor, transparent=None):
    """Palette image of 1/factor the size: each pixel takes the most frequent index of its
    block; a block that is at least a third covered keeps its shape rather than the
    transparent background, so thin strokes survive the smaller icon sizes."""
    width, height = canvas.width // factor, canvas.height // factor
    out = Canvas(width, height)
    need = (factor * factor + 2) // 3
    for y in range(height):
        rows = canvas.pixels[y * factor : (y + 1) * factor]
        for x in range(width):
            counts = {}
            for row in rows:
                for value in row[x * factor : (x + 1) * factor]:
                    counts[value] = counts.get(value, 0) + 1
            if transparent is not None and counts.get(transparent, 0) < factor * factor:
                covered = factor * factor - counts.get(transparent, 0)
                if covered >= need:
                    counts.pop(transparent, None)
            out.pixels[y][x] = min(counts, key=lambda v: (-counts[v], v))
    return out


def resample(canvas, width, height):
    """The canvas stretched or shrunk to width x height, each pixel taking the one under its
    centre: the two axes scale apart, as the screen lays its children out on a narrower panel."""
    out = Canvas(width, height)
    columns = [min(canvas.width - 1, int((x + 0.5) * canvas.width / width)) for x in range(width)]
    for y in range(height):
        row = canvas.pixels[min(canvas.height - 1, int((y + 0.5) * canvas.height / height))]
        out.pixels[y] = bytearray(row[x] for x in columns)
    return out


def coverage_rgba(canvas, factor, palette, transparent):
    """True-colour pixels with alpha from the share of each block that is covered."""
    width, height = canvas.width // factor, canvas.height // factor
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            r = g = b = covered = 0
            for sub in canvas.pixels[y * factor : (y + 1) * factor]:
                for value in sub[x * factor : (x + 1) * factor]:
                    if value != transparent:
                        pr, pg, pb = palette[value]
                        r, g, b, covered = r + pr, g + pg, b + pb, covered + 1
            if covered:
                row += bytes((r // covered, g // covered, b // covered, covered * 255 // (factor * factor)))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return width, height, rows


# ---------------------------------------------------------------------------------------
# File writers
# ---------------------------------------------------------------------------------------


def lzw_compress(indexes, min_code_size):
    """GIF flavour of LZW: codes grow from min_code_size + 1 up to 12 bits, packed least
    significant bit first; a full table is started afresh with a clear code."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out = bytearray()
    bit_buffer = bit_count = 0

    def emit(code, size):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += size
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def fresh_table():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, code_size = fresh_table()
    emit(clear, code_size)
    current = ()
    for index in indexes:
        extended = current + (index,)
        if extended in table:
            current = extended
            continue
        emit(table[current], code_size)
        if next_code == 4096:
            emit(clear, code_size)
            table, next_code, code_size = fresh_table()
        else:
            # The decoder learns each code one step later, so the width grows only once
            # the code just assigned no longer fits.
            if next_code == 1 << code_size:
                code_size += 1
            table[extended] = next_code
            next_code += 1
        current = (index,)
    if current:
        emit(table[current], code_size)
    emit(end, code_size)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def write_gif(path, canvas, palette, transparent=None):
    bits = max(1, (len(palette) - 1).bit_length())
    table = list(palette) + [(0, 0, 0)] * ((1 << bits) - len(palette))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", canvas.width, canvas.height, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    for r, g, b in table:
        data += bytes((r, g, b))
    if transparent is not None:
        data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x01, 0, transparent, 0)
    data += struct.pack("<BHHHHB", 0x2C, 0, 0, canvas.width, canvas.height, 0)
    min_code_size = max(2, bits)
    data.append(min_code_size)
    stream = lzw_compress(b"".join(bytes(row) for row in canvas.pixels), min_code_size)
    for start in range(0, len(stream), 255):
        block = stream[start : start + 255]
        data.append(len(block))
        data += block
    data += b"\x00\x3B"
    save(path, bytes(data))


def write_bmp4(path, canvas, palette):
    """Uncompressed 4-bit paletted BMP, rows bottom-up, the left pixel in the high nibble."""
    assert len(palette) <= 16
    row_bytes = ((canvas.width + 1) // 2 + 3) & ~3
    pixel_offset = 14 + 40 + 16 * 4
    image_size = row_bytes * canvas.height
    data = bytearray(b"BM")
    data += struct.pack("<IHHI", pixel_offset + image_size, 0, 0, pixel_offset)
    data += struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 4, 0, image_size, 3780, 3780, 16, 0)
    for r, g, b in list(palette) + [(0, 0, 0)] * (16 - len(palette)):
        data += bytes((b, g, r, 0))
    for row in reversed(canvas.pixels):
        packed = bytearray(row_bytes)
        for x in range(0, canvas.width, 2):
            right = row[x + 1] if x + 1 < canvas.width else 0
            packed[x // 2] = (row[x] << 4) | right
        data += packed
    save(path, bytes(data))


def write_png_rgba(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\x00" + row for row in rows)
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9))
    data += chunk(b"IEND", b"")
    save(path, data)


def save(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print(f"{len(data):8d}  {path}")


# ---------------------------------------------------------------------------------------
# Background of the bobbin screen
# ---------------------------------------------------------------------------------------

# The panels smaller than the 1280 x 1024 the background is designed for.
PANEL_SIZES = ((800, 600), (1024, 768))

WALL, FLOOR, STEEL_DARK, STEEL, MATERIAL, CORE, ROLLER, ROLLER_LIGHT = range(8)
AXLE, WEB, GUARD, MOTOR, CABINET, WHITE, SHADOW, INK = range(8, 16)

BACKGROUND_PALETTE = [
    (216, 222, 228),  # wall
    (184, 190, 196),  # floor
    (90, 100, 112),  # frame, dark steel
    (150, 160, 170),  # frame, steel
    (232, 220, 192),  # wound material
    (122, 90, 58),  # bobbin core
    (160, 168, 176),  # roller
    (232, 236, 240),  # roller highlight
    (58, 64, 72),  # axle
    (192, 144, 80),  # web
    (200, 212, 220),  # guard panel
    (106, 154, 122),  # motor housing
    (90, 122, 154),  # control cabinet
    (244, 246, 248),  # white
    (168, 174, 180),  # shadow
    (42, 48, 56),  # ink
]


def draw_roller(c, x, y, r):
    c.disc(x, y, r + 3, STEEL_DARK)
    c.disc(x, y, r, ROLLER)
    c.disc(x - r * 0.25, y - r * 0.25, r * 0.45, ROLLER_LIGHT)
    c.disc(x, y, max(4, r * 0.22), AXLE)


def draw_bobbin(c, x, y, r, core):
    c.disc(x, y, r + 3, STEEL_DARK)
    c.disc(x, y, r, MATERIAL)
    ring = core + 18
    while ring < r - 6:
        c.ring(x, y, ring + 1.5, ring, SHADOW)
        ring += 22
    c.disc(x, y, core + 6, CORE)
    c.disc(x, y, core, ROLLER)
    c.disc(x, y, core * 0.35, AXLE)


def background():
    c = Canvas(1280, 1024, WALL)
    # Floor and a shadow line where the wall meets it.
    c.rect(0, 880, 1280, 1024, FLOOR)
    c.rect(0, 876, 1280, 882, SHADOW)
    for x in range(0, 1280, 160):
        c.rect(x, 882, x + 2, 1024, SHADOW)

    # Control cabinet on the right.
    c.rect(1150, 300, 1260, 880, STEEL_DARK)
    c.rect(1156, 306, 1254, 874, CABINET)
    c.rect(1166, 330, 1244, 420, WHITE)
    c.frame(1166, 330, 1244, 420, 3, INK)
    for i, colour in enumerate((MOTOR, WEB, STEEL_DARK)):
        c.disc(1180 + i * 25, 450, 8, colour)
    c.rect(1236, 560, 1246, 640, STEEL_DARK)

    # Machine frame: a base, two side plates and the guard in front of the web path.
    c.rect(70, 820, 1120, 870, STEEL_DARK)
    for x in (90, 1060):
        c.rect(x, 870, x + 40, 882, INK)
    c.rect(80, 170, 1110, 820, STEEL_DARK)
    c.rect(88, 178, 1102, 812, STEEL)
    c.rect(600, 190, 1090, 800, GUARD)
    c.frame(600, 190, 1090, 800, 6, STEEL_DARK)
    for x in (760, 920):
        c.rect(x, 190, x + 4, 800, SHADOW)

    # Turret arm carrying the running bobbin and the one waiting for the change; its
    # pivot shows in the gap between the two.
    running, running_r = (330, 560), 170
    waiting, waiting_r = (190, 290), 95
    gap = (math.hypot(waiting[0] - running[0], waiting[1] - running[1]) - running_r - waiting_r) / 2
    along = (running_r + gap) / math.hypot(waiting[0] - running[0], waiting[1] - running[1])
    pivot = (running[0] + (waiting[0] - running[0]) * along, running[1] + (waiting[1] - running[1]) * along)
    c.line(*running, *waiting, 46, STEEL_DARK)
    c.line(*running, *waiting, 34, SHADOW)
    draw_bobbin(c, *running, running_r, 48)
    draw_bobbin(c, *waiting, waiting_r, 40)
    c.disc(*pivot, 24, STEEL_DARK)
    c.disc(*pivot, 16, MOTOR)
    c.disc(*pivot, 6, AXLE)

    # Drive motor of the unwinder.
    c.rect(400, 745, 540, 806, STEEL_DARK)
    c.rect(406, 751, 534, 800, MOTOR)
    for x in range(418, 530, 16):
        c.rect(x, 758, x + 6, 793, SHADOW)

    # Web path: off the bobbin, over a guide roller, under the dancer, over and under two
    # more guide rollers and out towards the next machine.
    guide_in, dancer, guide_top, guide_out = (640, 300, 26), (790, 600, 30), (920, 300, 26), (1010, 640, 26)
    dancer_pivot = (650, 700)
    c.line(*dancer_pivot, dancer[0], dancer[1], 18, STEEL_DARK)
    c.disc(*dancer_pivot, 16, AXLE)
    for i in range(4):
        y = 718 + i * 16
        c.line(dancer_pivot[0] - 10, y, dancer_pivot[0] + 10, y + 8, 4, INK)

    web = 7
    path = [(running, running_r, True)]
    path += [((x, y), r, clockwise) for (x, y, r), clockwise in
             zip((guide_in, dancer, guide_top, guide_out), (True, False, True, False))]
    runs = []
    for (c1, r1, cw1), (c2, r2, cw2) in zip(path, path[1:]):
        runs.append(web_run(c1, r1 + web / 2, cw1, c2, r2 + web / 2, cw2))
    for a, b in runs:
        c.line(*a, *b, web, WEB)
    exit_y = guide_out[1] + guide_out[2] + web / 2
    c.line(runs[-1][1][0], exit_y, 1110, exit_y, web, WEB, caps=False)
    # Where the web lies on a roller: from the end of the run that comes in to the start
    # of the run that goes out, the way the roller turns.
    leaving = [run[0] for run in runs[1:]] + [(guide_out[0], exit_y)]
    for (centre, r, clockwise), (_, arrive), depart in zip(path[1:], runs, leaving):
        start = math.degrees(math.atan2(arrive[1] - centre[1], arrive[0] - centre[0]))
        end = math.degrees(math.atan2(depart[1] - centre[1], depart[0] - centre[0]))
        if clockwise and end < start:
            end += 360
        if not clockwise and end > start:
            end -= 360
        c.polyline(arc_points(*centre, r + web / 2, start, end, 16), web, WEB)
    for x, y, r in (guide_in, dancer, guide_top, guide_out):
        draw_roller(c, x, y, r)

    # Splicer head: its knife comes down onto the web run between bobbin and guide roller.
    (ax, ay), (bx, by) = runs[0]
    knife_x = 530
    knife_y = ay + (by - ay) * (knife_x - ax) / (bx - ax) - web
    c.rect(knife_x - 70, 190, knife_x + 70, 252, STEEL_DARK)
    c.rect(knife_x - 64, 196, knife_x + 64, 246, CABINET)
    c.rect(knife_x - 6, 252, knife_x + 6, knife_y - 16, STEEL_DARK)
    c.polygon([(knife_x - 12, knife_y - 16), (knife_x + 12, knife_y - 16), (knife_x, knife_y)], INK)

    # Arrow: the web leaves towards the next machine.
    c.polygon([(1110, exit_y - 24), (1146, exit_y), (1110, exit_y + 24)], INK)
    return c


# ---------------------------------------------------------------------------------------
# Footer key pictures and alarm symbols
# ---------------------------------------------------------------------------------------

CLEAR, DARK, LIGHT, RED, YELLOW, BLUE, GREEN, GREY = range(8)
BROWN, TAN, SILVER, NAVY = range(8, 12)

ICON_PALETTE = [
    (192, 192, 192),  # transparent: shows the key's own colour
    (32, 36, 40),  # outline
    (250, 250, 250),  # white
    (208, 32, 32),  # red
    (240, 196, 0),  # yellow
    (32, 96, 176),  # blue
    (32, 144, 64),  # green
    (110, 116, 122),  # grey
    (150, 100, 56),  # brown
    (224, 196, 150),  # tan
    (214, 218, 222),  # silver
    (24, 48, 96),  # navy
]


def glyph_exclamation(c, x, top, bottom, width, colour):
    c.line(x, top, x, bottom - width * 1.8, width, colour)
    c.disc(x, bottom, width * 0.65, colour)


def warning_triangle(c, cx, top, half, bottom):
    c.polygon([(cx, top - 3), (cx + half + 3, bottom + 2), (cx - half - 3, bottom + 2)], DARK)
    c.polygon([(cx, top + 2.5), (cx + half - 1.8, bottom - 1.2), (cx - half + 1.8, bottom - 1.2)], YELLOW)
    glyph_exclamation(c, cx, top + 12, bottom - 6, 4, DARK)


def icon_help(c):
    c.disc(32, 24, 22, DARK)
    c.disc(32, 24, 20, BLUE)
    c.polyline(arc_points(32, 17, 7, 190, 450), 5, LIGHT)
    c.line(32, 24, 32, 28, 5, LIGHT)
    c.disc(32, 36, 3.2, LIGHT)


def icon_alarms(c):
    c.rect(12, 4, 46, 44, DARK)
    c.rect(14, 6, 44, 42, LIGHT)
    for y in (13, 21, 29, 37):
        c.line(19, y, 39, y, 3, GREY)
    c.disc(47, 31, 13, DARK)
    c.disc(47, 31, 11, RED)
    glyph_exclamation(c, 47, 24, 37, 3.6, LIGHT)


def icon_alarm_test(c):
    warning_triangle(c, 24, 6, 21, 42)
    c.polygon([(48, 14), (61, 24), (48, 34)], DARK)
    c.polygon([(50, 18.5), (57.5, 24), (50, 29.5)], BLUE)


def icon_exit(c):
    c.rect(8, 4, 34, 44, DARK)
    c.rect(11, 7, 31, 44, LIGHT)
    c.polygon([(11, 7), (25, 11), (25, 44), (11, 44)], BROWN)
    c.disc(22, 27, 1.8, YELLOW)
    c.line(30, 25, 50, 25, 7, GREEN, caps=False)
    c.polygon([(46, 14), (61, 25), (46, 36)], GREEN)


def icon_unwinder(c):
    c.disc(22, 24, 19, DARK)
    c.disc(22, 24, 17, TAN)
    c.ring(22, 24, 12.5, 11, BROWN)
    c.disc(22, 24, 7, BROWN)
    c.disc(22, 24, 3, DARK)
    c.line(22, 41, 60, 41, 3.5, BROWN)
    # Turning direction: an arrow along the bobbin's edge.
    c.polyline(arc_points(22, 24, 22, 195, 275, 10), 3, BLUE)
    tip = math.radians(290)
    x, y = 22 + 22 * math.cos(tip), 24 + 22 * math.sin(tip)
    c.polygon([(x + 3, y), (x - 4.5, y - 5), (x - 4, y + 5)], BLUE)


def icon_splicer(c):
    c.line(2, 10, 30, 24, 4, BROWN)
    c.line(2, 38, 30, 24, 4, TAN)
    c.line(30, 24, 62, 24, 5, BROWN)
    c.disc(30, 14, 6, DARK)
    c.disc(30, 14, 4, SILVER)
    c.disc(30, 34, 6, DARK)
    c.disc(30, 34, 4, SILVER)
    c.polygon([(42, 2), (52, 2), (47, 17)], RED)
    c.rect(44, 0, 50, 4, DARK)


def icon_standstill(c):
    c.disc(26, 24, 21, DARK)
    c.disc(26, 24, 18.5, LIGHT)
    for i in range(12):
        angle = math.radians(i * 30)
        c.line(26 + 15 * math.cos(angle), 24 + 15 * math.sin(angle),
               26 + 17 * math.cos(angle), 24 + 17 * math.sin(angle), 2, GREY)
    c.line(26, 24, 26, 11, 3, DARK)
    c.line(26, 24, 35, 28, 3, DARK)
    c.disc(50, 32, 13, DARK)
    c.disc(50, 32, 11, RED)
    c.rect(44.5, 26, 48.5, 38, LIGHT)
    c.rect(51.5, 26, 55.5, 38, LIGHT)


def icon_dancer(c):
    c.line(32, 28, 32, 43, 5, DARK)
    c.disc(32, 43, 4, DARK)
    c.disc(32, 43, 1.8, SILVER)
    c.disc(32, 28, 10, DARK)
    c.disc(32, 28, 8, SILVER)
    c.disc(32, 28, 3, DARK)
    wrap = arc_points(32, 28, 12, 160, 20, 14)
    c.polyline([(3, 3)] + wrap + [(61, 3)], 3, BROWN)
    c.polygon([(55, 27), (60.5, 34.5), (49.5, 34.5)], BLUE)
    c.polygon([(55, 45), (60.5, 37.5), (49.5, 37.5)], BLUE)


def icon_brake(c):
    c.disc(28, 24, 20, DARK)
    c.disc(28, 24, 18, SILVER)
    for i in range(6):
        angle = math.radians(i * 60 + 30)
        c.disc(28 + 11 * math.cos(angle), 24 + 11 * math.sin(angle), 2.6, GREY)
    c.disc(28, 24, 5, DARK)
    c.rect(40, 8, 56, 40, DARK)
    c.rect(42, 10, 54, 38, RED)
    c.rect(36, 14, 44, 34, DARK)


def icon_drive(c):
    c.polygon(gear_points(24, 24, 21, 16, 10), DARK)
    c.disc(24, 24, 14.5, GREY)
    c.disc(24, 24, 8, DARK)
    c.disc(24, 24, 5, SILVER)
    c.rect(44, 10, 62, 38, DARK)
    c.rect(46, 12, 60, 36, GREEN)
    for y in (17, 24, 31):
        c.line(48, y, 58, y, 2, DARK)
    c.rect(38, 22, 44, 26, DARK)


def icon_overview(c):
    c.rect(2, 38, 62, 44, DARK)
    c.rect(4, 8, 60, 38, DARK)
    c.rect(6, 10, 58, 38, SILVER)
    c.disc(17, 26, 10, DARK)
    c.disc(17, 26, 8.5, TAN)
    c.disc(17, 26, 3, BROWN)
    for x, y in ((36, 16), (46, 30), (54, 16)):
        c.disc(x, y, 4.5, DARK)
        c.disc(x, y, 3, LIGHT)
    c.polyline([(21, 17), (36, 11.5), (46, 34.5), (54, 11.5), (62, 11.5)], 2, BROWN)


def symbol_fault(c):
    c.disc(16, 16, 15, DARK)
    c.disc(16, 16, 13.5, RED)
    glyph_exclamation(c, 16, 7, 24, 4, LIGHT)


def symbol_warning(c):
    c.polygon([(16, 1), (31.5, 29.5), (0.5, 29.5)], DARK)
    c.polygon([(16, 5), (28.5, 27.5), (3.5, 27.5)], YELLOW)
    glyph_exclamation(c, 16, 12, 24, 3.4, DARK)


def symbol_notice(c):
    c.disc(16, 16, 15, DARK)
    c.disc(16, 16, 13.5, BLUE)
    c.disc(16, 9, 2.4, LIGHT)
    c.line(16, 14, 16, 24, 4, LIGHT)
    c.line(12.5, 25, 19.5, 25, 3, LIGHT)


def symbol_maintenance(c):
    c.disc(16, 16, 15, DARK)
    c.disc(16, 16, 13.5, GREEN)
    c.line(8.5, 23.5, 18, 14, 4.5, LIGHT)
    c.ring(20, 12, 5.5, 2.2, LIGHT)
    c.polygon([(20, 12), (25.8, 8.8), (23.2, 6.2)], GREEN)


FOOTER_ICONS = {
    "F_Help.gif": icon_help,
    "F_Alarms.gif": icon_alarms,
    "F_Unwinder.gif": icon_unwinder,
    "F_Splicer.gif": icon_splicer,
    "F_ManualStandstill.gif": icon_standstill,
    "F_Dancer.gif": icon_dancer,
    "F_Brake.gif": icon_brake,
    "F_Drive.gif": icon_drive,
    "F_Overview.gif": icon_overview,
}

# Keys 3 and 11 get a picture for each panel width; the size follows the width.
SIZED_ICONS = {"F_FollowUpMalFunction": icon_alarm_test, "F_Exit": icon_exit}
ICON_SIZES = {1280: (64, 48), 1024: (51, 38), 800: (40, 30)}

SUPERSAMPLE = 4


def render(draw, width, height, design=(64, 48)):
    scale = min(width / design[0], height / design[1]) * SUPERSAMPLE
    origin = (
        (width * SUPERSAMPLE - design[0] * scale) / 2,
        (height * SUPERSAMPLE - design[1] * scale) / 2,
    )
    canvas = Canvas(width * SUPERSAMPLE, height * SUPERSAMPLE, CLEAR, scale, origin)
    draw(canvas)
    return canvas


def main():
    project = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

    design = background()
    write_bmp4(os.path.join(project, "Q84_Bobbin", "Q84_Bobbin.bmp"), design, BACKGROUND_PALETTE)
    # The project of a smaller panel has its background at that panel's size; the simulated
    # runtime takes it from the folder named by the width.
    for width, height in PANEL_SIZES:
        path = os.path.join(project, str(width), "Q84_Bobbin", "Q84_Bobbin.bmp")
        write_bmp4(path, resample(design, width, height), BACKGROUND_PALETTE)

    standard = os.path.join(project, "Standard")
    for name, draw in FOOTER_ICONS.items():
        icon = downsample(render(draw, 64, 48), SUPERSAMPLE, CLEAR)
        write_gif(os.path.join(standard, name), icon, ICON_PALETTE, CLEAR)
    for stem, draw in SIZED_ICONS.items():
        for resolution, (width, height) in ICON_SIZES.items():
            icon = downsample(render(draw, width, height), SUPERSAMPLE, CLEAR)
            write_gif(os.path.join(standard, f"{stem}_{resolution}.gif"), icon, ICON_PALETTE, CLEAR)

    symbols = os.path.join(project, "Symbols")
    for name, draw in (("Alarm1.gif", symbol_fault), ("Alarm2.gif", symbol_warning), ("Alarm3H.gif", symbol_notice)):
        icon = downsample(render(draw, 32, 32, (32, 32)), SUPERSAMPLE, CLEAR)
        write_gif(os.path.join(symbols, name), icon, ICON_PALETTE, CLEAR)
    width, height, rows = coverage_rgba(render(symbol_maintenance, 32, 32, (32, 32)), SUPERSAMPLE, ICON_PALETTE, CLEAR)
    write_png_rgba(os.path.join(symbols, "Alarm4h.png"), width, height, rows)


if __name__ == "__main__":
    main()
