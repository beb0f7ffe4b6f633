// Replaying 100 mixed edits on a 1280 x 1280 photo-like picture in the
// WebAssembly build, the twin of bench_maker_edits.cpp. The C interface
// builds the snapshot on every call, so the replay (re-tracing included)
// is the median time of the "snapshot" operation with the edit list minus
// that without it. Prints both medians, the difference and a digest of the
// edited snapshot (the same in the native build).
//   node bench/maker_edits_wasm.mjs [build/wasm/brelvo_maker.js] [runs]
import crypto from 'node:crypto';
import { base64, benchArguments, loadBenchMaker, photoLike, timeOperation } from './maker_wasm_common.mjs';

const { gluePath, runs } = benchArguments(5);
const side = 1280;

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

const maker = await loadBenchMaker(gluePath);
const image = { width: side, height: side, rgba: base64(photoLike(side, side, 6)) };
const call = (edits) => JSON.stringify({ request: { mode: 'keychain', values: {}, image, edits } });

const median = (request) => timeOperation(maker, 'snapshot', request, runs);

const withEdits = median(call(mixedEdits(side, side, 100, 4)));
const without = median(call([]));
const digest = crypto.createHash('sha256').update(withEdits.bytes).digest('hex').slice(0, 16);
const figure = (m) => `${m.ms.toFixed(1)} ms (processor ${m.cpu.toFixed(1)} ms)`;
console.log(`snapshot operation (WebAssembly), median of ${runs} runs: with 100 edits ${figure(withEdits)}, ` +
            `without edits ${figure(without)}; replay ${(withEdits.ms - without.ms).toFixed(1)} ms ` +
            `(processor ${(withEdits.cpu - without.cpu).toFixed(1)} ms); ` +
            `edited snapshot ${withEdits.bytes.length} bytes, sha256 ${digest}`);
