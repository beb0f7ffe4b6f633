// Imported meshes of the keychain (read by mesh_read.js), and the imported
// block placed into the model (scaled, turned about x, y and z, its
// footprint centred and its underside on the bed, then moved) as its own
// part, welded into the base or cut out of it.
import { flatTriangles, solidFromTriangles, solids } from './solid.js';

export { readMeshFile } from './mesh_read.js';

function rotationMatrix(rx, ry, rz) {
  const r = (d) => (d * Math.PI) / 180;
  const [cx, sx, cy, sy, cz, sz] = [Math.cos(r(rx)), Math.sin(r(rx)), Math.cos(r(ry)), Math.sin(r(ry)), Math.cos(r(rz)), Math.sin(r(rz))];
  // Rz * Ry * Rx: turned about x first.
  return [
    [cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx],
    [sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx],
    [-sy, cy * sx, cy * cx],
  ];
}

// The block's triangles placed by the import options.
export function placeImport(triangles, imp) {
  const m = rotationMatrix(imp.rx, imp.ry, imp.rz);
  const out = new Array(triangles.length);
  const low = [Infinity, Infinity, Infinity];
  const high = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < triangles.length; i += 3) {
    const p = [triangles[i] * imp.scale, triangles[i + 1] * imp.scale, triangles[i + 2] * imp.scale];
    for (let a = 0; a < 3; a++) {
      const value = m[a][0] * p[0] + m[a][1] * p[1] + m[a][2] * p[2];
      out[i + a] = value;
      low[a] = Math.min(low[a], value);
      high[a] = Math.max(high[a], value);
    }
  }
  const shift = [imp.x - (low[0] + high[0]) / 2, imp.y - (low[1] + high[1]) / 2, imp.z - low[2]];
  for (let i = 0; i < out.length; i++) out[i] += shift[i % 3];
  return out;
}

function closedSolid(triangles) {
  const solid = solidFromTriangles(triangles);
  const status = solid.status();
  return status === 'NoError' || status === 0 ? solid : null;
}

const NOT_CLOSED = 'Khối nhập không phải một khối kín nên không hàn hay khoét được; hãy chọn “Thêm khối rời”.';

// The model's parts with the imported block applied; `parts[0]` is the
// base the block welds into or is cut out of.
export function applyImport(parts, imported, imp) {
  const placed = placeImport(imported, imp);
  const block = closedSolid(placed);
  if (imp.op === 'them') {
    const part = {
      name: 'Khoi-nhap',
      editKey: 'Khoi-nhap',
      role: 'import',
      color: imp.hex,
      layerIndex: imp.ci,
      art: false,
      bevelable: false,
      position: block !== null ? flatTriangles(block) : placed,
    };
    let z0 = Infinity;
    let z1 = -Infinity;
    for (let i = 2; i < part.position.length; i += 3) {
      z0 = Math.min(z0, part.position[i]);
      z1 = Math.max(z1, part.position[i]);
    }
    return [...parts, { ...part, z0, z1 }];
  }
  const base = parts[0];
  const body = closedSolid(base.position);
  if (block === null || body === null) throw new Error(NOT_CLOSED);
  // Welding goes through the block at the chosen fineness.
  const joined =
    imp.op === 'han'
      ? solids().Manifold.union([body, block.simplify(imp.vox / 4)])
      : solids().Manifold.difference([body, block]);
  const box = joined.boundingBox();
  return [{ ...base, position: flatTriangles(joined), z0: box.min[2], z1: box.max[2] }, ...parts.slice(1)];
}
