// Checks on answered triangle positions (used by the tests): every edge
// shared by exactly two triangles in opposite directions (closed and
// consistently oriented), and the signed volume.

// Vertex ids by exact 32-bit coordinates (an open-addressing table over
// the coordinates' bit patterns), as a slicer reading the STL matches them.
const same = (stored, b) => (stored === 0x80000000 ? 0 : stored) === b;

function vertexIds(positions) {
  const bits = new Uint32Array(positions.buffer, positions.byteOffset, positions.length);
  const count = positions.length / 3;
  let size = 1;
  while (size < count * 2) size <<= 1;
  const table = new Int32Array(size).fill(-1);
  const firstOf = new Int32Array(count);
  const ids = new Int32Array(count);
  let next = 0;
  for (let v = 0; v < count; v += 1) {
    // -0 and 0 are one coordinate.
    const [x, y, z] = [bits[v * 3], bits[v * 3 + 1], bits[v * 3 + 2]].map((b) => (b === 0x80000000 ? 0 : b));
    let slot = (Math.imul(x, 73856093) ^ Math.imul(y, 19349663) ^ Math.imul(z, 83492791)) & (size - 1);
    for (;;) {
      const at = table[slot];
      if (at < 0) {
        table[slot] = v;
        firstOf[v] = next;
        ids[v] = next;
        next += 1;
        break;
      }
      if (same(bits[at * 3], x) && same(bits[at * 3 + 1], y) && same(bits[at * 3 + 2], z)) {
        ids[v] = firstOf[at];
        break;
      }
      slot = (slot + 1) & (size - 1);
    }
  }
  return ids;
}

// {closed, oriented, volume, triangles}: every directed edge once, and
// its reverse once.
export function meshFacts(positions) {
  const ids = vertexIds(positions);
  const edges = new Map();
  const SPAN = 2 ** 26;
  let volume = 0;
  const triangles = positions.length / 9;
  for (let t = 0; t < triangles; t += 1) {
    for (let e = 0; e < 3; e += 1) {
      const k = ids[t * 3 + e] * SPAN + ids[t * 3 + ((e + 1) % 3)];
      edges.set(k, (edges.get(k) ?? 0) + 1);
    }
    const o = t * 9;
    const [ax, ay, az, bx, by, bz, cx, cy, cz] = positions.subarray(o, o + 9);
    volume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6;
  }
  let closed = true;
  let oriented = true;
  for (const [k, count] of edges) {
    const a = Math.floor(k / SPAN);
    const b = k % SPAN;
    const back = edges.get(b * SPAN + a) ?? 0;
    if (count !== 1 || a === b) oriented = false;
    if (back === 0) closed = false;
    else if (back !== count) oriented = false;
  }
  return { closed, oriented, volume, triangles };
}

export function boundsOf(positions) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < positions.length; i += 3) {
    for (let a = 0; a < 3; a += 1) {
      min[a] = Math.min(min[a], positions[i + a]);
      max[a] = Math.max(max[a], positions[i + a]);
    }
  }
  return { min, max };
}
