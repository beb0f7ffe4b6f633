// The built runtime as the page's adapter uses it: the program text has the
// one import and the one WebAssembly literal the adapter rewrites; rewritten
// the same way, it runs in a worker, answers {ready: true} and builds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Worker } from 'node:worker_threads';
import { buildRuntime, checkProgram, DEPENDENCY, PROGRAM, WASM, CATALOG } from '../build.mjs';
import { meshFacts } from '../lib/mesh_checks.js';

const IMPORT = /import\s*\{([^}]*)\}\s*from\s*["']\.\/__vite-browser-external-gFy52w9N\.js["']\s*;?/;
const CLOSING_EXPORT = /export\s*\{\s*(\w+)\s+as\s+(\w+)\s*,\s*(\w+)\s+as\s+(\w+)\s*,\s*(\w+)\s+as\s+(\w+)\s*\}\s*;?\s*$/;

// The adapter's rewriting (see the contract): the import becomes an inline
// call of the dependency, the literal the JSON text of a URL of the bytes.
function rewrite(program, dependency, wasmUrl) {
  const exported = CLOSING_EXPORT.exec(dependency);
  assert.ok(exported, 'the dependency ends with its closing export of three names');
  const returned = `return { ${exported[2]}: ${exported[1]}, ${exported[4]}: ${exported[3]}, ${exported[6]}: ${exported[5]} };`;
  const body = dependency.slice(0, exported.index) + returned;
  const names = IMPORT.exec(program)[1].split(',').map((n) => n.trim().split(/\s+as\s+/)).map(([from, to]) => `${from}: ${to ?? from}`);
  const out = program.replace(IMPORT, `const { ${names.join(', ')} } = (function () { ${body} })();`).split(`"./${WASM}"`).join(JSON.stringify(wasmUrl));
  assert.ok(!/\bimport\b/.test(out) && !out.includes(WASM), 'nothing left for the adapter to refuse');
  return out;
}

const SHIM = `
import { parentPort, workerData } from 'node:worker_threads';
// As in a browser, messages that arrive before the module has run wait.
const listeners = [];
const early = [];
globalThis.self = globalThis;
self.addEventListener = (type, fn) => { if (type === 'message') listeners.push(fn); };
self.postMessage = (data, transfer) => parentPort.postMessage(data, transfer);
parentPort.on('message', (data) => {
  if (listeners.length === 0) early.push(data);
  else for (const fn of listeners) fn({ data });
});
await import(workerData.program);
for (const data of early.splice(0)) for (const fn of listeners) fn({ data });
`;

test('the runtime bundle runs as the adapter runs it', async (t) => {
  const root = mkdtempSync(path.join(tmpdir(), 'plyform-runtime-'));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  const manifest = await buildRuntime(root);
  const folder = path.join(root, 'plyform');
  assert.deepEqual(manifest.resources.map((r) => r.name), [PROGRAM, DEPENDENCY, WASM, CATALOG]);
  for (const r of manifest.resources) assert.equal(readFileSync(path.join(folder, r.name)).length, r.bytes);
  assert.ok(manifest.fonts.length >= 4 && manifest.fonts.every((f) => f.id && f.name && f.family && f.style && f.bytes > 0 && /^[0-9a-f]{64}$/.test(f.sha256)));
  assert.equal(readFileSync(path.join(folder, WASM)).length, 541470);

  const program = readFileSync(path.join(folder, PROGRAM), 'utf8');
  assert.deepEqual(checkProgram(program), []);
  assert.equal(program.split(`"./${WASM}"`).length, 2, 'the literal once, in double quotes');
  const dependency = readFileSync(path.join(folder, DEPENDENCY), 'utf8');
  const wasmUrl = `data:application/wasm;base64,${readFileSync(path.join(folder, WASM)).toString('base64')}`;
  const runnable = path.join(root, 'program.mjs');
  writeFileSync(runnable, rewrite(program, dependency, wasmUrl));
  const shim = path.join(root, 'shim.mjs');
  writeFileSync(shim, SHIM);

  const worker = new Worker(shim, { workerData: { program: runnable } });
  t.after(() => worker.terminate());
  const messages = [];
  const waiters = [];
  const arrive = (m) => {
    messages.push(m);
    waiters.splice(0).forEach((w) => w());
  };
  worker.on('message', arrive);
  worker.on('error', (error) => arrive({ workerError: error.message }));
  const next = async () => {
    while (messages.length === 0) await new Promise((resolve) => waiters.push(resolve));
    return messages.shift();
  };
  const catalog = JSON.parse(readFileSync(path.join(folder, CATALOG), 'utf8'));
  const params = (kind, variant) => ({ ...catalog.defaults, ...catalog.catalog[kind].find((v) => v.id === variant).preset, kind, variant });
  const fontBytes = new Uint8Array(readFileSync(path.join(folder, manifest.fonts[0].file)));

  // Requests sent before {ready} wait for it and are answered in order.
  worker.postMessage({ params: params('vase', 'classic'), fontBytes, requestId: 'a', draft: false });
  worker.postMessage({ params: { kind: 'nope', variant: 'x' }, fontBytes, requestId: 'b', draft: false });
  worker.postMessage({ params: params('vase', 'classic'), fontBytes: new Uint8Array([1, 2, 3]), requestId: 'c', draft: false });
  const info = new Uint8Array(readFileSync(path.join(folder, manifest.fonts.find((f) => f.id === 'noto-regular').file)));
  worker.postMessage({ params: params('keychain', 'monogram'), fontBytes: { main: fontBytes, info }, requestId: 'd', draft: false });
  worker.postMessage({ params: { ...params('keychain', 'name'), text: ' ' }, fontBytes, requestId: 'e', draft: false });
  assert.deepEqual(await next(), { ready: true });

  const built = await next();
  assert.equal(built.requestId, 'a');
  assert.equal(built.error, undefined);
  assert.equal(built.previewOnly, false);
  for (const mesh of built.meshes) {
    for (const part of mesh.parts ?? [mesh]) {
      const facts = meshFacts(part.positions);
      assert.ok(facts.closed && facts.oriented && facts.volume > 0);
    }
  }
  assert.deepEqual(await next(), { requestId: 'b', meshes: [], previewOnly: false, error: 'Mẫu không có trong bộ dựng này.' });
  assert.deepEqual(await next(), { requestId: 'c', meshes: [], previewOnly: false, error: 'Font chưa được hỗ trợ.' });
  const monogram = await next();
  assert.equal(monogram.requestId, 'd');
  assert.equal(monogram.error, undefined);
  assert.deepEqual(monogram.meshes[0].parts.map((p) => [p.name, p.color, p.role]), [
    ['Đế', catalog.defaults.base_color, 'base'],
    ['Chữ và viền', catalog.defaults.accent_color, 'accent'],
  ]);
  assert.deepEqual(await next(), { requestId: 'e', meshes: [], previewOnly: false, error: 'Hãy nhập chữ cho móc khóa.' });
});
