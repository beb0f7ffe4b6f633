// The solid kernel (manifold-3d) of the program's own modes, started once
// per host on the first request that needs it, and the conversions between
// its meshes and the flat triangle lists of the build result.
import ManifoldModule from 'manifold-3d';

let starting = null;
let kernel = null;

// `wasmBytes`: the kernel's module bytes carried by the bundled program;
// without them (plain Node.js, the tests) the kernel finds its own file.
export function loadSolids(wasmBytes) {
  if (starting === null) {
    const options = wasmBytes
      ? {
          locateFile: (name) => name,
          instantiateWasm(imports, receive) {
            const instance = new WebAssembly.Instance(new WebAssembly.Module(wasmBytes), imports);
            receive(instance);
            return instance.exports;
          },
        }
      : {};
    starting = ManifoldModule(options).then((m) => {
      m.setup();
      kernel = m;
      return m;
    });
    starting.catch(() => {});
  }
  return starting;
}

export function solids() {
  if (kernel === null) throw new Error('SOLID_KERNEL_UNAVAILABLE');
  return kernel;
}

// Flat x, y, z corners, nine numbers a triangle.
export function flatTriangles(manifold) {
  const mesh = manifold.getMesh();
  const { vertProperties: v, triVerts: t, numProp: n } = mesh;
  const out = new Array(t.length * 3);
  for (let i = 0; i < t.length; i++) {
    const k = t[i] * n;
    out[i * 3] = v[k];
    out[i * 3 + 1] = v[k + 1];
    out[i * 3 + 2] = v[k + 2];
  }
  return out;
}

// A solid from a flat triangle list whose corners repeat between
// triangles: equal corners are merged into shared vertices.
export function solidFromTriangles(triangles) {
  const { Manifold, Mesh } = solids();
  const index = new Map();
  const positions = [];
  const triVerts = new Uint32Array(triangles.length / 3);
  for (let i = 0; i < triangles.length; i += 3) {
    const key = triangles[i] + ',' + triangles[i + 1] + ',' + triangles[i + 2];
    let at = index.get(key);
    if (at === undefined) {
      at = positions.length / 3;
      index.set(key, at);
      positions.push(triangles[i], triangles[i + 1], triangles[i + 2]);
    }
    triVerts[i / 3] = at;
  }
  const mesh = new Mesh({ numProp: 3, vertProperties: new Float32Array(positions), triVerts });
  mesh.merge();
  return new Manifold(mesh);
}
