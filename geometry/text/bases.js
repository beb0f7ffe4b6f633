// Bases of the keychain and desk text ("Kiểu đế" kieuDe): the flat bands
// from the outermost to the innermost, each with its colour, and the edge
// modifiers (gap filling, smoothing, hole filling, edge wave).
import {
  bounds, closing, difference, fromRings, intersection, joinOfCorner, offset, opening, pieces, translate, union, withoutHoles,
  GRID,
} from './region.js';
import { circleRing, ellipseRing, noise, rectRing } from './shapes.js';

function box(C, g) {
  const b = bounds(C) ?? { x0: -5, y0: -5, x1: 5, y1: 5 };
  return { x0: b.x0 - g, y0: b.y0 - g, x1: b.x1 + g, y1: b.y1 + g };
}

function frameRect(C, p, extra = 0) {
  const b = box(C, p.vien + p.demKhung + extra);
  return fromRings([rectRing(b.x0, b.y0, b.x1, b.y1, p.boGocKhung, p.goc)]);
}

function densifyRing(ring, step) {
  const out = [];
  for (let i = 0; i < ring.length; i++) {
    const a = ring[i], b = ring[(i + 1) % ring.length];
    const n = Math.max(1, Math.ceil(Math.hypot(b[0] - a[0], b[1] - a[1]) / step));
    for (let k = 0; k < n; k++) out.push([a[0] + ((b[0] - a[0]) * k) / n, a[1] + ((b[1] - a[1]) * k) / n]);
  }
  return out;
}

// Moves every point of a counter-clockwise ring along its outward normal
// by amount(s), s the arc length from the ring's start.
function displaceRing(ring, step, amount) {
  const pts = densifyRing(ring, step);
  const out = [];
  let s = 0;
  for (let i = 0; i < pts.length; i++) {
    const prev = pts[(i - 1 + pts.length) % pts.length], next = pts[(i + 1) % pts.length];
    const tx = next[0] - prev[0], ty = next[1] - prev[1];
    const len = Math.hypot(tx, ty) || 1;
    const d = amount(s, i);
    out.push([pts[i][0] + (ty / len) * d, pts[i][1] - (tx / len) * d]);
    if (i + 1 < pts.length) s += Math.hypot(pts[i + 1][0] - pts[i][0], pts[i + 1][1] - pts[i][1]);
  }
  return out;
}

function ringMm(ring) {
  return ring.map((q) => [q.X / GRID, q.Y / GRID]);
}

// The outer edges of a region displaced by amount(s); holes stay.
function displaceOuter(paths, step, amount) {
  const rings = [];
  const holes = [];
  for (const piece of pieces(paths)) {
    rings.push(displaceRing(ringMm(piece[0]), step, amount));
    for (const h of piece.slice(1)) holes.push(ringMm(h));
  }
  return difference(fromRings(rings), fromRings(holes));
}

function inkFrame(C, p) {
  const b = box(C, p.vien + p.demKhung + p.bienMuc);
  const ring = rectRing(b.x0, b.y0, b.x1, b.y1, p.boGocKhung, p.goc);
  const amp = p.bienMuc;
  const wobbly = displaceRing(ring, 0.8, (s, i) => amp * (0.55 * Math.sin(s / 2.3 + 1.7) + 0.3 * Math.sin(s / 0.9) + 0.15 * noise(i, 11)));
  return fromRings([wobbly]);
}

function banner(C, p) {
  const b = box(C, p.vien + p.demKhung);
  const h = b.y1 - b.y0;
  const notch = Math.min(h / 3, 4);
  const sh = Math.tan((p.xienBang * Math.PI) / 180) * (h / 2);
  const x0 = b.x0 - notch - Math.abs(sh), x1 = b.x1 + notch + Math.abs(sh), cy = (b.y0 + b.y1) / 2;
  return fromRings([[[x0 - sh, b.y0], [x1 - sh, b.y0], [x1 - notch, cy], [x1 + sh, b.y1], [x0 + sh, b.y1], [x0 + notch, cy]]]);
}

function ellipseFrame(C, p) {
  const b = box(C, p.vien + p.demKhung);
  const cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
  return { cx, cy, rx: ((b.x1 - b.x0) / 2) * Math.SQRT2, ry: ((b.y1 - b.y0) / 2) * Math.SQRT2 };
}

function cloud(C, p) {
  const e = ellipseFrame(C, p);
  const r = Math.max(2, Math.min(e.rx, e.ry) * 0.35);
  const perimeter = Math.PI * (3 * (e.rx + e.ry) - Math.sqrt((3 * e.rx + e.ry) * (e.rx + 3 * e.ry)));
  const bumps = Math.max(6, Math.round(perimeter / (r * 1.6)));
  const rings = [ellipseRing(e.cx, e.cy, e.rx * 0.92, e.ry * 0.92)];
  for (let i = 0; i < bumps; i++) {
    const a = (2 * Math.PI * i) / bumps;
    rings.push(circleRing(e.cx + e.rx * 0.92 * Math.cos(a), e.cy + e.ry * 0.92 * Math.sin(a), r));
  }
  return fromRings(rings);
}

function stamp(C, p) {
  const b = box(C, p.vien + p.demKhung);
  const g = p.vien + p.demKhung;
  const rb = Math.max(0.8, Math.min(2, g * 0.4));
  const plate = fromRings([rectRing(b.x0, b.y0, b.x1, b.y1, 0, 'nhon')]);
  const bites = [];
  const along = (ax, ay, bx, by) => {
    const len = Math.hypot(bx - ax, by - ay);
    const n = Math.max(2, Math.floor(len / (rb * 3)));
    for (let i = 0; i <= n; i++) bites.push(circleRing(ax + ((bx - ax) * i) / n, ay + ((by - ay) * i) / n, rb, 20));
  };
  along(b.x0, b.y0, b.x1, b.y0);
  along(b.x0, b.y1, b.x1, b.y1);
  along(b.x0, b.y0, b.x0, b.y1);
  along(b.x1, b.y0, b.x1, b.y1);
  return difference(plate, fromRings(bites));
}

// Bands from the outermost to the innermost: [{paths, color, name}].
export function baseBands(C, p) {
  const join = joinOfCorner(p.goc);
  const grow = (d) => offset(C, d, join);
  const outer = (paths) => ({ paths, color: p.mauDe, name: 'Đế' });
  const middle = (paths) => ({ paths, color: p.mauVien, name: 'Viền giữa' });
  const second = (paths) => ({ paths, color: p.mauVien2, name: 'Viền thứ hai' });
  switch (p.kieuDe) {
    case 'khong':
      return [];
    case 'vien-kep':
      return [outer(grow(p.vien + p.vienNgoai2)), middle(grow(p.vien))];
    case 'vien-ba':
      return [outer(grow(p.vien + p.vienNgoai + p.vienNgoai2)), second(grow(p.vien + p.vienNgoai)), middle(grow(p.vien))];
    case 'bac-thang':
      return [outer(grow(p.vien + 2 * p.vienNgoai)), second(grow(p.vien + p.vienNgoai)), middle(grow(p.vien))];
    case 'nen-khung':
      return [outer(frameRect(C, p)), middle(grow(p.vien))];
    case 'khung':
      return [outer(frameRect(C, p))];
    case 'khung-muc':
      return [outer(inkFrame(C, p))];
    case 'bang-xien':
      return [outer(banner(C, p))];
    case 'khung-tron': {
      const e = ellipseFrame(C, p);
      return [outer(fromRings([ellipseRing(e.cx, e.cy, e.rx, e.ry, 128)]))];
    }
    case 'khung-may':
      return [outer(cloud(C, p))];
    case 'khung-vat': {
      const b = box(C, p.vien + p.demKhung);
      return [outer(fromRings([rectRing(b.x0, b.y0, b.x1, b.y1, p.boGocKhung + p.demKhung, 'vat')]))];
    }
    case 'khung-tem':
      return [outer(stamp(C, p))];
    case 'nen-lech': {
      const top = grow(p.vien);
      const w = Math.max(p.vienNgoai2, 0.8);
      return [outer(union(top, translate(top, w, -w))), middle(top)];
    }
    default:
      return [outer(grow(p.vien))];
  }
}

// Gap filling, smoothing and hole filling of one band.
export function refineBand(paths, p) {
  let out = paths;
  if (p.lapVien > 0) out = closing(out, p.lapVien);
  if (p.lamMemDe > 0) out = opening(closing(out, p.lamMemDe), p.lamMemDe);
  if (p.lapLoDe) out = withoutHoles(out);
  return out;
}

// The wave along the outer edge of the base.
export function waveEdge(paths, p) {
  if (!(p.songDe > 0)) return paths;
  const L = Math.max(p.buocSong, 0.5);
  // Outwards only, so that the edge never cuts under the letters.
  return displaceOuter(paths, L / 12, (s) => p.songDe * 0.5 * (1 + Math.sin((2 * Math.PI * s) / L)));
}

// Keeps every inner band inside the outer one.
export function nestBands(bands) {
  for (let i = 1; i < bands.length; i++) bands[i].paths = intersection(bands[i].paths, bands[i - 1].paths);
  return bands;
}
