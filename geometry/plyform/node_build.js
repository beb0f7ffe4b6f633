// Builds a kind in Node.js as the model program builds it in the page's
// worker (same helpers, the runtime's fonts by id): for the tests and for
// the template cards' preview pictures.
import { readFileSync } from 'node:fs';
import Module from 'manifold-3d';
import opentype from 'opentype.js';
import { lib } from './lib/index.js';
import { kinds, parametersOf, usesTwoFonts } from './kinds/index.js';
import { FONTS } from './fonts.js';
import { fontPath } from './font_files.js';

let wasmPromise = null;
export function loadWasm() {
  wasmPromise ??= Module().then((wasm) => {
    wasm.setup();
    return wasm;
  });
  return wasmPromise;
}

const parsed = new Map();
export function fontById(id) {
  const entry = FONTS.find((f) => f.id === id) ?? FONTS[0];
  if (!parsed.has(entry.id)) {
    const bytes = readFileSync(fontPath(entry));
    parsed.set(entry.id, opentype.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)));
  }
  return parsed.get(entry.id);
}

// {meshes, previewOnly} of one build with the catalogue's merging.
export async function buildInNode(kind, variant, values = {}) {
  const wasm = await loadWasm();
  const params = parametersOf(kind, variant, values);
  const main = fontById(params.font);
  const fonts = { main, info: usesTwoFonts(kind, variant) ? fontById(params.infoFont) : main };
  const answer = kinds[kind].build(params, { wasm, lib, fonts });
  return Array.isArray(answer) ? { meshes: answer, previewOnly: false } : answer;
}
