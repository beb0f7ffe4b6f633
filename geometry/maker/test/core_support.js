// Test support: the harness on the real WebAssembly maker core, in this
// process (build/wasm must be built; tests skip without it).
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { startCore } from '../core.js';
import { createEngine } from '../engine.js';
import { createHarness } from '../harness.js';
import { CORE_GLUE, CORE_WASM, coreBuilt } from './host_support.js';
import { readPng } from '../../plyform/test/kinds2_support.js';

const require = createRequire(import.meta.url);
let core = null;

export const skipWithoutCore = coreBuilt() ? false : 'build/wasm is not built (scripts/build.d/wasm.sh)';

export function sharedCore() {
  if (core === null) core = startCore(require(CORE_GLUE), fs.readFileSync(CORE_WASM));
  return core;
}

export function realHarness() {
  return createHarness(createEngine(sharedCore()));
}

// Stripes of n colours, top to bottom, fully opaque.
export function stripePicture(width, height, colours) {
  const bytes = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    const rgb = colours[Math.min(colours.length - 1, Math.floor((y * colours.length) / height))];
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      bytes[i] = rgb[0];
      bytes[i + 1] = rgb[1];
      bytes[i + 2] = rgb[2];
      bytes[i + 3] = 255;
    }
  }
  return { width, height, rgba: bytes.toString('base64') };
}

// A photo of Debian's scikit-image data, every `step`-th pixel of every
// `step`-th row, opaque.
export const CAT_PHOTO = '/usr/lib/python3/dist-packages/skimage/data/chelsea.png';
export function photo(file, step) {
  const { width, height, channels, pixels } = readPng(file);
  const [w, h] = [Math.floor(width / step), Math.floor(height / step)];
  const rgba = Buffer.alloc(w * h * 4, 255);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const from = (y * step * width + x * step) * channels;
      for (let k = 0; k < 3; k++) rgba[(y * w + x) * 4 + k] = pixels[from + (channels >= 3 ? k : 0)];
    }
  }
  return { width: w, height: h, rgba: rgba.toString('base64') };
}
