// The bundled timetable program in the real host bootstrap: a build with
// the font and the Manifold module sent as font entries, a recolour sent
// without them, and the export of the last build.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Host } from '../../maker/test/host_support.js';
import { FONT, WASM, defaults, request } from './support.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const skip = FONT === null ? 'deps/fonts/Baloo2.ttf is missing (run scripts/setup)' : false;

function bundled() {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'timetable-program-')), 'timetable.js');
  execFileSync(process.execPath, [path.join(here, '..', 'build.mjs'), file]);
  const text = fs.readFileSync(file, 'utf8');
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
  return text;
}

test('the bundle builds, recolours from its cache and exports in the host', { skip }, async () => {
  const host = new Host();
  try {
    assert.deepEqual(await host.start(bundled()), { ready: true });
    const fonts = [
      { name: 'Baloo2.ttf', bytes: FONT.toString('base64') },
      { name: '__manifold.wasm', bytes: WASM.toString('base64') },
    ];
    const s = defaults();
    const first = await host.request(request(s), fonts);
    assert.equal(first.error, undefined, first.error);
    assert.deepEqual(first.result.previewHeader.measurements, { rong: 252, cao: 210, day: 4 });
    s.mau.nen = '#010203';
    const second = await host.request(request(s, { _cacheKey: 'k2' }));
    assert.equal(second.error, undefined, second.error);
    assert.equal(second.result.previewHeader.parts[0].color, '#010203');
    assert.equal(second.result.previewData, first.result.previewData);
    const exported = await host.request({ operation: 'export', _cacheKey: 'k2' });
    assert.deepEqual(exported.result.bytes.slice(0, 4), [0x50, 0x4b, 3, 4]);
    assert.deepEqual(await host.request({ operation: 'export', _cacheKey: 'k1' }), { error: 'STALE_NATIVE_TIMETABLE' });
  } finally {
    await host.close();
  }
});
