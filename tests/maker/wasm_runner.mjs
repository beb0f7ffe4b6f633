// Runs every request file (*.json) of a folder through the WebAssembly
// maker core, for each operation named on the command line, and writes
// "<name>.<operation>.wasm": one byte (1 ok, 0 failed) and the result bytes.
//   node wasm_runner.mjs <brelvo_maker.js> <folder> <operation>...
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { loadMaker, runMaker } from '../../src/maker/wasm/maker_binding.mjs';

const [gluePath, folder, ...operations] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const factory = require(path.resolve(gluePath));
const wasmBinary = fs.readFileSync(gluePath.replace(/\.js$/, '.wasm'));
const maker = await loadMaker(factory, wasmBinary);

for (const file of fs.readdirSync(folder).filter((f) => f.endsWith('.json')).sort()) {
  const text = fs.readFileSync(path.join(folder, file), 'utf8');
  for (const operation of operations) {
    const { ok, bytes } = runMaker(maker, operation, text);
    const out = path.join(folder, `${file.slice(0, -5)}.${operation}.wasm`);
    fs.writeFileSync(out, Buffer.concat([Buffer.from([ok ? 1 : 0]), Buffer.from(bytes)]));
  }
}
