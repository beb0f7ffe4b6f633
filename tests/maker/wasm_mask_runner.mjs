// Runs every request file (*.json, named "<case>.<operation>.json") of a
// folder through the mask operations of the WebAssembly maker core and
// writes "<case>.<operation>.wasm": one byte (1 ok, 0 failed) and the
// result bytes.
//   node wasm_mask_runner.mjs <brelvo_maker.js> <folder>
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [gluePath, folder] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const factory = require(path.resolve(gluePath));
const maker = await factory({ wasmBinary: fs.readFileSync(gluePath.replace(/\.js$/, '.wasm')) });

function copyIn(bytes) {
  const pointer = maker._brelvo_mask_alloc(bytes.length);
  maker.HEAPU8.set(bytes, pointer);
  return pointer;
}

const encoder = new TextEncoder();
for (const file of fs.readdirSync(folder).filter((f) => f.endsWith('.json')).sort()) {
  const operation = file.split('.').at(-2);
  const request = encoder.encode(fs.readFileSync(path.join(folder, file), 'utf8'));
  const requestPointer = copyIn(request);
  const namePointer = copyIn(encoder.encode(`${operation}\0`));
  const result = maker._brelvo_mask_run(namePointer, requestPointer, request.length);
  maker._brelvo_mask_free(requestPointer);
  maker._brelvo_mask_free(namePointer);
  const ok = maker._brelvo_mask_result_ok(result) === 1;
  const data = maker._brelvo_mask_result_data(result) >>> 0;
  const size = maker._brelvo_mask_result_size(result) >>> 0;
  // HEAPU8 is replaced when memory grows: read it after the call.
  const bytes = maker.HEAPU8.slice(data, data + size);
  maker._brelvo_mask_result_free(result);
  fs.writeFileSync(path.join(folder, `${file.slice(0, -5)}.wasm`),
                   Buffer.concat([Buffer.from([ok ? 1 : 0]), Buffer.from(bytes)]));
}
