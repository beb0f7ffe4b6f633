// Runs the seeded mesh corpus, or with a fixture file the committed corpus,
// through the WebAssembly build of the mesh kernels and writes its output
// bytes to a file.
//   node mesh_wasm_runner.mjs <mesh_corpus.js> <out file> <seed> <rounds> [<fixtures>]
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [gluePath, outPath, seed, rounds, fixturePath] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const factory = require(path.resolve(gluePath));
// The glue can't fetch a file path under Node, so it gets the bytes.
const wasmBinary = fs.readFileSync(gluePath.replace(/\.js$/, '.wasm'));
const mesh = await factory({ wasmBinary });
if (fixturePath) {
  const text = fs.readFileSync(fixturePath);
  const at = mesh._malloc(text.length);
  mesh.HEAPU8.set(text, at);
  mesh._mesh_fixture_run(at, text.length);
  mesh._free(at);
} else {
  mesh._mesh_corpus_run(Number(seed) >>> 0, Number(rounds) >>> 0);
}
const data = mesh._mesh_corpus_data();
const size = mesh._mesh_corpus_size();
fs.writeFileSync(outPath, Buffer.from(mesh.HEAPU8.subarray(data, data + size)));
