// The solid kernel program for the geometry host. Its first request hands
// over the Manifold library's WebAssembly module as the byte string
// "manifold.wasm" and starts the library; every later request is a batch
// of table operations with one query (solid_kernel.js).
import ManifoldModule from 'manifold-3d';
import { createSolidKernel } from './solid_kernel.js';

let kernel = null;

async function start(bytes) {
  const wasm = await ManifoldModule({
    locateFile: (name) => name,
    instantiateWasm(imports, receive) {
      const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), imports);
      receive(instance);
      return instance.exports;
    },
  });
  wasm.setup();
  return createSolidKernel(wasm);
}

globalThis.__kvt_build = async (request) => {
  if (request && request.start === true) {
    if (kernel === null) {
      const bytes = globalThis.__kvt_font_bytes['manifold.wasm'];
      if (!(bytes instanceof Uint8Array)) throw new Error('solid kernel: manifold.wasm is missing');
      const begun = performance.now();
      kernel = await start(bytes);
      return { ready: true, work: performance.now() - begun };
    }
    return { ready: true, work: 0 };
  }
  if (kernel === null) throw new Error('solid kernel: not started');
  return kernel.run(request);
};
