// Replaying 100 mixed edits on a 1280 x 1280 photo-like picture in the
// WebAssembly build, the twin of bench_maker_edits.cpp. The C interface
// builds the snapshot on every call, so the replay (re-tracing included)
// is the median time of the "snapshot" operation with the edit list minus
// that without it. Prints both medians, the difference and a digest of the
// edited snapshot (the same in the native build).
//   node bench/maker_edits_wasm.mjs [build/wasm/brelvo_maker.js] [runs]
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { loadMaker, runMaker, failureText } from '../src/maker/wasm/maker_binding.mjs';

const gluePath = process.argv[2] ?? 'build/wasm/brelvo_maker.js';
const runs = Number(process.argv[3] ?? 5);
const side = 1280;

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

// tests/maker/edit_corpus.h: mixed_edits(width, height, count, colours).
function mixedEdits(width, height, count, colours) {
  const along = (i, step, extent, fraction) => ((i * step) % extent) + fraction;
  const short = Math.min(width, height);
  const edits = [];
  for (let i = 0; i < count; ++i) {
    const x = along(i, 37, width, i % 2 ? 0.5 : 0.0);
    const y = along(i, 53, height, i % 3 ? 0.4 : 0.5);
    const ci = i % colours;
    const pts = [];
    for (let k = 0; k < 2 + (i % 7); ++k) {
      pts.push(along(i + k, 29, width, 0.3), along(i * 3 + k, 17, height, 0.7));
    }
    const wpx = 1 + (i % 5) * 1.5;
    switch (i % 10) {
      case 0:
      case 5:
        edits.push({ cmd: 'paint', x, y, ci });
        break;
      case 1:
      case 7:
        edits.push({ cmd: 'brush', pts, wpx, ci });
        break;
      case 2:
        edits.push({ cmd: 'erase', x, y });
        break;
      case 3:
        edits.push({ cmd: 'cutline', pts, wpx, cut: i % 4 === 3 });
        break;
      case 4: {
        const x1 = x + short / 4 > width ? 0 : x + short / 4;
        const y1 = y + short / 5 > height ? 0 : y + short / 5;
        edits.push({ cmd: 'frame', box: [x, y, x1, y1], shape: i % 20 === 4 ? 'ellipse' : 'rect',
                     mode: 'remove', cut: true });
        break;
      }
      case 6:
        edits.push({ cmd: 'undo' });
        break;
      case 8:
        edits.push({ cmd: 'erase', x, y, cut: true });
        break;
      default:
        edits.push({ cmd: 'patchall', rad: 1 + (i % 4) });
    }
  }
  return edits;
}

const require = createRequire(import.meta.url);
const factory = require(path.resolve(gluePath));
const maker = await loadMaker(factory, fs.readFileSync(gluePath.replace(/\.js$/, '.wasm')));
const image = { width: side, height: side, rgba: Buffer.from(photoLike(side, side, 6)).toString('base64') };
const call = (edits) => JSON.stringify({ request: { mode: 'keychain', values: {}, image, edits } });

// Median wall time and processor time (user and system) of the runs, in
// milliseconds; on a busy machine the processor time is the steadier one.
function median(request) {
  const times = [];
  const cpu = [];
  let bytes;
  for (let i = 0; i < runs; ++i) {
    const start = process.hrtime.bigint();
    const used = process.cpuUsage();
    const outcome = runMaker(maker, 'snapshot', request);
    const spent = process.cpuUsage(used);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    cpu.push((spent.user + spent.system) / 1e3);
    if (!outcome.ok) throw new Error(failureText(outcome.bytes));
    bytes = outcome.bytes;
  }
  times.sort((a, b) => a - b);
  cpu.sort((a, b) => a - b);
  return { ms: times[runs >> 1], cpu: cpu[runs >> 1], bytes };
}

const withEdits = median(call(mixedEdits(side, side, 100, 4)));
const without = median(call([]));
const digest = crypto.createHash('sha256').update(withEdits.bytes).digest('hex').slice(0, 16);
const figure = (m) => `${m.ms.toFixed(1)} ms (processor ${m.cpu.toFixed(1)} ms)`;
console.log(`snapshot operation (WebAssembly), median of ${runs} runs: with 100 edits ${figure(withEdits)}, ` +
            `without edits ${figure(without)}; replay ${(withEdits.ms - without.ms).toFixed(1)} ms ` +
            `(processor ${(withEdits.cpu - without.cpu).toFixed(1)} ms); ` +
            `edited snapshot ${withEdits.bytes.length} bytes, sha256 ${digest}`);
