// Outlines of the text products' shapes: circles, ellipses, rectangles with
// round, chamfered or sharp corners, capsules, convex hulls, and the
// decorations of "Hình trang trí" (trangTri), each drawn in a unit box and
// scaled to its width. Rings are millimetre points [[x, y], ...]; regions
// are clipping-grid paths (region.js).
import { Shape } from 'three';
import { difference, fromRings, union, translate, rotate, scale, bounds, mapPoints } from './region.js';

export function circleRing(cx, cy, r, n = 0) {
  const count = n || Math.max(24, Math.min(128, Math.ceil(r * 8)));
  const ring = [];
  for (let i = 0; i < count; i++) {
    const a = (2 * Math.PI * i) / count;
    ring.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
  }
  return ring;
}

export function ellipseRing(cx, cy, rx, ry, n = 96) {
  const ring = [];
  for (let i = 0; i < n; i++) {
    const a = (2 * Math.PI * i) / n;
    ring.push([cx + rx * Math.cos(a), cy + ry * Math.sin(a)]);
  }
  return ring;
}

export function circle(cx, cy, r) {
  return fromRings([circleRing(cx, cy, r)]);
}

// A rectangle whose corners are round, chamfered ("vat") or sharp ("nhon").
export function rectRing(x0, y0, x1, y1, r = 0, goc = 'tron') {
  const rr = Math.max(0, Math.min(r, (x1 - x0) / 2 - 1e-3, (y1 - y0) / 2 - 1e-3));
  if (rr <= 1e-3 || goc === 'nhon') return [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
  if (goc === 'vat') {
    return [[x0 + rr, y0], [x1 - rr, y0], [x1, y0 + rr], [x1, y1 - rr], [x1 - rr, y1], [x0 + rr, y1], [x0, y1 - rr], [x0, y0 + rr]];
  }
  const ring = [];
  const corners = [[x1 - rr, y0 + rr, -90], [x1 - rr, y1 - rr, 0], [x0 + rr, y1 - rr, 90], [x0 + rr, y0 + rr, 180]];
  const steps = Math.max(4, Math.ceil(rr * 3));
  for (const [cx, cy, start] of corners) {
    for (let i = 0; i <= steps; i++) {
      const a = ((start + (90 * i) / steps) * Math.PI) / 180;
      ring.push([cx + rr * Math.cos(a), cy + rr * Math.sin(a)]);
    }
  }
  return ring;
}

export function rect(x0, y0, x1, y1, r = 0, goc = 'tron') {
  return fromRings([rectRing(x0, y0, x1, y1, r, goc)]);
}

// A bar of width w from (ax, ay) to (bx, by) with round ends.
export function capsule(ax, ay, bx, by, w) {
  const len = Math.hypot(bx - ax, by - ay);
  if (len < 1e-6) return circle(ax, ay, w / 2);
  const nx = (-(by - ay) / len) * (w / 2), ny = ((bx - ax) / len) * (w / 2);
  const bar = [[ax + nx, ay + ny], [ax - nx, ay - ny], [bx - nx, by - ny], [bx + nx, by + ny]];
  return fromRings([bar, circleRing(ax, ay, w / 2, 24), circleRing(bx, by, w / 2, 24)]);
}

// Convex hull (monotone chain) of millimetre points, as a ring.
export function hullRing(points) {
  const pts = points.slice().sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  if (pts.length < 3) return pts;
  const cross = (o, a, b) => (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  const lower = [], upper = [];
  for (const p of pts) {
    while (lower.length >= 2 && cross(lower[lower.length - 2], lower[lower.length - 1], p) <= 0) lower.pop();
    lower.push(p);
  }
  for (let i = pts.length - 1; i >= 0; i--) {
    const p = pts[i];
    while (upper.length >= 2 && cross(upper[upper.length - 2], upper[upper.length - 1], p) <= 0) upper.pop();
    upper.push(p);
  }
  return lower.slice(0, -1).concat(upper.slice(0, -1));
}

// A deterministic noise in [-1, 1] (so a build repeats exactly).
export function noise(i, seed = 1) {
  const s = Math.sin(i * 12.9898 + seed * 78.233) * 43758.5453;
  return 2 * (s - Math.floor(s)) - 1;
}

// --- decorations, drawn about the origin in a box about 2 units wide ---

function shapeRing(draw, divisions = 12) {
  const s = new Shape();
  draw(s);
  return s.getPoints(divisions).map((v) => [v.x, v.y]);
}

function heartRing(n = 72) {
  const ring = [];
  for (let i = 0; i < n; i++) {
    const t = (2 * Math.PI * i) / n;
    const x = 16 * Math.sin(t) ** 3;
    const y = 13 * Math.cos(t) - 5 * Math.cos(2 * t) - 2 * Math.cos(3 * t) - Math.cos(4 * t);
    ring.push([x / 16, y / 16 + 0.2]);
  }
  return ring;
}

function starRing(points, outer, inner, turn = 90) {
  const ring = [];
  for (let i = 0; i < points * 2; i++) {
    const r = i % 2 ? inner : outer;
    const a = ((turn + (180 * i) / points) * Math.PI) / 180;
    ring.push([r * Math.cos(a), r * Math.sin(a)]);
  }
  return ring;
}

function petalRing(angle, length, width, at = 0) {
  const ring = ellipseRing(at + length / 2, 0, length / 2, width / 2, 40);
  const a = (angle * Math.PI) / 180, c = Math.cos(a), s = Math.sin(a);
  return ring.map(([x, y]) => [x * c - y * s, x * s + y * c]);
}

function brushRing(y, length, thick, seed) {
  const top = [], bottom = [];
  const n = 40;
  for (let i = 0; i <= n; i++) {
    const t = i / n;
    const x = -length / 2 + t * length;
    const taper = Math.sin(Math.PI * Math.min(1, t * 1.15)) ** 0.6 + 0.2;
    const h = (thick / 2) * taper;
    top.push([x, y + h + 0.015 * noise(i, seed)]);
    bottom.push([x, y - h + 0.015 * noise(i + 100, seed)]);
  }
  return top.concat(bottom.reverse());
}

const DECORATIONS = {
  'hoa-5-canh': () => [...[0, 72, 144, 216, 288].map((a) => petalRing(a + 90, 1, 0.62, 0.05)), circleRing(0, 0, 0.3, 32)],
  'hoa-cuc': () => [...[0, 45, 90, 135, 180, 225, 270, 315].map((a) => petalRing(a, 1, 0.34, 0.1)), circleRing(0, 0, 0.32, 32)],
  'trai-tim': () => [heartRing()],
  'ngoi-sao': () => [starRing(5, 1, 0.42)],
  'sao-lap-lanh': () => [
    shapeRing((s) => {
      s.moveTo(0, 1);
      s.quadraticCurveTo(0.12, 0.12, 1, 0);
      s.quadraticCurveTo(0.12, -0.12, 0, -1);
      s.quadraticCurveTo(-0.12, -0.12, -1, 0);
      s.quadraticCurveTo(-0.12, 0.12, 0, 1);
    }),
  ],
  'trang-khuyet': () => ({ plus: [circleRing(0, 0, 1, 96)], minus: [circleRing(0.45, 0.25, 0.85, 96)] }),
  'co-bon-la': () => [
    ...[45, 135, 225, 315].map((a) => heartRing(48).map(([x, y]) => {
      const r = ((a - 90) * Math.PI) / 180, c = Math.cos(r), s = Math.sin(r);
      const px = x * 0.48, py = y * 0.48 + 0.42;
      return [px * c - py * s, px * s + py * c];
    })),
    [[-0.05, 0], [0.05, 0], [0.25, -1], [0.15, -1]],
  ],
  may: () => [circleRing(-0.5, -0.1, 0.45), circleRing(0, 0.2, 0.6), circleRing(0.55, -0.05, 0.42), [[-0.9, -0.55], [0.9, -0.55], [0.9, -0.1], [-0.9, -0.1]]],
  'giot-nuoc': () => [
    shapeRing((s) => {
      s.moveTo(0, 1);
      s.bezierCurveTo(0.25, 0.55, 0.7, 0.1, 0.7, -0.3);
      s.absarc(0, -0.3, 0.7, 0, -Math.PI, true);
      s.bezierCurveTo(-0.7, 0.1, -0.25, 0.55, 0, 1);
    }),
  ],
  buom: () => [
    ellipseRing(-0.5, 0.3, 0.5, 0.42),
    ellipseRing(0.5, 0.3, 0.5, 0.42),
    ellipseRing(-0.38, -0.35, 0.34, 0.3),
    ellipseRing(0.38, -0.35, 0.34, 0.3),
    ellipseRing(0, 0, 0.1, 0.7, 32),
  ],
  'hinh-tron': () => [circleRing(0, 0, 1, 96)],
  'vuong-bo-goc': () => [rectRing(-1, -1, 1, 1, 0.35)],
  'net-co': () => [brushRing(0, 2, 0.35, 3)],
  'net-co-doi': () => [brushRing(0.22, 2, 0.28, 5), brushRing(-0.22, 1.7, 0.24, 7).map(([x, y]) => [x + 0.15, y])],
  'tia-toc-do': () => [
    [[-1, 0.45], [0.8, 0.52], [0.8, 0.38]],
    [[-0.7, 0.02], [1, 0.09], [1, -0.07]],
    [[-1, -0.42], [0.7, -0.36], [0.7, -0.5]],
  ],
  'chop-loe': () => [[[0.15, 1], [-0.55, -0.1], [-0.05, -0.1], [-0.2, -1], [0.55, 0.15], [0.05, 0.15], [0.35, 1]]],
  'ba-nhay': () => [-30, 0, 30].map((a) => {
    const r = ((a + 90) * Math.PI) / 180;
    const ux = Math.cos(r), uy = Math.sin(r);
    const w = 0.09;
    return [[0.25 * ux - w * uy, 0.25 * uy + w * ux], [ux - w * 0.6 * uy, uy + w * 0.6 * ux], [ux + w * 0.6 * uy, uy - w * 0.6 * ux], [0.25 * ux + w * uy, 0.25 * uy - w * ux]];
  }),
  'no-xinh': () => [
    [[0, 0], [-1, 0.6], [-0.85, 0], [-1, -0.6]],
    [[0, 0], [1, 0.6], [0.85, 0], [1, -0.6]],
    ellipseRing(0, 0, 0.2, 0.26, 32),
    [[-0.12, -0.1], [-0.4, -0.8], [-0.25, -0.8], [0, -0.15]],
    [[0.12, -0.1], [0.4, -0.8], [0.25, -0.8], [0, -0.15]],
  ],
  'tim-doi': () => [
    heartRing(60).map(([x, y]) => [x * 0.6 - 0.38, y * 0.6 + 0.2]),
    heartRing(60).map(([x, y]) => [x * 0.5 + 0.45, y * 0.5 - 0.3]),
  ],
};

export const DECORATION_NAMES = Object.keys(DECORATIONS);

// A built-in decoration as a region `width` millimetres wide, centred on
// the origin; null for "khong" or an unknown name.
export function decorationRegion(name, width) {
  const make = DECORATIONS[name];
  if (!make) return null;
  const drawn = make();
  let region = Array.isArray(drawn) ? fromRings(drawn) : difference(fromRings(drawn.plus), fromRings(drawn.minus));
  const b = bounds(region);
  if (!b || b.rong <= 0) return null;
  region = translate(region, -(b.x0 + b.x1) / 2, -(b.y0 + b.y1) / 2);
  return scale(region, width / b.rong);
}

export { union, rotate, mapPoints };
