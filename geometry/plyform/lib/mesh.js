// Turning manifold-3d solids into the meshes the model program answers:
// flat triangle positions (nine floats per triangle, outward winding) and
// part records with their colour and role.
import { fail } from './errors.js';

// A boolean on curved or bent surfaces can leave a sliver triangle two of
// whose corners differ by less than a 32-bit float; written out, those
// corners fall on one point. Such triangles are dropped, which collapses
// the sliver's short edge and keeps every other edge paired.
function withoutCollapsed(positions) {
  const same = (a, b) => positions[a] === positions[b] && positions[a + 1] === positions[b + 1] && positions[a + 2] === positions[b + 2];
  const kept = new Float32Array(positions.length);
  let n = 0;
  for (let t = 0; t < positions.length; t += 9) {
    if (same(t, t + 3) || same(t + 3, t + 6) || same(t, t + 6)) continue;
    kept.set(positions.subarray(t, t + 9), n);
    n += 9;
  }
  return n === positions.length ? positions : kept.slice(0, n);
}

export function positionsOf(manifold) {
  const mesh = manifold.getMesh();
  const { numProp, vertProperties, triVerts } = mesh;
  const out = new Float32Array(triVerts.length * 3);
  for (let i = 0; i < triVerts.length; i += 1) {
    const v = triVerts[i] * numProp;
    out[i * 3] = vertProperties[v];
    out[i * 3 + 1] = vertProperties[v + 1];
    out[i * 3 + 2] = vertProperties[v + 2];
  }
  return withoutCollapsed(out);
}

// The solid itself when it is a usable printed part, else a user-facing
// failure: a boolean gone wrong or a part that came out empty.
export function checked(manifold, what = 'chi tiết') {
  if (!manifold || manifold.status() !== 'NoError') fail(`Không dựng được ${what}: hình học không hợp lệ.`);
  if (manifold.isEmpty() || !(manifold.volume() > 0)) fail(`Không dựng được ${what}: chi tiết trống. Hãy tăng kích thước.`);
  return manifold;
}

// Edges shorter than this are collapsed before the mesh leaves: vertices
// apart in double precision can meet in the answer's 32-bit floats, and an
// STL reader matching them exactly would see a pinched edge.
const MERGE = 1e-4;

export function part(name, manifold, color, role = 'base') {
  const record = { name, role, positions: positionsOf(checked(checked(manifold, name).simplify(MERGE), name)) };
  if (color) record.color = color;
  return record;
}

// A mesh of several parts, the parts with nothing in them dropped (an
// empty text, a zero-sized decoration) so that the rest still builds.
export function assembly(name, parts, layoutOffset) {
  const kept = parts.filter((p) => p && p.positions.length > 0);
  if (kept.length === 0) fail('Mẫu không có hình học.');
  const mesh = { name, parts: kept };
  if (layoutOffset) mesh.layoutOffset = layoutOffset;
  return mesh;
}

// A part when the solid has volume, else null (see assembly()).
export function optionalPart(name, manifold, color, role = 'base') {
  if (!manifold || manifold.isEmpty() || manifold.status() !== 'NoError') return null;
  return part(name, manifold, color, role);
}

// Axis-aligned bounds of a solid as {min:[x,y,z], max:[x,y,z]}.
export function bounds(manifold) {
  return manifold.boundingBox();
}

// Drops the WebAssembly memory of intermediate solids and sections.
export function free(...objects) {
  for (const o of objects.flat()) if (o && typeof o.delete === 'function') o.delete();
}
