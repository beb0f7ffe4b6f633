// What the WebAssembly twins of the maker benchmarks share: loading the
// module named on the command line, the corpus pictures (the same integer
// arithmetic as tests/maker/picture_corpus.h and product_corpus.h, so both
// builds see the same pixels) and the timing of one C-interface operation.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { loadMaker, readMaker, failureText } from '../src/maker/wasm/maker_binding.mjs';

// The glue path and run count from `node <script> [glue.js] [runs]`.
export function benchArguments(defaultRuns) {
  return {
    gluePath: process.argv[2] ?? 'build/wasm/brelvo_maker.js',
    runs: Number(process.argv[3] ?? defaultRuns),
  };
}

export async function loadBenchMaker(gluePath) {
  const require = createRequire(import.meta.url);
  const factory = require(path.resolve(gluePath));
  return loadMaker(factory, fs.readFileSync(gluePath.replace(/\.js$/, '.wasm')));
}

export function base64(bytes) {
  return Buffer.from(bytes).toString('base64');
}

// tests/maker/picture_corpus.h: photo_like(width, height, seed).
function mix(v) {
  v = (v ^ (v >>> 16)) >>> 0;
  v = Math.imul(v, 0x7feb352d) >>> 0;
  v = (v ^ (v >>> 15)) >>> 0;
  v = Math.imul(v, 0x846ca68b) >>> 0;
  return (v ^ (v >>> 16)) >>> 0;
}
export function photoLike(width, height, seed) {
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

// tests/maker/product_corpus.h: six_colour_figure(side), integers only.
export function sixColourFigure(n) {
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

// Median wall time and processor time (user and system) in milliseconds of
// `runs` calls of one operation, with the last answer's bytes; on a busy
// machine the processor time is the steadier figure. As the native
// benchmarks do, a run ends once the answer is in the module's memory; the
// last answer is copied out after its clock stopped.
export function timeOperation(maker, operation, request, runs) {
  const times = [];
  const cpu = [];
  let bytes;
  for (let i = 0; i < runs; ++i) {
    const start = process.hrtime.bigint();
    const used = process.cpuUsage();
    readMaker(maker, operation, request, (outcome) => {
      const spent = process.cpuUsage(used);
      times.push(Number(process.hrtime.bigint() - start) / 1e6);
      cpu.push((spent.user + spent.system) / 1e3);
      if (!outcome.ok) throw new Error(failureText(outcome.bytes));
      if (i === runs - 1) bytes = outcome.bytes.slice();
    });
  }
  times.sort((a, b) => a - b);
  cpu.sort((a, b) => a - b);
  return { ms: times[runs >> 1], cpu: cpu[runs >> 1], bytes };
}
