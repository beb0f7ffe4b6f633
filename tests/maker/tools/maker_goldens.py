"""Golden values of the maker tests, worked out apart from the C++ code.

A literal, deliberately plain and slow re-statement of the colour
quantiser (median denoising, CIELAB, seeded k-means++, Lloyd rounds,
palette merging, majority filter, small-region merging, compaction and
background) over the corpus pictures of tests/maker/picture_corpus.h. It
prints, per case, the digest that MakerSnapshotBuilder.GoldenLabelsAndPalettes
expects: SHA-256 over the labels (int16 little-endian), "#rrggbb:count;" per
palette entry and the background index. Also the preview digest of an 8 x 8
all-zero picture (PreviewDigest.GoldenValueOfAnEightByEightZeroPicture).

    python3 tests/maker/tools/maker_goldens.py
"""
import math, struct, hashlib, sys

def f32(x): return struct.unpack('<f', struct.pack('<f', x))[0]
def round_half_away(x): return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)

def mix(v):
    v &= 0xffffffff
    v ^= v >> 16; v = (v * 0x7feb352d) & 0xffffffff
    v ^= v >> 15; v = (v * 0x846ca68b) & 0xffffffff
    v ^= v >> 16
    return v

def photo_like(width, height, seed, transparent_parts):
    rgba = bytearray(width * height * 4)
    clamp = lambda v: max(0, min(255, v))
    r2 = (width * width + height * height) // 9
    for y in range(height):
        for x in range(width):
            n = mix(((y * width + x) ^ seed) & 0xffffffff)
            noise = n % 21 - 10
            dx = x * 3 - width; dy = y * 3 - height
            r = x * 255 // width; g = y * 255 // height; b = 128
            if dx * dx + dy * dy < r2: r, g, b = 230, 60, 40
            if (x // 16 + y // 24) % 7 == 0: b = 240
            ex = x * 4 - width * 3; ey = y * 4 - height * 3
            if ex * ex + ey * ey < r2 // 2: r, g, b = 20, 200, 90
            at = (y * width + x) * 4
            rgba[at] = clamp(r + noise); rgba[at + 1] = clamp(g + noise); rgba[at + 2] = clamp(b - noise)
            rgba[at + 3] = 255
            if transparent_parts:
                if x < width // 5 and y < height // 4: rgba[at + 3] = 0
                if y + 4 >= height: rgba[at + 3] = (x * 255 // width) & 0xff
    return rgba

def colour_bands(width, height):
    """picture_corpus.h colour_bands: four vertical bands, two of them
    within 2 per channel of each other, and a transparent-free border."""
    colours = [(100, 100, 100), (101, 102, 100), (20, 200, 30), (200, 30, 40)]
    rgba = bytearray(width * height * 4)
    for y in range(height):
        for x in range(width):
            c = colours[min(x * 4 // width, 3)]
            at = (y * width + x) * 4
            rgba[at:at + 4] = bytes((c[0], c[1], c[2], 255))
    return rgba

STATS = {'reseeds': 0, 'merges': 0}

class Gen:
    def __init__(self): self.s = 1048490368
    def next(self):
        t = self.s * 1103515245.0 + 12345.0
        self.s = int(t) & 0x7FFFFFFF
        return self.s / 2147483647.0

def dist(p, q):
    dl = p[0] - q[0]; da = p[1] - q[1]; db = p[2] - q[2]
    return dl * dl + da * da + db * db

def mode_filter(labels, w, h, P):
    old = labels[:]
    for y in range(h):
        for x in range(w):
            own = old[y * w + x]
            if own == -1: continue
            votes = [0] * P
            for by in range(max(y - 1, 0), min(y + 1, h - 1) + 1):
                for bx in range(max(x - 1, 0), min(x + 1, w - 1) + 1):
                    l = old[by * w + bx]
                    if l != -1: votes[l] += 1
            win = own; best = votes[own]
            for c in range(P):
                if votes[c] > best: win = c; best = votes[c]
            labels[y * w + x] = win

def neighbours(i, w, h):
    x = i % w; y = i // w
    out = []
    if x > 0: out.append(i - 1)
    if x + 1 < w: out.append(i + 1)
    if y > 0: out.append(i - w)
    if y + 1 < h: out.append(i + w)
    return out

def merge_small(labels, w, h, T):
    n = w * h
    region = [-1] * n; sizes = []
    for i in range(n):
        if region[i] != -1: continue
        r = len(sizes); lab = labels[i]; region[i] = r; stack = [i]; size = 0
        while stack:
            p = stack.pop(); size += 1
            for q in neighbours(p, w, h):
                if region[q] == -1 and labels[q] == lab: region[q] = r; stack.append(q)
        sizes.append(size)
    tallies = {}
    for i in range(n):
        r = region[i]
        if sizes[r] >= T or labels[i] == -1: continue
        for q in neighbours(i, w, h):
            if region[q] == r or labels[q] == -1 or labels[q] == labels[i]: continue
            t = tallies.setdefault(r, [])
            for e in t:
                if e[0] == labels[q]: e[1] += 1; break
            else: t.append([labels[q], 1])
    decision = {}
    for r, t in tallies.items():
        best = t[0]
        for e in t:
            if e[1] > best[1]: best = e
        decision[r] = best[0]
    for i in range(n):
        if region[i] in decision: labels[i] = decision[region[i]]

def quantize(rgba, w, h, k, denoise, smooth, minA):
    n = w * h
    opaque = [rgba[i * 4 + 3] >= 128 for i in range(n)]
    transparent = not all(opaque)
    work = bytearray(rgba)
    for _ in range(denoise):
        old = bytes(work); new = bytearray(old)
        if h >= 3:
            for y in range(1, h - 1):
                if w >= 3:
                    for x in range(1, w - 1):
                        for c in range(3):
                            vals = sorted(old[((y + dy) * w + x + dx) * 4 + c] for dy in (-1, 0, 1) for dx in (-1, 0, 1))
                            new[(y * w + x) * 4 + c] = vals[4]
        work = new
    table = []
    for v in range(256):
        c = v / 255
        table.append(f32(c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4))
    def fcurve(t): return math.cbrt(t) if t > 0.008856451679 else 7.787037 * t + 0.137931034
    lab = {}; olist = []
    for i in range(n):
        if not opaque[i]: continue
        R = table[work[i * 4]]; G = table[work[i * 4 + 1]]; B = table[work[i * 4 + 2]]
        X = (0.4124564 * R + 0.3575761 * G + 0.1804375 * B) / 0.95047
        Y = 0.2126729 * R + 0.7151522 * G + 0.072175 * B
        Z = (0.0193339 * R + 0.119192 * G + 0.9503041 * B) / 1.08883
        fx, fy, fz = fcurve(X), fcurve(Y), fcurve(Z)
        lab[i] = (f32(116 * fy - 16), f32(500 * (fx - fy)), f32(200 * (fy - fz)))
        olist.append(i)
    if not olist: return "EMPTY_IMAGE"
    step = max(1, len(olist) // 30000)
    samples = [lab[olist[j]] for j in range(0, len(olist), step)]
    d = len(samples)
    kk = k if k <= d else (d if d >= 3 else 2)
    gen = Gen()
    centres = [samples[int(math.floor(0.4882413747200004 * d))]]
    dd = [math.inf] * d
    for i in range(1, kk):
        S = 0.0
        for j in range(d):
            D = dist(samples[j], centres[i - 1])
            if dd[j] > D: dd[j] = f32(D)
            S += dd[j]
        r = gen.next() * S
        run = 0.0; chosen = d - 1
        for j in range(d):
            run += dd[j]
            if run >= r: chosen = j; break
        centres.append(samples[chosen])
    def nearest(col):
        best = 0; bd = dist(col, centres[0])
        for c in range(1, len(centres)):
            dc = dist(col, centres[c])
            if dc < bd: bd = dc; best = c
        return best
    for _ in range(26):
        sums = [[0.0, 0.0, 0.0, 0] for _ in centres]
        for smp in samples:
            s = sums[nearest(smp)]
            s[0] += smp[0]; s[1] += smp[1]; s[2] += smp[2]; s[3] += 1
        M = 0.0
        for c in range(len(centres)):
            s = sums[c]
            if s[3]:
                nL, na, nb = s[0] / s[3], s[1] / s[3], s[2] / s[3]
                M += abs(nL - centres[c][0]) + abs(na - centres[c][1]) + abs(nb - centres[c][2])
                centres[c] = (f32(nL), f32(na), f32(nb))
            else:
                STATS['reseeds'] += 1
                centres[c] = samples[int(math.floor(gen.next() * d))]
        if M < 0.25: break
    labels = [-1] * n
    csum = [[0, 0, 0, 0] for _ in centres]
    for i in range(n):
        if not opaque[i]: continue
        c = nearest(lab[i]); labels[i] = c
        s = csum[c]; s[0] += work[i * 4]; s[1] += work[i * 4 + 1]; s[2] += work[i * 4 + 2]; s[3] += 1
    pal = []; remap = {}
    for c, s in enumerate(csum):
        if s[3] == 0: continue
        remap[c] = len(pal)
        pal.append([max(0, min(255, round_half_away(s[0] / s[3]))), max(0, min(255, round_half_away(s[1] / s[3]))),
                    max(0, min(255, round_half_away(s[2] / s[3]))), s[3]])
    labels = [remap[l] if l >= 0 else -1 for l in labels]
    if len(pal) > 1:
        order = sorted(range(len(pal)), key=lambda p: (-pal[p][3], p))
        kept = []; join = {}
        for p in order:
            host = None
            for kp in kept:
                if all(abs(pal[p][ch] - pal[kp][ch]) <= 2 for ch in range(3)): host = kp; break
            if host is None: kept.append(p); join[p] = p
            else: join[p] = host
        if len(kept) != len(pal):
            STATS['merges'] += len(pal) - len(kept)
            kept.sort(); newi = {kp: i for i, kp in enumerate(kept)}
            merged = []
            for kp in kept:
                members = [p for p in range(len(pal)) if join[p] == kp]
                cnt = sum(pal[p][3] for p in members)
                ch = [max(0, min(255, round_half_away(sum(pal[p][c] * pal[p][3] for p in members) / max(cnt, 1)))) for c in range(3)]
                merged.append(ch + [cnt])
            labels = [newi[join[l]] if l >= 0 else -1 for l in labels]
            pal = merged
    for _ in range(smooth): mode_filter(labels, w, h, len(pal))
    T = int(round_half_away(float(w * h) * ((minA / 100) * (minA / 100)) * 0.01))
    if T >= 3:
        merge_small(labels, w, h, T); merge_small(labels, w, h, T)
        for _ in range(min(smooth, 2)): mode_filter(labels, w, h, len(pal))
    counts = [0] * len(pal)
    for l in labels:
        if l >= 0: counts[l] += 1
    newi = {}; final = []
    for p in range(len(pal)):
        if counts[p] == 0: continue
        newi[p] = len(final); final.append(pal[p][:3] + [counts[p]])
    labels = [newi[l] if l >= 0 else -1 for l in labels]
    if transparent: bg = 0xFFFF
    else:
        border = [0] * len(final)
        for x in range(w):
            for y in (0, h - 1):
                l = labels[y * w + x]
                if l >= 0: border[l] += 1
        for y in range(h):
            for x in (0, w - 1):
                l = labels[y * w + x]
                if l >= 0: border[l] += 1
        bg = 0; best = -1.0
        for p in range(len(final)):
            sc = final[p][3] * 0.0005 + border[p] * 3.0
            if sc > best: best = sc; bg = p
    hs = hashlib.sha256()
    hs.update(b''.join(struct.pack('<h', l) for l in labels))
    for e in final:
        hs.update(('#%02x%02x%02x' % tuple(e[:3]) + ':' + str(e[3]) + ';').encode())
    hs.update(str(bg).encode())
    return hs.hexdigest(), len(final), bg

cases = [
    (320, 240, 7, False, 16, 1, 3, 20),
    (1000, 640, 12, False, 5, 0, 0, 0),  # sampling every 21st pixel
    ('bands', 64, 40, 0, False, 8, 0, 0, 0),  # empty clusters reseeded, two colours merged
    (128, 128, 9, True, 7, 2, 1, 100),
    (96, 64, 1, False, 4, 1, 3, 5),     # keychain defaults
    (200, 150, 2, True, 12, 3, 6, 60),  # dia with every clean-up
    (33, 70, 3, False, 2, 0, 0, 0),     # lego without clean-up
]
for case in cases:
    kind = case[0] if isinstance(case[0], str) else 'photo'
    (w, h, seed, tr, k, den, sm, mA) = case[1:] if kind != 'photo' else case
    STATS['reseeds'] = STATS['merges'] = 0
    picture = colour_bands(w, h) if kind == 'bands' else photo_like(w, h, seed, tr)
    print(kind, w, h, quantize(picture, w, h, k, den, sm, mA), 'step', max(1, w * h // 30000), STATS)

import base64
rgba = base64.b64encode(bytes(256))
print("preview digest 8x8 zero:", hashlib.sha256(struct.pack('<QQ', 8, 8) + rgba).hexdigest())
