// The solid library (manifold-3d), started once per process: from the
// module bytes the program carries inside the geometry host, from its own
// file under plain Node.js.
//
//   loadManifold() -> Promise of the started module (setup() done)
import Module from 'manifold-3d';
import { manifoldWasm } from './manifold_source.js';

let started = null;

export function loadManifold() {
  if (started === null) {
    const options = manifoldWasm === null ? {} : { wasmBinary: manifoldWasm, locateFile: (name) => name };
    started = Module(options).then((module) => {
      module.setup();
      return module;
    });
    // A failed start is tried again by the next build.
    started.catch(() => {
      started = null;
    });
  }
  return started;
}
