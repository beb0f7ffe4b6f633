// Bridges of the keychain and desk text ("Nối mảnh rời"): bars that join
// every loose piece of a region to the rest, dropped vertically ("doc") or
// along the shortest way ("gan-nhat"), one or two per piece, or two with the
// space between them filled ("2-lap"); and bars at given positions.
import { bounds, difference, fromRings, intersection, pieces, samplePoints, union } from './region.js';
import { capsule, hullRing } from './shapes.js';

const OVERLAP = 0.3; // mm a bar reaches into what it joins

function stripAt(x, w, b) {
  return fromRings([[[x - w / 2, b.y0 - 1], [x + w / 2, b.y0 - 1], [x + w / 2, b.y1 + 1], [x - w / 2, b.y1 + 1]]]);
}

function spans(region) {
  return pieces(region).map((piece) => bounds(piece)).filter(Boolean);
}

function barRect(x, w, ya, yb) {
  const y0 = Math.min(ya, yb), y1 = Math.max(ya, yb);
  return fromRings([[[x - w / 2, y0], [x + w / 2, y0], [x + w / 2, y1], [x - w / 2, y1]]]);
}

// A vertical bar at x from the piece down (else up) to the next material.
function verticalBar(piece, rest, x, w, all) {
  const strip = stripAt(x, w, all);
  const own = bounds(intersection(strip, piece));
  if (!own) return null;
  const others = spans(intersection(strip, rest));
  const below = others.filter((s) => s.y1 <= own.y0 + 0.01).sort((a, b) => b.y1 - a.y1)[0];
  if (below) return barRect(x, w, below.y1 - OVERLAP, own.y0 + OVERLAP);
  const above = others.filter((s) => s.y0 >= own.y1 - 0.01).sort((a, b) => a.y0 - b.y0)[0];
  if (above) return barRect(x, w, own.y1 - OVERLAP, above.y0 + OVERLAP);
  return null;
}

// The shortest bar from points of the piece (optionally only those with
// x in [xa, xb]) to the rest.
function shortestBar(piece, rest, w, xa = -Infinity, xb = Infinity) {
  const mine = samplePoints(piece, 300).filter(([x]) => x >= xa && x <= xb);
  const theirs = samplePoints(rest, 700);
  let best = null;
  for (const a of mine) {
    for (const b of theirs) {
      const d = (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2;
      if (!best || d < best.d) best = { d, a, b };
    }
  }
  return best ? capsule(best.a[0], best.a[1], best.b[0], best.b[1], w) : null;
}

function barsFor(piece, rest, p, all) {
  const b = bounds(piece);
  const w = p.beRongCau;
  const mode = String(p.soCau);
  const xs = mode === '1' ? [(b.x0 + b.x1) / 2] : [b.x0 + b.rong * 0.25, b.x0 + b.rong * 0.75];
  const bars = xs.map((x, i) => {
    const sx = Math.min(b.x1 - w / 2, Math.max(b.x0 + w / 2, x + p.lechCau));
    const vertical = p.kieuCau === 'doc' ? verticalBar(piece, rest, sx, w, all) : null;
    if (vertical) return vertical;
    if (mode === '1') return shortestBar(piece, rest, w);
    const mid = (b.x0 + b.x1) / 2 + p.lechCau;
    return i === 0 ? shortestBar(piece, rest, w, -Infinity, mid) : shortestBar(piece, rest, w, mid, Infinity);
  }).filter(Boolean);
  if (mode === '2-lap' && bars.length === 2) {
    const pts = [...samplePoints(bars[0], 200), ...samplePoints(bars[1], 200)];
    bars.push(fromRings([hullRing(pts)]));
  }
  return bars;
}

// Joins the loose pieces of a region to its largest piece.
export function connectPieces(region, p) {
  let current = region;
  for (let pass = 0; pass < 5; pass++) {
    const list = pieces(current);
    if (list.length <= 1) break;
    const all = bounds(current);
    const added = [];
    for (const piece of list.slice(1)) {
      const rest = difference(current, piece);
      added.push(...barsFor(piece, rest, p, all));
    }
    if (!added.length) break;
    current = union(current, ...added);
  }
  return current;
}

// A vertical bar through every listed position, across the gap there.
export function barsAtPositions(region, positions, w) {
  const all = bounds(region);
  if (!all || !Array.isArray(positions)) return region;
  const bars = [];
  for (const pos of positions) {
    const strip = stripAt(pos.x, w, all);
    const found = spans(intersection(strip, region));
    const below = found.filter((s) => s.y1 <= pos.y).sort((a, b) => b.y1 - a.y1)[0];
    const above = found.filter((s) => s.y0 >= pos.y).sort((a, b) => a.y0 - b.y0)[0];
    if (below && above) bars.push(barRect(pos.x, w, below.y1 - OVERLAP, above.y0 + OVERLAP));
  }
  return bars.length ? union(region, ...bars) : region;
}

export function countPieces(region) {
  return pieces(region).length;
}
