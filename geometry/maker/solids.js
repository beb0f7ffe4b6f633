// The program's solid kernel (manifold-3d), started once per host from
// the module bytes the program carries: `loadSolids(bytes)` starts it and
// answers the same promise on every call; `solids()` is the started module
// for the synchronous engine, and `meshOf` / `solidOf` move meshes between
// the engine's flat triangle lists and the kernel.
import createManifold from 'manifold-3d/manifold.js';

let loading = null;
let loaded = null;

export function loadSolids(wasmBytes) {
  loading ??= createManifold({
    // A synchronous compile: the host's context has no fetch or URL.
    instantiateWasm(imports, receive) {
      const instance = new WebAssembly.Instance(new WebAssembly.Module(wasmBytes), imports);
      receive(instance);
      return instance.exports;
    },
    print() {},
    printErr() {},
  }).then((module) => {
    module.setup();
    loaded = module;
    return module;
  });
  return loading;
}

export function solids() {
  if (loaded === null) throw new Error('SOLIDS_NOT_READY');
  return loaded;
}

// A solid from a flat triangle list (nine numbers a triangle), welding
// corners that share their exact coordinates.
export function solidOf(positions) {
  const { Manifold, Mesh } = solids();
  const index = new Map();
  const vertices = [];
  const triangles = new Uint32Array(positions.length / 3);
  for (let i = 0; i < positions.length; i += 3) {
    const key = positions[i] + ',' + positions[i + 1] + ',' + positions[i + 2];
    let at = index.get(key);
    if (at === undefined) {
      at = vertices.length / 3;
      index.set(key, at);
      vertices.push(positions[i], positions[i + 1], positions[i + 2]);
    }
    triangles[i / 3] = at;
  }
  const mesh = new Mesh({ numProp: 3, vertProperties: new Float32Array(vertices), triVerts: triangles });
  mesh.merge();
  return new Manifold(mesh);
}

// The flat triangle list of a solid.
export function meshOf(solid) {
  const mesh = solid.getMesh();
  const props = mesh.vertProperties;
  const stride = mesh.numProp;
  const tris = mesh.triVerts;
  const out = new Array(tris.length * 3);
  for (let i = 0; i < tris.length; i++) {
    const v = tris[i] * stride;
    out[i * 3] = props[v];
    out[i * 3 + 1] = props[v + 1];
    out[i * 3 + 2] = props[v + 2];
  }
  return out;
}
