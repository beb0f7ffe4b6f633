// The bundled maker program in the real host bootstrap: builds, exports,
// the last build across failures, the private shims; and the packed
// program of the build, inflated and evaluated in a bare context.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import zlib from 'node:zlib';
import { Host, ROOT, bundledProgram, coreBuilt, discPicture } from './host_support.js';
import { solidCheck } from './mesh_support.js';

const skip = coreBuilt() ? false : 'build/wasm is not built (scripts/build.d/wasm.sh)';

async function startedHost() {
  const host = new Host();
  assert.deepEqual(await host.start(bundledProgram()), { ready: true });
  return host;
}

test('a keychain is built, exported in every format, and kept across a failed build', { skip }, async () => {
  const host = await startedHost();
  const request = { mode: 'keychain', image: discPicture(64), values: { k: 3 }, _cacheKey: 'K1' };
  assert.deepEqual(await host.request({ operation: 'export', _cacheKey: 'K1', format: 'svg' }), { error: 'STALE_NATIVE_MAKER' });
  const { result } = await host.request(request);
  assert.ok(result.parts.length >= 2);
  for (const part of result.parts) {
    assert.equal(part.triangles.length % 9, 0);
    assert.match(part.color, /^#[0-9a-f]{6}$/i);
    assert.ok(Number.isInteger(part.slot) && part.slot >= 1);
  }
  assert.ok(result.measurements.rong > 40 && result.measurements.day > 1);
  assert.equal(result.preview.width * result.preview.height * 4, Buffer.from(result.preview.rgba, 'base64').length);

  const failed = await host.request({ ...request, values: { size: 'big' }, _cacheKey: 'K2' });
  assert.deepEqual(failed, { error: 'INVALID_MAKER_FIELD: size' });
  const files = {};
  for (const format of ['svg', 'scad', '3mf']) {
    const reply = await host.request({ operation: 'export', _cacheKey: 'K1', format });
    assert.ok(reply.result, format + ': ' + reply.error);
    files[format] = Buffer.from(reply.result.bytes);
  }
  assert.match(files.svg.toString('utf8'), /^<\?xml version="1.0" encoding="UTF-8"\?>\n<svg /);
  const scadLines = files.scad.toString('utf8').trimEnd().split('\n');
  assert.equal(scadLines.length, 1 + result.parts.length);
  assert.equal(files['3mf'].readUInt32LE(0), 0x04034b50);
  assert.deepEqual(await host.request({ operation: 'export', _cacheKey: 'K2', format: 'svg' }), { error: 'STALE_NATIVE_MAKER' });
  assert.deepEqual(await host.request({ operation: 'export', _cacheKey: 'K1', format: 'obj' }), { error: 'INVALID_FORMAT' });
  assert.equal(await host.close(), 0);
  assert.equal(host.stderr, '');
});

test('a bevelled, banded keychain the native gate sends to the program is built there', { skip }, async () => {
  const host = await startedHost();
  const values = { k: 3, topBevel: true, topBevelShape: 'bac', layerBand: true, bandCore: true };
  const plain = await host.request({ mode: 'keychain', image: discPicture(32), values: { k: 3 }, _cacheKey: 'P' });
  const { result, error } = await host.request({
    mode: 'keychain',
    image: discPicture(32),
    values,
    layers: { bevels: { c1: { r: 1.2, shape: 'tron', seg: 3 } } },
    _cacheKey: 'B',
  });
  assert.ok(result, error);
  const count = (parts) => parts.reduce((sum, part) => sum + part.triangles.length / 9, 0);
  assert.ok(count(result.parts) > count(plain.result.parts));
  for (const part of result.parts) {
    const check = solidCheck(part.triangles);
    assert.ok(check.closed && check.oriented && check.volume > 0, part.name);
  }
  assert.ok(result.parts.some((part) => part.editKey.startsWith('Loi-')));
  assert.equal(await host.close(), 0);
});

test('edits replay in the program as in the core; a bad edit names its rule', { skip }, async () => {
  const host = await startedHost();
  const image = discPicture(48);
  const plain = (await host.request({ mode: 'charm', image, _cacheKey: 'A' })).result;
  const edited = await host.request({
    mode: 'charm',
    image,
    edits: [{ cmd: 'erase', x: 24, y: 24 }],
    _cacheKey: 'B',
  });
  assert.ok(edited.result, edited.error);
  assert.notDeepEqual(edited.result.parts.map((p) => p.triangles.length), plain.parts.map((p) => p.triangles.length));
  const bad = await host.request({ mode: 'charm', image, edits: [{ cmd: 'brush', ci: 0, wpx: 2, pts: [1, 2, 3] }], _cacheKey: 'C' });
  assert.deepEqual(bad, { error: 'INVALID_MAKER_EDIT' });
  await host.close();
});

test('the private shims refuse scripts and files outside the program', { skip }, async () => {
  const host = new Host();
  const probe = `
    globalThis.__probe = () => {
      const out = {};
      try { importScripts('engine.worker.js'); } catch (e) { out.worker = e.message; }
      try { importScripts('https://example.invalid/x.js'); } catch (e) { out.other = e.message; }
      try { const r = new XMLHttpRequest(); r.open('GET', '/etc/passwd', false); } catch (e) { out.file = e.message; }
      try { const r = new XMLHttpRequest(); r.open('GET', '../mau/than-clicker/than-clicker.bin', true); } catch (e) { out.async = e.message; }
      return out;
    };`;
  await host.start(bundledProgram() + ';' + probe + ';globalThis.__kvt_build = () => globalThis.__probe();');
  const { result } = await host.request({});
  assert.deepEqual(result, {
    worker: 'PRIVATE_IMPORT_NOT_ALLOWED',
    other: 'PRIVATE_IMPORT_NOT_ALLOWED',
    file: 'PRIVATE_IMPORT_NOT_ALLOWED',
    async: 'PRIVATE_IMPORT_NOT_ALLOWED',
  });
  await host.close();
});

// The packed program of the build, the bytes the executable carries.
function packedProgram() {
  const dir = process.env.BRELVO_BUILD_DIR || path.join(ROOT, 'build/release');
  const file = path.join(dir, 'generated/geometry_programs/maker_program.js.gz');
  return fs.existsSync(file) ? file : null;
}

test('the packed program defines __kvt_build in a bare context like the host\'s', { skip: packedProgram() ? false : 'no packed program in the build' }, () => {
  const text = zlib.gunzipSync(fs.readFileSync(packedProgram())).toString('utf8');
  const context = vm.createContext({
    TextEncoder,
    TextDecoder,
    setTimeout,
    clearTimeout,
    performance: { now: () => performance.now() },
    console: { log() {}, warn() {}, error() {}, info() {}, debug() {} },
  });
  vm.runInContext('globalThis.self = globalThis;', context);
  vm.runInContext(text, context, { timeout: 30000 });
  assert.equal(vm.runInContext('typeof __kvt_build', context), 'function');
  assert.equal(vm.runInContext('typeof require + typeof process + typeof fetch', context), 'undefinedundefinedundefined');
});
