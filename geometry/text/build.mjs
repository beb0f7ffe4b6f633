// Bundles the text geometry program into one script for the geometry host,
// with the solid library's module bytes inside: node build.mjs <output .js>
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleProgram, programArguments } from '../bundle_program.mjs';

const [output] = programArguments(['out.js']);
const here = path.dirname(fileURLToPath(import.meta.url));
const manifoldFolder = path.join(here, '..', 'node_modules', 'manifold-3d');

// Every import of the solid library gets its module bytes from inside the
// program: the host's context has no files and no URL to find them by.
const carriedWasm = {
  name: 'manifold-wasm',
  setup(b) {
    b.onResolve({ filter: /^manifold-3d$/ }, () => ({ path: 'manifold-3d', namespace: 'carried-manifold' }));
    b.onLoad({ filter: /.*/, namespace: 'carried-manifold' }, () => ({
      contents: [
        `import Module from ${JSON.stringify(path.join(manifoldFolder, 'manifold.js'))};`,
        `import wasmBinary from ${JSON.stringify(path.join(manifoldFolder, 'manifold.wasm'))};`,
        'export default (options = {}) => Module({ ...options, wasmBinary, locateFile: (name) => name });',
      ].join('\n'),
      loader: 'js',
      resolveDir: here,
    }));
  },
};

await bundleProgram({
  folder: here,
  output,
  wasm: true,
  external: ['fs', 'path', 'stream', 'string_decoder', 'node:*', 'module', 'url', 'worker_threads'],
  plugins: [carriedWasm],
});
