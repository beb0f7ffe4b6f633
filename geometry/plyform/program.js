// The plyform model program: a module worker that loads manifold-3d from
// its WebAssembly file, answers {ready: true} once, then builds each
// request {params, fontBytes, requestId} into {requestId, meshes,
// previewOnly, error}. Requests are built one at a time, in order.
//
// It refers to its WebAssembly only through the literal below and imports
// nothing but ./external.js (served as "__vite-browser-external-gFy52w9N.js"):
// the page's adapter rewrites both before it runs the program.
import Module from 'manifold-3d';
import opentype from 'opentype.js';
import { kinds, usesTwoFonts } from './kinds/index.js';
import { lib } from './lib/index.js';
import { PlyformError } from './lib/errors.js';
import { host } from './lib/host.js';

const { noop, now } = host;

const UNKNOWN = 'Mẫu không có trong bộ dựng này.';
const NO_FONT = 'Font chưa được hỗ trợ.';
const GENERAL = 'Không dựng được mẫu với các thông số này. Hãy thử giá trị khác.';
const NO_START = 'Bộ dựng không khởi động được.';

const compiled = fetch("./manifold-BE4c7gO-.wasm")
  .then((answer) => {
    if (!answer.ok) throw new Error(NO_START);
    return answer.arrayBuffer();
  })
  .then((bytes) => WebAssembly.compile(bytes));

// A fresh instance of the module for each build: the solids of one build
// are never freed one by one, so dropping the instance frees them all.
async function freshInstance() {
  const module = await compiled;
  const wasm = await Module({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
    print: noop,
    printErr: noop,
  });
  wasm.setup();
  return wasm;
}

// Parsed fonts by content, the least recently used dropped beyond four.
const fonts = new Map();
function fontKey(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i += 1) h = Math.imul(h ^ bytes[i], 0x01000193);
  return `${bytes.length}:${h >>> 0}`;
}

function parseFont(data) {
  if (data == null) return null;
  const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : null;
  if (!bytes || bytes.length === 0) throw new PlyformError(NO_FONT);
  const key = fontKey(bytes);
  const known = fonts.get(key);
  if (known) {
    known.used = now();
    return known.font;
  }
  let font;
  try {
    font = opentype.parse(bytes.slice().buffer);
  } catch {
    throw new PlyformError(NO_FONT);
  }
  fonts.set(key, { font, used: now() });
  while (fonts.size > 4) {
    const oldest = [...fonts.entries()].sort((a, b) => a[1].used - b[1].used)[0][0];
    fonts.delete(oldest);
  }
  return font;
}

function fontsOf(params, fontBytes) {
  const pair = fontBytes && !(fontBytes instanceof ArrayBuffer) && !ArrayBuffer.isView(fontBytes) && typeof fontBytes === 'object';
  if (usesTwoFonts(params.kind, params.variant) && pair) {
    const main = parseFont(fontBytes.main);
    return { main, info: fontBytes.info ? parseFont(fontBytes.info) : main };
  }
  const main = parseFont(pair ? fontBytes.main : fontBytes);
  return { main, info: main };
}

// The kind's answer as the message's meshes, checked for shape so that a
// fault in a kind reads as a failed build, not as a broken page.
function normalise(answer) {
  const meshes = Array.isArray(answer) ? answer : answer?.meshes;
  const previewOnly = !Array.isArray(answer) && answer?.previewOnly === true;
  if (!Array.isArray(meshes)) throw new Error('kind answered no meshes');
  return { meshes, previewOnly };
}

function buffersOf(meshes) {
  const out = [];
  for (const mesh of meshes) {
    for (const part of mesh.parts ?? [mesh]) {
      for (const list of [part.positions, part.previewPositions]) if (list?.buffer && !out.includes(list.buffer)) out.push(list.buffer);
    }
  }
  return out;
}

async function build({ params, fontBytes }) {
  if (!params || typeof params !== 'object') throw new PlyformError(UNKNOWN);
  const kind = Object.hasOwn(kinds, params.kind) ? kinds[params.kind] : null;
  if (!kind || !kind.variants.some((v) => v.id === params.variant)) throw new PlyformError(UNKNOWN);
  const ctx = { wasm: await freshInstance(), fonts: fontsOf(params, fontBytes), lib };
  return normalise(await kind.build(params, ctx));
}

function answer(requestId, result) {
  try {
    self.postMessage({ requestId, ...result }, buffersOf(result.meshes));
  } catch {
    self.postMessage({ requestId, meshes: [], previewOnly: false, error: GENERAL });
  }
}

let queue = compiled.then(freshInstance).then(
  () => self.postMessage({ ready: true }),
  () => {
    // Without its module the program cannot build anything: report it the
    // way a worker reports a failed start.
    setTimeout(() => {
      throw new Error(NO_START);
    });
  },
);

self.addEventListener('message', (event) => {
  const request = event.data ?? {};
  const { requestId } = request;
  queue = queue.then(async () => {
    try {
      answer(requestId, await build(request));
    } catch (error) {
      const message = error instanceof PlyformError ? error.message : GENERAL;
      self.postMessage({ requestId, meshes: [], previewOnly: false, error: message });
    }
  });
});
