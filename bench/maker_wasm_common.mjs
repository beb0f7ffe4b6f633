// What the WebAssembly twins of the maker benchmarks share: loading the
// module named on the command line, the corpus pictures (the same integer
// arithmetic as tests/maker/picture_corpus.h and product_corpus.h, so both
// builds see the same pixels) and the timing of one C-interface operation.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import v8 from 'node:v8';
import { createRequire } from 'node:module';
import { loadMaker, textIn, failureText } from '../src/maker/wasm/maker_binding.mjs';

// The glue path and run count from `node <script> [glue.js] [runs]
// [native benchmark binary] [rounds]`.
export function benchArguments(defaultRuns) {
  return {
    gluePath: process.argv[2] ?? 'build/wasm/brelvo_maker.js',
    runs: Number(process.argv[3] ?? defaultRuns),
    nativeBench: process.argv[4],
    rounds: Number(process.argv[5] ?? 5),
  };
}

// The module's functions are compiled by the optimising compiler when
// first called, as native code is compiled ahead. With the engine's
// default tiers the first runs mix baseline code with optimised code,
// and the largest functions are optimised only after several runs, in
// the background, taking a pinned core's time from the runs: the median
// of a few runs then depends on when that happened.
export async function loadBenchMaker(gluePath) {
  v8.setFlagsFromString('--no-liftoff');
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

// Wall and processor time (user and system) in milliseconds of `runs`
// calls of one operation: the median and the fastest of each, the first
// call apart (it compiles what the operation runs, and grows the
// module's memory), and the last answer's bytes. As in the native
// benchmarks, the request lies in the module's memory before the clock
// starts and a run ends once the answer is there: the copy of the
// request into the module is timed on its own (`copyMs`), and the last
// answer is copied out after its clock stopped.
export function timeOperation(maker, operation, request, runs) {
  const name = textIn(maker, `${operation}\0`);
  const text = textIn(maker, request);
  let bytes;
  const once = (keep) => {
    const start = process.hrtime.bigint();
    const used = process.cpuUsage();
    const result = maker._brelvo_maker_run(name.pointer, text.pointer, text.length);
    const spent = process.cpuUsage(used);
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    const ok = maker._brelvo_maker_result_ok(result) === 1;
    const data = maker._brelvo_maker_result_data(result) >>> 0;
    const size = maker._brelvo_maker_result_size(result) >>> 0;
    // HEAPU8 is replaced when memory grows: read it after the call.
    const answer = maker.HEAPU8.subarray(data, data + size);
    if (!ok) throw new Error(failureText(answer));
    if (keep) bytes = answer.slice();
    maker._brelvo_maker_result_free(result);
    return { ms, cpu: (spent.user + spent.system) / 1e3 };
  };
  const first = once(false);
  const times = [];
  for (let i = 0; i < runs; ++i) times.push(once(i === runs - 1));
  maker._brelvo_maker_free(text.pointer);
  maker._brelvo_maker_free(name.pointer);
  const copies = [];
  for (let i = 0; i < Math.max(3, Math.min(runs, 9)); ++i) {
    const start = process.hrtime.bigint();
    const copy = textIn(maker, request);
    copies.push(Number(process.hrtime.bigint() - start) / 1e6);
    maker._brelvo_maker_free(copy.pointer);
  }
  const wall = times.map((t) => t.ms).sort((a, b) => a - b);
  const cpu = times.map((t) => t.cpu).sort((a, b) => a - b);
  return {
    ms: median(wall),
    fastestMs: wall[0],
    cpu: median(cpu),
    firstMs: first.ms,
    copyMs: median(copies.sort((a, b) => a - b)),
    bytes,
  };
}

function median(sorted) {
  return sorted[sorted.length >> 1];
}

// One line of figures from timeOperation.
export function describeTimes(label, { ms, fastestMs, cpu, firstMs, copyMs }, runs) {
  return `${label}: median ${ms.toFixed(1)} ms, fastest ${fastestMs.toFixed(1)} ms` +
         ` (processor ${cpu.toFixed(1)} ms) over ${runs} runs after a first of ${firstMs.toFixed(0)} ms` +
         ` (compiling); request copy into the module ${copyMs.toFixed(1)} ms, not in the runs`;
}

// The ratio to the native road, taken round by round: each round runs the
// native benchmark `filter` `runs` times (a process of its own, on the
// cores this one may use) and then `runs` WebAssembly runs, so that both
// see the machine as it is in that round; on a shared machine one core's
// speed drifts by tens of percent within a minute. Prints every round,
// the median of the rounds' ratios of medians, and the ratio of the
// fastest runs of all rounds (the least disturbed on either side).
export function compareWithNative(maker, operation, request, { nativeBench, filter, runs, rounds }) {
  const ratios = [], nativeMs = [], nativeCpuMs = [], wasmMs = [], wasmCpuMs = [];
  let nativeFastest = Infinity, wasmFastest = Infinity;
  for (let round = 1; round <= rounds; ++round) {
    const report = JSON.parse(execFileSync(nativeBench, [`--benchmark_filter=^${filter}(/|$)`,
      '--benchmark_min_time=0.05', `--benchmark_repetitions=${runs}`, '--benchmark_format=json'],
    { encoding: 'utf8' }));
    const repetitions = report.benchmarks.filter((b) => b.run_type === 'iteration');
    const native = median(repetitions.map((b) => b.real_time).sort((a, b) => a - b));
    const nativeCpu = median(repetitions.map((b) => b.cpu_time).sort((a, b) => a - b));
    const wasm = timeOperation(maker, operation, request, runs);
    nativeFastest = Math.min(nativeFastest, ...repetitions.map((b) => b.real_time));
    wasmFastest = Math.min(wasmFastest, wasm.fastestMs);
    ratios.push(wasm.ms / native);
    nativeMs.push(native); nativeCpuMs.push(nativeCpu); wasmMs.push(wasm.ms); wasmCpuMs.push(wasm.cpu);
    console.log(`round ${round}: native ${native.toFixed(1)} ms (processor ${nativeCpu.toFixed(1)} ms), ` +
                `WebAssembly ${wasm.ms.toFixed(1)} ms (processor ${wasm.cpu.toFixed(1)} ms), ` +
                `ratio ${ratios.at(-1).toFixed(3)}`);
  }
  console.log(`WebAssembly / native (${filter}): median of ${rounds} rounds ` +
              `${median(ratios.sort((a, b) => a - b)).toFixed(3)}; fastest runs ` +
              `${wasmFastest.toFixed(1)} / ${nativeFastest.toFixed(1)} ms = ` +
              `${(wasmFastest / nativeFastest).toFixed(3)}`);
  const mid = (values, digits = 1) => median([...values].sort((a, b) => a - b)).toFixed(digits);
  // Processor time leaves out the moments another process had the core (wall
  // time above processor time). Native's is the benchmark thread's, the
  // module's the whole Node.js process's (background threads included).
  const cpuRatio = mid(wasmCpuMs.map((ms, k) => ms / nativeCpuMs[k]), 3);
  console.log(`median of the rounds: native ${mid(nativeMs)} ms (processor ${mid(nativeCpuMs)} ms), ` +
              `WebAssembly ${mid(wasmMs)} ms (processor ${mid(wasmCpuMs)} ms); ` +
              `processor-time ratio, median of the rounds, ${cpuRatio}`);
}
