// Flat regions of the text products on the clipping grid (10,000 units per
// millimetre, y up): rings of {X, Y} integer points, united with the
// non-zero rule. Offer: union, difference, intersection, offsets with three
// join shapes, closing and opening, bounds, moves, pieces (outer ring with
// its holes), conversion from millimetre rings and to manifold polygons.
import ClipperLib from 'clipper-lib';

export const GRID = 10000;
const ARC_TOLERANCE = 0.015 * GRID;
const NON_ZERO = ClipperLib.PolyFillType.pftNonZero;

function clip(type, subject, clipPaths) {
  const c = new ClipperLib.Clipper();
  c.AddPaths(subject, ClipperLib.PolyType.ptSubject, true);
  if (clipPaths && clipPaths.length) c.AddPaths(clipPaths, ClipperLib.PolyType.ptClip, true);
  const out = [];
  c.Execute(type, out, NON_ZERO, NON_ZERO);
  return out.filter((ring) => ring.length >= 3);
}

export function union(...lists) {
  const all = [];
  for (const list of lists) if (list) for (const ring of list) if (ring.length >= 3) all.push(ring);
  if (!all.length) return [];
  return clip(ClipperLib.ClipType.ctUnion, all, null);
}

export function difference(a, b) {
  if (!a.length) return [];
  if (!b || !b.length) return union(a);
  return clip(ClipperLib.ClipType.ctDifference, a, b);
}

export function intersection(a, b) {
  if (!a.length || !b.length) return [];
  return clip(ClipperLib.ClipType.ctIntersection, a, b);
}

const JOINS = {
  round: ClipperLib.JoinType.jtRound,
  square: ClipperLib.JoinType.jtSquare,
  miter: ClipperLib.JoinType.jtMiter,
};

// The corner shape "Dáng góc" as an offset join.
export function joinOfCorner(goc) {
  if (goc === 'vat') return 'square';
  if (goc === 'nhon') return 'miter';
  return 'round';
}

// Grows (delta > 0) or shrinks (delta < 0) a region by delta millimetres.
export function offset(paths, delta, join = 'round') {
  if (!paths.length) return [];
  if (Math.abs(delta) < 1e-6) return paths;
  const o = new ClipperLib.ClipperOffset(3, ARC_TOLERANCE);
  o.AddPaths(paths, JOINS[join] ?? JOINS.round, ClipperLib.EndType.etClosedPolygon);
  const out = [];
  o.Execute(out, delta * GRID);
  return union(out);
}

// Closes gaps narrower than twice r.
export function closing(paths, r, join = 'round') {
  return r > 0 ? offset(offset(paths, r, join), -r, join) : paths;
}

// Rounds away parts thinner than twice r.
export function opening(paths, r, join = 'round') {
  return r > 0 ? offset(offset(paths, -r, join), r, join) : paths;
}

export function area(paths) {
  let sum = 0;
  for (const ring of paths) sum += ClipperLib.Clipper.Area(ring);
  return sum / (GRID * GRID);
}

export function isEmpty(paths) {
  return !paths.length || Math.abs(area(paths)) < 1e-6;
}

// Bounds in millimetres, or null for an empty region.
export function bounds(paths) {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const ring of paths) {
    for (const p of ring) {
      if (p.X < x0) x0 = p.X;
      if (p.X > x1) x1 = p.X;
      if (p.Y < y0) y0 = p.Y;
      if (p.Y > y1) y1 = p.Y;
    }
  }
  if (x0 === Infinity) return null;
  const b = { x0: x0 / GRID, y0: y0 / GRID, x1: x1 / GRID, y1: y1 / GRID };
  return { ...b, rong: b.x1 - b.x0, cao: b.y1 - b.y0 };
}

export function mergeBounds(list) {
  const present = list.filter(Boolean);
  if (!present.length) return null;
  const b = {
    x0: Math.min(...present.map((v) => v.x0)),
    y0: Math.min(...present.map((v) => v.y0)),
    x1: Math.max(...present.map((v) => v.x1)),
    y1: Math.max(...present.map((v) => v.y1)),
  };
  return { ...b, rong: b.x1 - b.x0, cao: b.y1 - b.y0 };
}

// Maps every point through fn(x, y) -> [x, y] in millimetres.
export function mapPoints(paths, fn) {
  return paths.map((ring) =>
    ring.map((p) => {
      const [x, y] = fn(p.X / GRID, p.Y / GRID);
      return { X: Math.round(x * GRID), Y: Math.round(y * GRID) };
    }),
  );
}

export function translate(paths, dx, dy) {
  const DX = Math.round(dx * GRID), DY = Math.round(dy * GRID);
  return paths.map((ring) => ring.map((p) => ({ X: p.X + DX, Y: p.Y + DY })));
}

export function rotate(paths, degrees, cx = 0, cy = 0) {
  const a = (degrees * Math.PI) / 180, c = Math.cos(a), s = Math.sin(a);
  return mapPoints(paths, (x, y) => [cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c]);
}

export function scale(paths, f, cx = 0, cy = 0) {
  return mapPoints(paths, (x, y) => [cx + (x - cx) * f, cy + (y - cy) * f]);
}

// Millimetre rings ([[x, y], ...]) to a united region.
export function fromRings(rings) {
  const paths = rings
    .filter((r) => r.length >= 3)
    .map((r) => r.map(([x, y]) => ({ X: Math.round(x * GRID), Y: Math.round(y * GRID) })));
  return union(paths);
}

// Manifold polygons in millimetres.
export function toPolygons(paths) {
  return paths.map((ring) => ring.map((p) => [p.X / GRID, p.Y / GRID]));
}

// The pieces of a region: each outer ring with its holes, largest first.
export function pieces(paths) {
  if (!paths.length) return [];
  const c = new ClipperLib.Clipper();
  c.AddPaths(paths, ClipperLib.PolyType.ptSubject, true);
  const tree = new ClipperLib.PolyTree();
  c.Execute(ClipperLib.ClipType.ctUnion, tree, NON_ZERO, NON_ZERO);
  const out = [];
  const visitOuter = (node) => {
    const piece = [node.Contour()];
    for (const hole of node.Childs()) {
      piece.push(hole.Contour());
      for (const inner of hole.Childs()) visitOuter(inner);
    }
    out.push(piece);
  };
  for (const node of tree.Childs()) visitOuter(node);
  return out.filter((p) => p[0].length >= 3).sort((a, b) => area(b) - area(a));
}

// The region without its holes.
export function withoutHoles(paths) {
  return union(pieces(paths).map((p) => p[0]));
}

// All ring points in millimetres, thinned to at most max points.
export function samplePoints(paths, max = 600) {
  const pts = [];
  for (const ring of paths) for (const p of ring) pts.push([p.X / GRID, p.Y / GRID]);
  if (pts.length <= max) return pts;
  const step = pts.length / max;
  const out = [];
  for (let i = 0; i < max; i++) out.push(pts[Math.floor(i * step)]);
  return out;
}
