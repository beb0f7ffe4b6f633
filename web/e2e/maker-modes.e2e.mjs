// Browser test of the maker program's strap and charm-clicker modes: each
// mode's default build, made by the program on the real core and solid
// kernel, is packed as a "KVTM" container and shown by the 3-D preview page
// in Debian's chromium, so that a person can judge the shapes. Screenshots
// land in build/artifacts/maker-strap.png and maker-charmclick.png.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, openHarness, root, startBrowserOn } from './support.mjs';

const pages = join(root, 'build/e2e-pages');
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
const skip = existsSync(join(root, 'build/wasm/brelvo_maker.wasm')) ? false : 'build/wasm is not built';

// A heart of one colour with a round spot of another, on a clear ground.
function heartPicture(size) {
  const bytes = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const u = (x / size - 0.5) * 2.6;
      const v = (0.45 - y / size) * 2.6;
      const inside = (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0;
      if (!inside) continue;
      const spot = Math.hypot(u + 0.4, v - 0.3) < 0.3;
      const i = (y * size + x) * 4;
      bytes.set(spot ? [250, 240, 230, 255] : [214, 40, 70, 255], i);
    }
  }
  return { width: size, height: size, rgba: bytes.toString('base64') };
}

function container(result) {
  const parts = result.parts.map(({ name, color, role, editKey, layerIndex }) => ({ name, color, role, editKey, layerIndex }));
  const counts = result.parts.map((p) => p.triangles.length);
  const header = Buffer.from(JSON.stringify({ parts, triangleCounts: counts, measurements: result.measurements }));
  const start = Math.ceil((8 + header.length) / 4) * 4;
  const out = Buffer.alloc(start + 4 * counts.reduce((a, b) => a + b, 0));
  out.write('KVTM', 0, 'latin1');
  out.writeUInt32LE(header.length, 4);
  header.copy(out, 8);
  let at = start;
  for (const p of result.parts) for (const value of p.triangles) (out.writeFloatLE(value, at), (at += 4));
  return out;
}

let opened;
const served = { body: null };

before(async () => {
  if (skip) return;
  opened = await startBrowserOn(pages, { viewport: { width: 1100, height: 800 }, special: { '/keychain.kvtm': () => served.body } });
});

after(() => opened?.close());

test('the default strap and charm-clicker builds render in the 3-D preview', { skip }, async () => {
  const { modeHarness } = await import('../../geometry/maker/test/solids_support.js');
  globalThis.__kvt_font_bytes = { BeVietnamProBold: new Uint8Array(readFileSync(FONT)) };
  const harness = await modeHarness();
  const image = heartPicture(160);
  for (const [mode, values] of [
    ['strap', {}],
    ['charmclick', { ccChu: 'Yêu' }],
  ]) {
    const result = await harness.run({ mode, image, values, _cacheKey: mode });
    served.body = container(result);
    const { page, errors } = await openHarness(opened);
    await page.getByTestId('model-viewer-stage').locator('canvas').waitFor();
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const triangles = await page.evaluate(() => window.harness.triangles);
    assert.equal(triangles, result.parts.reduce((sum, p) => sum + p.triangles.length / 9, 0), mode);
    await page.screenshot({ path: join(artifacts, `maker-${mode}.png`) });
    await page.close();
    assert.deepEqual(errors, [], mode);
  }
});
