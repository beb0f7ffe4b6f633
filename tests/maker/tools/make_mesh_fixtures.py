#!/usr/bin/env python3
"""Writes tests/maker/fixtures/mesh_fixtures.txt, the triangulator's corpus.

Masks of real pictures (icons shipped by Debian packages on the machine that
made the file; the tests trace them with our own tracer) and polygons made
here: map-like rings with many holes, holes touching each other and the outer
ring, shared vertices, self-tangent rings, Hilbert and comb rings, collinear
grids, the aligned-holes square, rings without area and crossing rings.

Format, one record per block:
  mask <name> <width> <height>        then <height> rows of 0/1
  polygon <name> <kind>               kind: exact | crossing | overlapping | empty
  outer x y x y ...                   one line per ring, holes after
  hole x y x y ...
  end
Run it again only to change the corpus; the file is committed.
"""
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'fixtures', 'mesh_fixtures.txt')
PICTURES = [
    ('debian_logo', '/usr/share/pixmaps/debian-logo.png'),
    ('chromium', '/usr/share/icons/hicolor/48x48/apps/chromium.png'),
    ('gnupg', '/usr/share/icons/hicolor/48x48/apps/gcr-gnupg.png'),
    ('key_pair', '/usr/share/icons/hicolor/48x48/apps/gcr-key-pair.png'),
    ('smart_card', '/usr/share/icons/hicolor/48x48/apps/gcr-smart-card.png'),
]


def read_png_rgba(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    at, idat, width, height = 8, b'', 0, 0
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour == 6 and interlace == 0, path
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def picture_masks():
    out = []
    for name, path in PICTURES:
        if not os.path.exists(path):
            sys.exit('missing picture ' + path)
        w, h, rows = read_png_rgba(path)
        opaque = [[1 if rows[y][4 * x + 3] > 127 else 0 for x in range(w)] for y in range(h)]
        dark = [[1 if rows[y][4 * x + 3] > 127 and
                 sum(rows[y][4 * x:4 * x + 3]) < 3 * 110 else 0 for x in range(w)] for y in range(h)]
        out.append((name + '_opaque', w, h, opaque))
        out.append((name + '_dark', w, h, dark))
    # A pixel-art block with a grid of 2-px holes.
    block = [[0 if (2 <= x < 22 and 2 <= y < 22 and (x // 2) % 2 == 1 and (y // 2) % 2 == 1)
              else 1 for x in range(24)] for y in range(24)]
    out.append(('block_with_hole_grid', 24, 24, block))
    # Diagonal pixels: holes and islands meeting at single corners.
    checker = [[1 if x in (0, 15) or y in (0, 15) or (x + y) % 2 == 0 else 0
                for x in range(16)] for y in range(16)]
    out.append(('checkerboard', 16, 16, checker))
    # Random pixels whose holes touch at corners; traced at 0.37 mm a pixel
    # the rounded rays once bridged past a corner lying on the bridge.
    soup = ['.#.#####..', '###.#.###.', '#####.##..', '########.#', '.#.#.####.',
            '##########', '.#..######', '#####.####', '#####..###', '###.######',
            '.###.#####', '##.#######']
    out.append(('pixel_soup', 10, 12, [[1 if c == '#' else 0 for c in row] for row in soup]))
    return out


class Rng:
    def __init__(self, seed):
        self.state = seed

    def unit(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (self.state >> 11) / float(1 << 53)


def square(x0, y0, x1, y1, clockwise=False):
    ring = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    return ring[::-1] if clockwise else ring


def hilbert_points(order):
    n = 1 << order
    pts = []
    for d in range(n * n):
        x = y = 0
        t, s = d, 1
        while s < n:
            rx = 1 & (t // 2)
            ry = 1 & (t ^ rx)
            if ry == 0:
                if rx == 1:
                    x, y = s - 1 - x, s - 1 - y
                x, y = y, x
            x += s * rx
            y += s * ry
            t //= 4
            s *= 2
        pts.append((x, y))
    return pts


def thick_path(path, w):
    """The outline of a path of unit axis steps drawn with half-width w."""
    def normal(a, b):
        length = math.hypot(b[0] - a[0], b[1] - a[1])
        dx, dy = (b[0] - a[0]) / length, (b[1] - a[1]) / length
        return (-dy, dx), (dx, dy)
    left, right = [], []
    for i, p in enumerate(path):
        if i == 0:
            n, d = normal(path[0], path[1])
            left.append((p[0] + w * (n[0] - d[0]), p[1] + w * (n[1] - d[1])))
            right.append((p[0] - w * (n[0] + d[0]), p[1] - w * (n[1] + d[1])))
        elif i == len(path) - 1:
            n, d = normal(path[-2], path[-1])
            left.append((p[0] + w * (n[0] + d[0]), p[1] + w * (n[1] + d[1])))
            right.append((p[0] - w * (n[0] - d[0]), p[1] - w * (n[1] - d[1])))
        else:
            n1, _ = normal(path[i - 1], p)
            n2, _ = normal(p, path[i + 1])
            if n1 == n2:
                left.append((p[0] + w * n1[0], p[1] + w * n1[1]))
                right.append((p[0] - w * n1[0], p[1] - w * n1[1]))
            else:
                left.append((p[0] + w * (n1[0] + n2[0]), p[1] + w * (n1[1] + n2[1])))
                right.append((p[0] - w * (n1[0] + n2[0]), p[1] - w * (n1[1] + n2[1])))
    return right + left[::-1]


def star(cx, cy, rmin, rmax, n, rng, clockwise):
    ring = []
    for k in range(n):
        t = 2 * math.pi * (k + 0.5 * rng.unit()) / n
        r = rmin + (rmax - rmin) * rng.unit()
        ring.append((round(cx + r * math.cos(t), 6), round(cy + r * math.sin(t), 6)))
    return ring[::-1] if clockwise else ring


def polygons():
    out = []
    add = lambda name, kind, outer, holes=(): out.append((name, kind, outer, list(holes)))
    add('aligned_holes_square', 'exact', square(0, 0, 12, 12),
        [square(x, y, x + 2, y + 2, True) for x, y in ((2, 2), (2, 6), (6, 2), (6, 6))])
    add('hilbert_ring_order5', 'exact', thick_path([(2 * x, 2 * y) for x, y in hilbert_points(5)], 0.5))
    comb = [(0, 0), (401, 0)]
    for k in range(200, -1, -1):
        comb += [(2 * k + 1, 1), (2 * k + 1, 40), (2 * k, 40), (2 * k, 1)]
    add('comb_200_teeth', 'exact', comb)
    grid_outer = [(x, 0) for x in range(0, 40)] + [(40, y) for y in range(0, 40)] + \
                 [(x, 40) for x in range(40, 0, -1)] + [(0, y) for y in range(40, 0, -1)]
    grid_holes = []
    for i in range(6):
        for j in range(6):
            x0, y0 = 2 + 6 * i, 2 + 6 * j
            hole = [(x0 + t, y0) for t in range(4)] + [(x0 + 4, y0 + t) for t in range(4)] + \
                   [(x0 + 4 - t, y0 + 4) for t in range(4)] + [(x0, y0 + 4 - t) for t in range(4)]
            grid_holes.append(hole[::-1])
    add('collinear_grid_of_holes', 'exact', grid_outer, grid_holes)
    # Holes meeting at corners in a row, the row touching the outer ring.
    add('holes_touching_each_other_and_outer', 'exact', square(0, 0, 10, 4),
        [square(x, 1, x + 2, 3, True) for x in (0, 4, 8)] + [[(2, 3), (4, 2), (2, 1)]])
    add('hole_touching_outer_at_vertex', 'exact', square(0, 0, 10, 10),
        [[(10, 10), (6, 8), (8, 6)][::-1], [(0, 0), (4, 2), (2, 4)][::-1]])
    add('holes_sharing_an_edge', 'exact', square(0, 0, 10, 10),
        [square(2, 2, 5, 8, True), square(5, 2, 8, 8, True)])
    add('holes_sharing_vertices_diamond', 'exact', square(0, 0, 8, 8),
        [[(4, 2), (6, 4), (4, 6), (2, 4)][::-1], [(2, 4), (4, 6), (2, 6)][::-1],
         [(6, 4), (6, 6), (4, 6)][::-1]])
    add('self_tangent_two_squares', 'exact',
        [(0, 0), (2, 0), (2, 2), (4, 2), (4, 4), (2, 4), (2, 2), (0, 2)])
    add('self_tangent_flower', 'exact',
        [(0, 0), (2, -1), (2, 1), (0, 0), (1, 2), (-1, 2), (0, 0), (-2, 1), (-2, -1), (0, 0),
         (-1, -2), (1, -2)])
    add('self_tangent_ring_with_pinched_lobes', 'exact',
        [(0, 0), (6, 0), (6, 6), (3, 3), (4, 6), (2, 6), (3, 3), (0, 6)])
    rng = Rng(27)
    lake = star(0, 0, 95, 110, 600, rng, False)
    islands = []
    for i in range(-6, 7):
        for j in range(-6, 7):
            cx, cy = 13 * i + 4 * rng.unit(), 13 * j + 4 * rng.unit()
            if cx * cx + cy * cy > 80 * 80:
                continue
            islands.append(star(cx, cy, 2, 5, 5 + int(20 * rng.unit()), rng, True))
    add('map_lake_with_islands', 'exact', lake, islands)
    add('hole_equal_to_outer', 'empty', square(0, 0, 5, 5), [square(0, 0, 5, 5, True)])
    add('flat_line', 'empty', [(0, 0), (1, 0), (2, 0), (3, 0), (4, 0)])
    add('there_and_back', 'empty', [(0, 0), (1, 1), (2, 2), (3, 3), (2, 2), (1, 1)])
    add('bow_tie', 'crossing', [(0, 0), (4, 4), (4, 0), (0, 4)])
    add('pentagram', 'crossing',
        [(round(math.cos(2 * math.pi * k * 2 / 5 + 1.5707963), 6),
          round(math.sin(2 * math.pi * k * 2 / 5 + 1.5707963), 6)) for k in range(5)])
    soup = [(round(100 * rng.unit(), 4), round(100 * rng.unit(), 4)) for _ in range(60)]
    add('point_soup_60', 'crossing', soup)
    add('overlapping_holes', 'overlapping', square(0, 0, 10, 10),
        [square(2, 2, 6, 6, True), square(4, 4, 8, 8, True)])
    return out


def fmt(v):
    return repr(float(v)) if not float(v).is_integer() else str(int(v))


def main():
    lines = ['# The triangulator corpus, made by tests/maker/tools/make_mesh_fixtures.py.']
    for name, w, h, rows in picture_masks():
        lines.append('mask %s %d %d' % (name, w, h))
        lines += [''.join(str(v) for v in row) for row in rows]
    for name, kind, outer, holes in polygons():
        lines.append('polygon %s %s' % (name, kind))
        lines.append('outer ' + ' '.join(fmt(c) for p in outer for c in p))
        for hole in holes:
            lines.append('hole ' + ' '.join(fmt(c) for p in hole for c in p))
        lines.append('end')
    with open(OUT, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
