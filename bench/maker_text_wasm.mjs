// The text keychain build in the WebAssembly build: the same 1280 x 1280
// six-colour picture, two-line Vietnamese text and font as
// bench_maker_text.cpp, through the same C interface ("build"). Prints the
// median time of the runs.
//   node bench/maker_text_wasm.mjs [build/wasm/brelvo_maker.js] [runs]
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { loadMaker, runMaker, failureText } from '../src/maker/wasm/maker_binding.mjs';

const gluePath = process.argv[2] ?? 'build/wasm/brelvo_maker.js';
const runs = Number(process.argv[3] ?? 5);
const fontPath = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';

// tests/maker/product_corpus.h: six_colour_figure(side), integers only.
function sixColourFigure(n) {
  const rgba = new Uint8Array(n * n * 4).fill(255);
  const colours = [[220, 40, 40], [30, 90, 200], [250, 200, 20], [20, 150, 70], [120, 60, 160], [20, 20, 20]];
  for (let y = 0; y < n; ++y) {
    for (let x = 0; x < n; ++x) {
      const u = 2 * x + 1 - n, v = 2 * y + 1 - n;
      const r2 = 10000 * (u * u + v * v);
      if (r2 > 8464 * n * n) continue;
      const eye = (du) => {
        const a = 100 * u + du * n, b = 100 * v + 24 * n;
        return a * a + b * b < 14 * 14 * n * n;
      };
      let k = 0;
      if (r2 > 6400 * n * n) k = 1;
      else if (100 * v > 24 * n && (100 * (u + 2 * n)) % (24 * n) < 10 * n) k = 2;
      else if (eye(28) || eye(-28)) k = 5;
      else if (100 * Math.abs(v) < 3 * n && 10 * Math.abs(u) < 6 * n) k = 4;
      else if (10 * u > -2 * n && 10 * u < 2 * n && 10 * v > -7 * n && 10 * v < -4 * n) {
        k = 3;
        const holeX = 100 * ((25 * (u + 2 * n)) % n) < 35 * n;
        const holeY = 100 * ((25 * (v + 2 * n)) % n) < 35 * n;
        if (holeX && holeY) continue;
      }
      const at = (y * n + x) * 4;
      [rgba[at], rgba[at + 1], rgba[at + 2]] = colours[k];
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
    image: { width: 1280, height: 1280, rgba: Buffer.from(sixColourFigure(1280)).toString('base64') },
    text: { s: 'Kỷ niệm Hà Nội\nchúc mừng năm mới', font: 'BeVietnamProBold', size: 8 },
  },
  fonts: [{ name: 'BeVietnamProBold', bytes: fs.readFileSync(fontPath).toString('base64') }],
});
const times = [];
let size = 0;
for (let i = 0; i < runs; ++i) {
  const start = process.hrtime.bigint();
  const { ok, bytes } = runMaker(maker, 'build', request);
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
  if (!ok) throw new Error(failureText(bytes));
  size = bytes.length;
}
times.sort((a, b) => a - b);
console.log(`text keychain build 1280x1280, two Vietnamese lines (WebAssembly): median ${times[Math.floor(runs / 2)].toFixed(1)} ms over ${runs} runs, container ${size} bytes`);
