// Browser test of the 3-D preview: Debian's chromium (software WebGL) shows
// the parts of a real "KVTM" build container read by the page's own reader,
// picks a part with a click, keeps its buffers on a colour-only rebuild,
// stops drawing while inactive, draws again when shown after more views
// were shown than the browser keeps WebGL contexts for, and falls back to
// its failed texts without WebGL. The axe accessibility check runs on the
// viewer and widget pages.
// Screenshots land in build/artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { strFromU8, unzipSync } from 'fflate';
import { seriousViolations } from './axe.mjs';
import { artifacts, frames, openHarness, root, startBrowserOn } from './support.mjs';
import { colouredPixels } from '../../tests/support/screen_pixels.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pages = join(root, 'build/e2e-pages');
const fixture = join(here, 'fixtures/keychain.kvtm');

// Counts every upload into a WebGL buffer, by kind.
function countUploads() {
  const counts = { bufferData: 0, bufferSubData: 0 };
  window.__uploads = counts;
  for (const kind of [window.WebGL2RenderingContext, window.WebGLRenderingContext]) {
    if (!kind) continue;
    for (const name of ['bufferData', 'bufferSubData']) {
      const original = kind.prototype[name];
      kind.prototype[name] = function (...args) {
        counts[name] += 1;
        return original.apply(this, args);
      };
    }
  }
}

function withoutWebgl() {
  const original = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    return /webgl/i.test(String(kind)) ? null : original.call(this, kind, ...rest);
  };
}

describe('3-D preview in a plain browser', () => {
  let opened;
  before(async () => {
    opened = await startBrowserOn(pages, { viewport: { width: 1100, height: 800 }, special: { '/keychain.kvtm': () => readFileSync(fixture) } });
  });
  after(() => opened?.close());

  const open = (query, init) => openHarness(opened, query, init);

  test('shows a decoded container, picks by click, keeps buffers on a colour-only rebuild', async () => {
    const { page, errors } = await open('', countUploads);
    const stage = page.getByTestId('model-viewer-stage');
    await stage.locator('canvas').waitFor();
    await frames(page, 5);
    const triangles = await page.evaluate(() => window.harness.triangles);
    assert.ok(triangles > 3000, `${triangles} triangles`);

    const box = await stage.boundingBox();
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.mouse.click(centre.x, centre.y);
    await page.waitForFunction(() => window.harness.selections.length === 1);
    const picked = await page.evaluate(() => window.harness.selections[0]);
    assert.ok(picked === 'layer:0' || picked === 'layer:1', `picked ${picked}`);
    await assert.doesNotReject(page.getByTestId('selected').filter({ hasText: picked }).waitFor());

    // A drag of more than 5 px rotates and selects nothing.
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.down();
    await page.mouse.move(centre.x + 40, centre.y + 10, { steps: 4 });
    await page.mouse.up();
    // A click on empty space selects null.
    await page.mouse.click(box.x + 8, box.y + box.height - 8);
    await page.waitForFunction(() => window.harness.selections.length === 2);
    assert.deepEqual(await page.evaluate(() => window.harness.selections), [picked, null]);

    await page.getByRole('button', { name: 'Reset' }).click();
    await page.mouse.click(centre.x, centre.y);
    await page.waitForFunction(() => window.harness.selections.length === 3);
    await frames(page, 3);
    await page.screenshot({ path: join(artifacts, 'model-viewer.png') });

    const before = await page.evaluate(() => ({ ...window.__uploads }));
    await page.evaluate(() => window.harness.recolour());
    await frames(page, 4);
    const recoloured = await page.evaluate(() => ({ ...window.__uploads }));
    assert.deepEqual(recoloured, before, 'a colour-only rebuild uploads nothing');

    await page.evaluate(() => window.harness.shift());
    await frames(page, 4);
    const shifted = await page.evaluate(() => ({ ...window.__uploads }));
    assert.equal(shifted.bufferData, before.bufferData, 'same size: no new buffer');
    assert.ok(shifted.bufferSubData > before.bufferSubData, 'same size: the buffer is overwritten in place');

    // The view is drawn when something changes: an idle view draws nothing,
    // a change is drawn, and an inactive view draws nothing until it is
    // active again. The draws over a few frames, after an optional change.
    const drawCount = (change) => page.evaluate((change) => new Promise((done) => {
      const gl = document.querySelector('canvas').getContext('webgl2');
      let draws = 0;
      const original = gl.drawArrays;
      gl.drawArrays = (...args) => { draws += 1; return original.apply(gl, args); };
      if (change) window.harness[change]();
      const step = (left) => {
        if (left > 0) return requestAnimationFrame(() => step(left - 1));
        gl.drawArrays = original;
        done(draws);
      };
      step(6);
    }), change);
    assert.equal(await drawCount(), 0, 'an idle view draws nothing');
    assert.ok((await drawCount('shift')) > 0, 'a changed model is drawn');
    // A new model is drawn at the end of the task that commits it, before
    // the next frame (whose callbacks, asked for first, see the draw done).
    const drawsBeforeTheFrame = (change) => page.evaluate((change) => new Promise((done) => {
      const gl = document.querySelector('canvas').getContext('webgl2');
      let draws = 0;
      const original = gl.drawArrays;
      gl.drawArrays = (...args) => { draws += 1; return original.apply(gl, args); };
      requestAnimationFrame(() => {
        gl.drawArrays = original;
        done(draws);
      });
      window.harness[change]();
    }), change);
    const shiftDraws = await drawsBeforeTheFrame('shiftNow');
    assert.ok(shiftDraws > 0, 'a committed model is drawn before the next frame');
    assert.equal(await drawCount(), 0, 'a model drawn in its task is not drawn again in a frame');
    // A model that the view refits to is drawn once, framed, like any other.
    assert.equal(await drawsBeforeTheFrame('growNow'), shiftDraws, 'a refitted model is drawn once');
    await page.evaluate(() => window.harness.setActive(false));
    await frames(page, 2);
    assert.equal(await drawCount('shift'), 0, 'an inactive view draws nothing');
    const drawsOnReturn = page.evaluate(() => new Promise((done) => {
      const gl = document.querySelector('canvas').getContext('webgl2');
      const original = gl.drawArrays;
      gl.drawArrays = (...args) => { gl.drawArrays = original; done(true); return original.apply(gl, args); };
    }));
    await page.evaluate(() => window.harness.setActive(true));
    assert.ok(await drawsOnReturn, 'the view is drawn again once active');

    // The view menu: arrow keys wrap, Escape returns to "Góc nhìn".
    await page.getByRole('button', { name: 'Góc nhìn' }).click();
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Thu nhỏ');
    await page.keyboard.press('Home');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Phối cảnh');
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('menu').count(), 0);
    assert.match(await page.evaluate(() => document.activeElement.textContent), /Góc nhìn/);

    // Full screen: the page beside the viewer turns inert, Tab wraps, Escape leaves.
    const fullScreen = page.getByRole('button', { name: 'Toàn màn hình' });
    await fullScreen.focus();
    await fullScreen.press('Enter');
    assert.equal(await page.evaluate(() => document.querySelector('h1').closest('[inert]') !== null), true);
    await page.getByRole('button', { name: 'Chuẩn bị bàn in' }).focus();
    await page.keyboard.press('Tab');
    assert.match(await page.evaluate(() => document.activeElement.textContent), /Góc nhìn/);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.querySelector('[inert]')), null);
    assert.match(await page.evaluate(() => document.activeElement.textContent), /Toàn màn hình/);

    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // An imported model at its own size makes the parts much larger than the
  // keychain the view was framed for: the view refits, a same-size rebuild
  // keeps the user's camera.
  test('refits the view when the parts grow much larger', async () => {
    const { page, errors } = await open('');
    const stage = page.getByTestId('model-viewer-stage');
    await stage.locator('canvas').waitFor();
    await frames(page, 3);
    const framed = () => stage.evaluate((node) => (node.dataset.framedSize ?? '').split(' ').map(Number));
    const first = await framed();
    assert.ok(first.length === 3 && first[0] > 10 && first[0] < 80, `keychain framed at ${first}`);
    await page.evaluate(() => window.harness.loadSynthetic(2000));
    await frames(page, 3);
    const grown = await framed();
    assert.ok(Math.abs(grown[0] - 100) < 1 && Math.abs(grown[1] - 100) < 1, `sheet framed at ${grown}`);
    await page.evaluate(() => window.harness.rebuildSame());
    await frames(page, 3);
    assert.deepEqual(await framed(), grown);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('the bed: parts fitted to it, then copies arranged in the print preparation dialog', async () => {
    const { page, errors } = await open('');
    const stage = page.getByTestId('model-viewer-stage');
    await stage.locator('canvas').waitFor();
    await frames(page, 3);
    await page.getByRole('button', { name: 'Bàn in', exact: true }).click();
    await page.waitForFunction(() => window.harness.layout !== null);
    assert.equal((await page.evaluate(() => window.harness.layout)).plates, 1);
    await frames(page, 4);
    await page.screenshot({ path: join(artifacts, 'model-viewer-bed.png') });

    // The printer choice: the A1 at first, the P1S keeps its excluded corner free and is remembered.
    const printer = page.getByLabel('Máy in bàn in');
    assert.equal(await printer.inputValue(), 'Bambu Lab A1');
    await page.getByTestId('model-viewer-bed-size').filter({ hasText: '256 × 256 mm' }).waitFor();
    assert.ok((await page.evaluate(() => window.harness.layout.leftmost)) < 21);
    await printer.selectOption('Bambu Lab P1S');
    await page.waitForFunction(() => window.harness.layout?.leftmost >= 21);
    assert.equal((await page.evaluate(() => window.harness.layout)).bed, 256);
    assert.match(await page.evaluate(() => localStorage.getItem('brelvo-print-preset')), /^[0-9a-f]{16}$/);
    await frames(page, 4);
    await page.screenshot({ path: join(artifacts, 'model-viewer-bed-p1s.png') });

    await page.getByRole('button', { name: 'Chuẩn bị bàn in' }).click();
    const dialog = page.getByRole('dialog', { name: 'Chuẩn bị bàn in' });
    await dialog.getByLabel('Số bản sao').fill('12');
    await dialog.getByRole('button', { name: 'Xếp bàn' }).click();
    const summary = await dialog.getByTestId('print-layout-summary').textContent();
    assert.match(summary, /bàn in$/);
    await page.screenshot({ path: join(artifacts, 'print-preparation.png') });
    assert.deepEqual(await seriousViolations(page), []);
    await page.keyboard.press('Escape');
    assert.equal(await dialog.count(), 0);
    const layout = await page.evaluate(() => window.harness.layout);
    assert.ok(layout.objects >= 12, `${layout.objects} objects`);
    await page.getByLabel('Bàn in đang xem').selectOption({ label: 'Bàn 1' });
    await frames(page, 4);
    await page.screenshot({ path: join(artifacts, 'model-viewer-bed-copies.png') });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a 3MF save asks for the printer: the stored choice first, a cancel saves nothing, "Tải file" saves the device project', async () => {
    const { page, errors } = await open('');
    const save = page.getByRole('button', { name: 'Xuất 3MF' });
    await save.click();
    const dialog = page.getByRole('dialog', { name: 'Xuất file để in' });
    await dialog.waitFor();
    // The previous test chose the P1S in the 3-D view.
    assert.equal(await dialog.getByLabel('Mẫu máy').inputValue(), 'Bambu Lab P1S');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.harness.saved.length === 1);
    assert.deepEqual(await page.evaluate(() => window.harness.saved), [null]);
    assert.equal(await dialog.count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Xuất 3MF');

    await save.click();
    await dialog.waitFor();
    await dialog.getByLabel('Hãng máy').selectOption('Creality');
    await dialog.getByLabel('Tìm máy').fill('k1c');
    assert.equal(await dialog.getByLabel('Mẫu máy').inputValue(), 'Creality K1C');
    await dialog.getByLabel('Đầu in (mm)').selectOption('0.6');
    await dialog.getByText('Lớp in mặc định: 0.3 mm · Vật liệu mặc định: PLA').waitFor();
    await page.screenshot({ path: join(artifacts, 'print-device-dialog.png') });
    assert.deepEqual(await seriousViolations(page), []);
    const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: 'Tải file' }).click()]);
    assert.equal(download.suggestedFilename(), 'moc-khoa.3mf');
    const files = unzipSync(readFileSync(await download.path()));
    const settings = JSON.parse(strFromU8(files['Metadata/project_settings.config']));
    assert.equal(settings.printer_settings_id, 'Creality K1C 0.6 nozzle');
    assert.equal(settings.layer_height, '0.3');
    assert.deepEqual(JSON.parse(strFromU8(files['Metadata/Brelvo/device.json'])).model, 'Creality K1C');
    assert.deepEqual(await page.evaluate(() => window.harness.saved), [null, 'moc-khoa.3mf']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // The studios keep their viewers for the life of the page, and the
  // browser takes the oldest WebGL context away beyond sixteen: twenty
  // views shown one after another, then each again, every one drawn. The
  // views shown last keep their canvas and context, the first ones do not.
  test('every view draws again after more views were shown than the browser keeps contexts for', async () => {
    const { page, errors } = await open('?page=views');
    const views = await page.locator('[data-view]').count();
    assert.ok(views > 16, `${views} views`);
    const liveContexts = () => page.evaluate(() => [...document.querySelectorAll('canvas')].filter((canvas) => !canvas.getContext('webgl2').isContextLost()).length);
    const drawn = async (view) => {
      await page.evaluate((index) => window.harness.show(index), view);
      const stage = page.locator(`[data-view="${view}"] [data-testid="model-viewer-stage"]`);
      const box = await stage.boundingBox();
      const png = (await page.screenshot({ clip: box })).toString('base64');
      return page.evaluate(colouredPixels, { png, box: { x: 0, y: 0, width: box.width, height: box.height } });
    };
    for (const round of ['first', 'again']) {
      for (let view = 0; view < views; view++) {
        const { coloured, total } = await drawn(view);
        assert.ok(coloured > total / 400, `view ${view + 1} shown ${round}: ${coloured} of ${total} pixels coloured`);
      }
      assert.ok((await liveContexts()) < 16, 'the page stays within the contexts the browser keeps');
      const kept = await page.evaluate((last) => {
        const canvas = (view) => document.querySelector(`[data-view="${view}"] canvas`);
        const before = canvas(last - 1);
        window.harness.show(last - 1);
        return { before: before !== null, same: canvas(last - 1) === before, first: canvas(0) !== null };
      }, views - 1);
      assert.deepEqual(kept, { before: true, same: true, first: false }, 'the view shown before the last one kept its context');
    }
    await page.screenshot({ path: join(artifacts, 'model-viewer-kept-views.png') });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('without WebGL the failed texts show and the page stays usable', async () => {
    const { page, errors } = await open('', withoutWebgl);
    await page.getByText('Không mở được vùng xem 3D.').waitFor();
    await page.getByText('Thiết kế vẫn được giữ. Thử mở lại ứng dụng để khôi phục vùng xem.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Phóng to' }).isDisabled(), true);
    await page.getByRole('button', { name: 'Xuất STL' }).click();
    await page.getByRole('button', { name: 'Đã xuất STL' }).waitFor();
    await page.screenshot({ path: join(artifacts, 'model-viewer-failed.png') });
    assert.deepEqual(errors, []);
    await page.close();
  });

  // The MX keycap mode's default build as the maker program makes it
  // (written into the test pages by scripts/test.d/web_browser.sh), with
  // the key switch of its assembly in the tray.
  test('shows the MX keycap default build with its tray and switch', { skip: statSync(join(pages, 'clicky.kvtm'), { throwIfNoEntry: false }) ? false : 'no clicky.kvtm in the test pages' }, async () => {
    const { page, errors } = await open('?fixture=clicky.kvtm');
    await page.getByTestId('model-viewer-stage').locator('canvas').waitFor();
    await frames(page, 5);
    const triangles = await page.evaluate(() => window.harness.triangles);
    assert.ok(triangles > 10000, `${triangles} triangles`);
    await page.screenshot({ path: join(artifacts, 'maker-clicky.png') });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('the studio widgets page has no serious accessibility violation', async () => {
    const { page, errors } = await open('?page=widgets');
    await page.getByText('Console').waitFor();
    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
