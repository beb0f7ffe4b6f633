// Checks on answered triangle positions (used by the tests): every edge
// shared by exactly two triangles in opposite directions (closed and
// consistently oriented), and the signed volume.

function key(p, i) {
  return `${p[i]},${p[i + 1]},${p[i + 2]}`;
}

// {closed, oriented, volume, triangles}. Vertices are matched by exact
// 32-bit coordinates, as a slicer reading the STL matches them.
export function meshFacts(positions) {
  const edges = new Map();
  let volume = 0;
  const triangles = positions.length / 9;
  for (let t = 0; t < triangles; t += 1) {
    const o = t * 9;
    const ids = [key(positions, o), key(positions, o + 3), key(positions, o + 6)];
    for (let e = 0; e < 3; e += 1) {
      const a = ids[e];
      const b = ids[(e + 1) % 3];
      const k = `${a}|${b}`;
      edges.set(k, (edges.get(k) ?? 0) + 1);
    }
    const [ax, ay, az, bx, by, bz, cx, cy, cz] = positions.subarray(o, o + 9);
    volume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6;
  }
  let closed = true;
  let oriented = true;
  for (const [k, count] of edges) {
    const [a, b] = k.split('|');
    const back = edges.get(`${b}|${a}`) ?? 0;
    if (count !== 1) oriented = false;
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
