// Binary STL writing shared by every page that hands a mesh to a slicer:
// 80 zero bytes, the triangle count, then per triangle its unit normal, its
// nine coordinates and two zero bytes (little-endian floats).

export function binaryStl(parts: readonly { triangles: ArrayLike<number> }[]): Uint8Array {
  const count = parts.reduce((sum, part) => sum + part.triangles.length / 9, 0);
  const bytes = new Uint8Array(84 + count * 50);
  const view = new DataView(bytes.buffer);
  view.setUint32(80, count, true);
  let at = 84;
  for (const { triangles: t } of parts) {
    for (let i = 0; i < t.length; i += 9) {
      const ux = t[i + 3] - t[i], uy = t[i + 4] - t[i + 1], uz = t[i + 5] - t[i + 2];
      const vx = t[i + 6] - t[i], vy = t[i + 7] - t[i + 1], vz = t[i + 8] - t[i + 2];
      const nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
      // A degenerate triangle keeps a zero normal rather than NaN.
      const length = Math.hypot(nx, ny, nz) || 1;
      view.setFloat32(at, nx / length, true);
      view.setFloat32(at + 4, ny / length, true);
      view.setFloat32(at + 8, nz / length, true);
      at += 12;
      for (let k = 0; k < 9; k++, at += 4) view.setFloat32(at, t[i + k], true);
      at += 2;
    }
  }
  return bytes;
}
