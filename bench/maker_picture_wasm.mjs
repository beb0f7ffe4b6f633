// The picture-only maker road in the WebAssembly build: the same 1280 x
// 1280 photo-like picture as bench_maker_picture.cpp, through the same C
// interface. Prints the median time of the runs.
//   node bench/maker_picture_wasm.mjs [build/wasm/brelvo_maker.js] [runs]
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { loadMaker, runMaker, failureText } from '../src/maker/wasm/maker_binding.mjs';

const gluePath = process.argv[2] ?? 'build/wasm/brelvo_maker.js';
const runs = Number(process.argv[3] ?? 9);

// tests/maker/picture_corpus.h: photo_like(1280, 1280, 6).
function mix(v) {
  v = (v ^ (v >>> 16)) >>> 0;
  v = Math.imul(v, 0x7feb352d) >>> 0;
  v = (v ^ (v >>> 15)) >>> 0;
  v = Math.imul(v, 0x846ca68b) >>> 0;
  return (v ^ (v >>> 16)) >>> 0;
}
function photoLike(width, height, seed) {
  const rgba = new Uint8Array(width * height * 4);
  const clamp = (v) => Math.min(255, Math.max(0, v));
  const r2 = Math.trunc((width * width + height * height) / 9);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const noise = (mix(((y * width + x) ^ seed) >>> 0) % 21) - 10;
      const dx = x * 3 - width, dy = y * 3 - height;
      let r = Math.trunc((x * 255) / width), g = Math.trunc((y * 255) / height), b = 128;
      if (dx * dx + dy * dy < r2) [r, g, b] = [230, 60, 40];
      if ((Math.trunc(x / 16) + Math.trunc(y / 24)) % 7 === 0) b = 240;
      const ex = x * 4 - width * 3, ey = y * 4 - height * 3;
      if (ex * ex + ey * ey < Math.trunc(r2 / 2)) [r, g, b] = [20, 200, 90];
      const at = (y * width + x) * 4;
      rgba[at] = clamp(r + noise);
      rgba[at + 1] = clamp(g + noise);
      rgba[at + 2] = clamp(b - noise);
      rgba[at + 3] = 255;
    }
  }
  return rgba;
}

const require = createRequire(import.meta.url);
const factory = require(path.resolve(gluePath));
const maker = await loadMaker(factory, fs.readFileSync(gluePath.replace(/\.js$/, '.wasm')));
const request = JSON.stringify({
  request: {
    mode: 'keychain',
    values: {},
    image: { width: 1280, height: 1280, rgba: Buffer.from(photoLike(1280, 1280, 6)).toString('base64') },
  },
});
const times = [];
let size = 0;
for (let i = 0; i < runs; ++i) {
  const start = process.hrtime.bigint();
  const { ok, bytes } = runMaker(maker, 'picture', request);
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
  if (!ok) throw new Error(failureText(bytes));
  size = bytes.length;
}
times.sort((a, b) => a - b);
console.log(`picture-only road (WebAssembly, C interface): median ${times[runs >> 1].toFixed(1)} ms` +
            ` over ${runs} runs, container ${size} bytes`);
