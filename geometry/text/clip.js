// Flat regions on the clipping grid (10,000 units per millimetre, integer
// coordinates, outer rings counter-clockwise and holes clockwise): union,
// difference, outline bands, moves and bounds, and the conversion of
// millimetre rings to the grid. Regions are lists of rings of {X, Y}.
import ClipperLib from 'clipper-lib';

export const GRID = 10_000;
// Arc tolerance of rounded offsets: 0.01 mm.
const ARC_TOLERANCE = 100;

const { Clipper, ClipperOffset, ClipType, PolyType, PolyFillType, JoinType, EndType } = ClipperLib;

// Halves upwards, as every move and scale on the grid rounds.
export function gridRound(value) {
  return Math.floor(value + 0.5);
}

// A ring of millimetre points [[x, y], ...] or a flat list x, y, ... on the grid.
export function toGrid(points) {
  const ring = [];
  if (points.length > 0 && typeof points[0] === 'number') {
    for (let i = 0; i + 1 < points.length; i += 2) ring.push({ X: gridRound(points[i] * GRID), Y: gridRound(points[i + 1] * GRID) });
  } else {
    for (const p of points) ring.push({ X: gridRound(p[0] * GRID), Y: gridRound(p[1] * GRID) });
  }
  return ring;
}

function execute(clipType, subject, clip, fill) {
  const clipper = new Clipper();
  clipper.AddPaths(subject, PolyType.ptSubject, true);
  if (clip && clip.length > 0) clipper.AddPaths(clip, PolyType.ptClip, true);
  const solution = [];
  clipper.Execute(clipType, solution, fill, fill);
  return solution.filter((ring) => ring.length >= 3);
}

// Filled regions of any rings under the non-zero rule (or even-odd).
export function unite(rings, evenOdd = false) {
  if (!rings || rings.length === 0) return [];
  return execute(ClipType.ctUnion, rings, null, evenOdd ? PolyFillType.pftEvenOdd : PolyFillType.pftNonZero);
}

export function unionAll(...regions) {
  return unite(regions.flat());
}

export function difference(subject, clip) {
  if (!subject || subject.length === 0) return [];
  if (!clip || clip.length === 0) return subject.map((ring) => ring.slice());
  return execute(ClipType.ctDifference, subject, clip, PolyFillType.pftNonZero);
}

export function intersection(subject, clip) {
  if (!subject || subject.length === 0 || !clip || clip.length === 0) return [];
  return execute(ClipType.ctIntersection, subject, clip, PolyFillType.pftNonZero);
}

// Grown (positive) or shrunk (negative) by `millimetres`, round corners.
export function offset(region, millimetres, join = 'round') {
  if (!region || region.length === 0) return [];
  if (millimetres === 0) return region.map((ring) => ring.slice());
  const joinType = join === 'miter' ? JoinType.jtMiter : join === 'square' ? JoinType.jtSquare : JoinType.jtRound;
  const co = new ClipperOffset(4, ARC_TOLERANCE);
  co.AddPaths(region, joinType, EndType.etClosedPolygon);
  const solution = [];
  co.Execute(solution, millimetres * GRID);
  return solution.filter((ring) => ring.length >= 3);
}

// The band of width `millimetres` around a region, outside it.
export function outlineBand(region, millimetres) {
  if (!(millimetres > 0)) return [];
  return difference(offset(region, millimetres), region);
}

export function isEmpty(region) {
  return !region || region.length === 0 || area(region) === 0;
}

// Signed area in square grid units (holes count negative).
export function area(region) {
  let total = 0;
  for (const ring of region) total += Clipper.Area(ring);
  return total;
}

// Bounds in millimetres, or null for no points.
export function bounds(regions) {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const ring of regions) {
    for (const p of ring) {
      if (p.X < x0) x0 = p.X;
      if (p.X > x1) x1 = p.X;
      if (p.Y < y0) y0 = p.Y;
      if (p.Y > y1) y1 = p.Y;
    }
  }
  if (x0 === Infinity) return null;
  return boundsFrom(x0 / GRID, y0 / GRID, x1 / GRID, y1 / GRID);
}

export function boundsFrom(x0, y0, x1, y1) {
  return { x0, y0, x1, y1, rong: x1 - x0, cao: y1 - y0 };
}

export function joinBounds(...list) {
  const present = list.filter(Boolean);
  if (present.length === 0) return null;
  return boundsFrom(
    Math.min(...present.map((b) => b.x0)),
    Math.min(...present.map((b) => b.y0)),
    Math.max(...present.map((b) => b.x1)),
    Math.max(...present.map((b) => b.y1)),
  );
}

// (X, Y) -> (round(X * s + dx * GRID), round(Y * s + dy * GRID)).
export function moveScale(region, s, dx, dy) {
  return region.map((ring) => ring.map((p) => ({ X: gridRound(p.X * s + dx * GRID), Y: gridRound(p.Y * s + dy * GRID) })));
}

export function move(region, dx, dy) {
  return moveScale(region, 1, dx, dy);
}

// A rounded square or rectangle centred on (cx, cy), in millimetres.
export function roundedRect(cx, cy, width, height, radius, segments = 8) {
  const r = Math.max(0, Math.min(radius, width / 2, height / 2));
  const points = [];
  const corners = [
    [cx + width / 2 - r, cy - height / 2 + r, -Math.PI / 2],
    [cx + width / 2 - r, cy + height / 2 - r, 0],
    [cx - width / 2 + r, cy + height / 2 - r, Math.PI / 2],
    [cx - width / 2 + r, cy - height / 2 + r, Math.PI],
  ];
  for (const [x, y, start] of corners) {
    if (r === 0) {
      points.push([x, y]);
      continue;
    }
    for (let i = 0; i <= segments; i++) {
      const a = start + (i / segments) * (Math.PI / 2);
      points.push([x + r * Math.cos(a), y + r * Math.sin(a)]);
    }
  }
  return unite([toGrid(points)]);
}

// Rings back in millimetres, as flat lists x, y, ...
export function toMillimetres(region) {
  return region.map((ring) => {
    const flat = [];
    for (const p of ring) flat.push(p.X / GRID, p.Y / GRID);
    return flat;
  });
}
