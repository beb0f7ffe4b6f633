// Solids of the text products on manifold-3d: a build scope that frees
// every WebAssembly object it made, extrusion of flat regions between two
// heights with a shaped top edge (round, 45° chamfer or dome, as stepped
// insets), unions and differences, and the part record with its triangles.
import ManifoldModule from 'manifold-3d';
import { offset, toPolygons, isEmpty, joinOfCorner } from './region.js';

let factory = () => ManifoldModule();
let kernel = null;

// The bundled program hands its own loader (with the embedded .wasm).
export function setManifoldFactory(make) {
  factory = make;
  kernel = null;
}

export async function manifoldKernel() {
  if (!kernel) {
    kernel = Promise.resolve(factory()).then((m) => {
      m.setup();
      return m;
    });
  }
  return kernel;
}

const STEP_HEIGHT = 0.1; // mm per step of a shaped edge, about one print layer
const MAX_STEPS = 10;
const STEP_TRIANGLE_BUDGET = 120000;

// Whether two corners of a region (not neighbours on one ring) lie within
// a few grid units of each other: a pinch the mesh could not keep apart.
export function hasPinch(paths, near = 3) {
  const cells = new Map();
  const cell = (x, y) => `${Math.floor(x / (near * 2))},${Math.floor(y / (near * 2))}`;
  for (let r = 0; r < paths.length; r++) {
    const ring = paths[r];
    for (let i = 0; i < ring.length; i++) {
      const p = ring[i];
      const cx = Math.floor(p.X / (near * 2)), cy = Math.floor(p.Y / (near * 2));
      for (let dx = -1; dx <= 1; dx++) {
        for (let dy = -1; dy <= 1; dy++) {
          for (const [qr, qi, q] of cells.get(`${cx + dx},${cy + dy}`) ?? []) {
            const neighbour = qr === r && (Math.abs(qi - i) <= 1 || Math.abs(qi - i) === ring.length - 1);
            if (!neighbour && Math.abs(q.X - p.X) <= near && Math.abs(q.Y - p.Y) <= near) return true;
          }
        }
      }
      const k = cell(p.X, p.Y);
      if (!cells.has(k)) cells.set(k, []);
      cells.get(k).push([r, i, p]);
    }
  }
  return false;
}

export class SolidScope {
  constructor(m) {
    this.m = m;
    this.owned = [];
  }

  keep(obj) {
    this.owned.push(obj);
    return obj;
  }

  release() {
    for (const obj of this.owned) {
      try {
        obj.delete();
      } catch {
        // already freed by the library
      }
    }
    this.owned = [];
  }

  empty() {
    return this.keep(this.m.Manifold.cube([0, 0, 0]));
  }

  // A prism of the region from z0 to z1.
  prism(paths, z0, z1) {
    if (isEmpty(paths) || z1 - z0 <= 1e-4) return null;
    // Points closer than 1 µm would meet once the mesh is written in
    // single precision, so they are merged first.
    // Rings that touch in one point would share a vertical edge between
    // four faces: a closing of 20 µm turns every such pinch into a neck.
    const clean = hasPinch(paths) ? offset(offset(paths, 0.02, 'round'), -0.02, 'round') : paths;
    const raw = this.keep(new this.m.CrossSection(toPolygons(clean), 'NonZero'));
    const cs = this.keep(raw.simplify(0.001));
    if (cs.isEmpty()) return null;
    return this.keep(this.keep(cs.extrude(z1 - z0)).translate([0, 0, z0]));
  }

  // A slab from z0 to z1 whose top edge is shaped over `edge` millimetres:
  // kind "bo" (quarter round), "vat" (45° chamfer), "phong" (dome reaching
  // `reach` millimetres inwards). corner: the "Dáng góc" of the insets.
  slab(paths, z0, z1, edge = 0, kind = 'bo', reach = 0, corner = 'tron') {
    const h = z1 - z0;
    if (h <= 1e-4 || isEmpty(paths)) return null;
    const e = Math.min(edge, h * 0.9);
    if (e < 0.05) return this.prism(paths, z0, z1);
    // Every step repeats the outline; large outlines get fewer, taller steps
    // so that one slab stays near STEP_TRIANGLE_BUDGET triangles.
    const points = paths.reduce((n, ring) => n + ring.length, 0);
    const budget = Math.max(2, Math.floor(STEP_TRIANGLE_BUDGET / (4 * Math.max(points, 1))));
    const steps = Math.max(2, Math.min(MAX_STEPS, budget, Math.round(e / STEP_HEIGHT)));
    const join = joinOfCorner(corner);
    const pieces = [];
    const body = this.prism(paths, z0, z1 - e);
    if (body) pieces.push(body);
    for (let k = 1; k <= steps; k++) {
      const t = (k * e) / steps; // height above the edge's start
      let inset;
      if (kind === 'vat') inset = t - e / steps / 2;
      else if (kind === 'phong') inset = reach * (1 - Math.sqrt(Math.max(0, 1 - (t / e) ** 2)));
      else inset = e - Math.sqrt(Math.max(0, e * e - (t - e / steps / 2) ** 2));
      const ring = inset > 1e-3 ? offset(paths, -inset, join) : paths;
      if (isEmpty(ring)) break;
      const s = this.prism(ring, z1 - e + ((k - 1) * e) / steps, z1 - e + (k * e) / steps);
      if (s) pieces.push(s);
    }
    return this.union(pieces);
  }

  union(list) {
    const present = list.filter(Boolean);
    if (!present.length) return null;
    if (present.length === 1) return present[0];
    return this.keep(this.m.Manifold.union(present));
  }

  subtract(a, list) {
    const present = list.filter(Boolean);
    if (!a) return null;
    if (!present.length) return a;
    return this.keep(this.m.Manifold.difference([a, ...present]));
  }
}

// The triangles of a solid as x, y, z of three corners each. A triangle
// with two corners at one position (a sliver the kernel keeps by index)
// is left out: its two remaining edges cancel each other.
export function meshTriangles(solid) {
  if (!solid || solid.isEmpty()) return [];
  const mesh = solid.getMesh();
  const { vertProperties: v, triVerts: t, numProp } = mesh;
  const out = [];
  const same = (a, b) => v[a] === v[b] && v[a + 1] === v[b + 1] && v[a + 2] === v[b + 2];
  for (let i = 0; i < t.length; i += 3) {
    const a = t[i] * numProp, b = t[i + 1] * numProp, c = t[i + 2] * numProp;
    if (same(a, b) || same(b, c) || same(a, c)) continue;
    out.push(v[a], v[a + 1], v[a + 2], v[b], v[b + 1], v[b + 2], v[c], v[c + 1], v[c + 2]);
  }
  return out;
}

// The bounding box of several solids, without uniting them.
export function boxOf(solids) {
  const list = solids.filter((s) => s && !s.isEmpty());
  if (!list.length) return null;
  const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
  for (const s of list) {
    const b = s.boundingBox();
    for (let k = 0; k < 3; k++) {
      min[k] = Math.min(min[k], b.min[k]);
      max[k] = Math.max(max[k], b.max[k]);
    }
  }
  return { min, max };
}

// A part record of a solid, or null when it holds no volume.
export function partOf(name, color, solid) {
  if (!solid || solid.isEmpty() || solid.volume() <= 1e-9) return null;
  const box = solid.boundingBox();
  return { name, color, z0: round4(box.min[2]), z1: round4(box.max[2]), triangles: meshTriangles(solid) };
}

function round4(v) {
  return Math.round(v * 1e4) / 1e4;
}
