// The maker studio's picture tools in the real desktop window: a real photo
// (python3-skimage's cat) picked as the source picture is enlarged twofold
// by "Xử lý ảnh" with the shipped waifu2x model through the native picture
// command, replaces the picture at a working resolution that holds it, and
// the product builds from it; the cut-out ("sam"), which has no model to
// ship, says so and leaves the picture as it was, and so does a cut-off JPEG
// or PNG, refused. A batch of two pictures is built, exported and saved as
// one ZIP through a scripted save dialog, its designs stored in the
// production library. Screenshots land in build/artifacts/pictures-*.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { openDesktop, pickFile, root } from './harness.mjs';

const { unzipSync, strFromU8 } = createRequire(join(root, 'web/package.json'))('fflate');
const PICTURE = join(root, 'tests/maker/icons/Adwaita-512x512-x-office-drawing-template.png');
const PHOTO = '/usr/lib/python3/dist-packages/skimage/data/chelsea.png';

const STUDIO = '[data-studio="maker"]';

describe('maker picture tools in the desktop window', () => {
  let desktop;
  let session;

  before(async () => {
    desktop = await openDesktop({ name: 'desktop-pictures' });
    session = desktop.session;
  });
  after(async () => {
    if (desktop) await desktop.close();
  });

  const text = (selector) => session.execute(`return document.querySelector('${STUDIO} ${selector}')?.textContent ?? '';`);
  const button = `document.querySelector('${STUDIO} [data-testid="picture-process"]')`;
  const idle = `!${button}.disabled && ${button}.textContent === 'Xử lý ảnh'`;
  const failed = `document.querySelector('${STUDIO} [data-testid="picture-tools-error"]') !== null`;
  // Runs the picture tool until `done` holds or it fails. The studio's own
  // picture build may supersede a run, which then ends with nothing: the
  // tool is run again once it is free.
  const runTool = async (done) => {
    const finished = `(${done}) || (${failed})`;
    for (let i = 0; i < 60; i++) {
      const state = await session.waitFor(`return (${finished}) ? 'done' : (${idle}) ? 'idle' : false;`, { timeout: 180_000 });
      if (state === 'done') break;
      // A click on the free tool starts it at once; a busy one ignores it.
      await session.execute(`if (${idle}) ${button}.click();`);
      await session.waitFor(`return (${finished}) || !(${idle});`);
      await session.waitFor(`return (${finished}) || (${idle});`, { timeout: 180_000 });
    }
    await session.waitFor(`return ${finished};`, { timeout: 180_000 });
  };

  test('a photo is enlarged twofold with the shipped model and the product builds from it', async () => {
    await session.waitFor(`return document.querySelector('.app-tile[data-app="maker"]') !== null;`);
    await session.execute(`document.querySelector('.app-tile[data-app="maker"]').click();`);
    await session.waitFor(`return document.querySelector('${STUDIO} [data-testid="maker-picture"]') !== null;`);
    await pickFile(session, `${STUDIO} [data-testid="maker-picture"]`, PHOTO, 'meo.png');
    await session.waitFor(`return /meo\.png · 451 × 300 px/.test(document.querySelector('${STUDIO} [data-testid="maker-status"]').textContent);`, { timeout: 60_000 });
    await session.waitFor(`return ${button} !== null && !${button}.disabled;`, { timeout: 60_000 });
    assert.equal(await session.execute(`return document.querySelector('${STUDIO} [data-testid="picture-tools"] select').value;`), 'scale2x');
    await desktop.screenshot('pictures-1-ready.png');

    await runTool(`/ai-meo\.png · 902 × 600 px/.test(document.querySelector('${STUDIO} [data-testid="maker-status"]').textContent)`);
    await desktop.screenshot('pictures-2-enlarged.png');
    assert.equal(await text('[data-testid="picture-tools-error"]'), '', 'the enlargement succeeds');
    assert.match(await text('[data-testid="maker-status"]'), /ai-meo\.png · 902 × 600 px/);
    // The working resolution says the size the studio now works at.
    assert.equal(await session.execute(`return document.querySelector('${STUDIO} [data-maker-field="res"] select').value;`), '960');

    // The product builds from the enlarged photo.
    await session.execute(
      `[...document.querySelectorAll('${STUDIO} [role="tab"]')].find((e) => e.textContent.trim() === '3D · Mô hình').click();`,
    );
    await session.waitFor(
      `const s = document.querySelector('${STUDIO}');
       return Number(s.getAttribute('data-part-count')) > 0 && s.getAttribute('data-built-revision') === s.getAttribute('data-revision');`,
      { timeout: 180_000 },
    );
    await session.framesDrawn();
    await desktop.screenshot('pictures-3-model.png');
  });

  test('the cut-out, which has no model to ship, says so and keeps the picture', async () => {
    const before = await text('[data-testid="maker-status"]');
    await session.execute(
      `const select = document.querySelector('${STUDIO} [data-testid="picture-tools"] select');
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'sam');
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    const shown = `document.querySelector('${STUDIO} [data-testid="picture-tools"] img')`;
    await session.waitFor(`return ${shown} !== null && ${shown}.complete;`, { timeout: 30_000 });
    await session.execute(
      `const img = ${shown}; const r = img.getBoundingClientRect();
       img.dispatchEvent(new MouseEvent('click', { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true }));`,
    );
    await session.waitFor(`return document.querySelector('${STUDIO} [data-testid="sam-count"]').textContent === '1 / 32 điểm';`);
    await runTool('false');
    // Said as a model that is not installed, with what still works without it.
    assert.match(await text('[data-testid="picture-tools-error"]'), /^Chưa cài mô hình AI “sam-vision_encoder_fp16”.*vẫn dùng được/);
    const picture = (status) => /\S+\.png · \d+ × \d+ px/.exec(status)?.[0];
    assert.equal(picture(await text('[data-testid="maker-status"]')), picture(before), 'the picture stays');
    // The message in view, as the user reads it.
    await session.execute(`document.querySelector('${STUDIO} [data-testid="picture-tools-error"]').scrollIntoView({ block: 'center' });`);
    await session.framesDrawn();
    await desktop.screenshot('pictures-4-sam.png');
  });

  // The web view decodes a cut-off JPEG or PNG into a picture blank where
  // its data is missing: such a file is refused before it replaces anything.
  test('a cut-off photo is refused and the picture in use stays', async () => {
    const picture = (status) => /\S+\.png · \d+ × \d+ px/.exec(status)?.[0];
    const before = picture(await text('[data-testid="maker-status"]'));
    const attempt = () => session.execute(`return Number(document.querySelector('${STUDIO} [data-testid="maker-picture-error"]')?.dataset.attempt ?? 0);`);
    for (const [source, name, type] of [
      ['/usr/lib/python3/dist-packages/skimage/data/rocket.jpg', 'ten-lua.jpg', 'image/jpeg'],
      [PHOTO, 'meo-hong.png', 'image/png'],
    ]) {
      const tried = await attempt();
      await pickFile(session, `${STUDIO} [data-testid="maker-picture"]`, readFileSync(source).subarray(0, 20_000), name, type);
      await session.waitFor(`return Number(document.querySelector('${STUDIO} [data-testid="maker-picture-error"]')?.dataset.attempt ?? 0) > ${tried};`);
      assert.equal(await text('[data-testid="maker-picture-error"]'), 'Không đọc được ảnh', name);
      assert.equal(picture(await text('[data-testid="maker-status"]')), before, `${name}: the picture stays`);
    }
  });

  test('a batch of two pictures is built, exported and saved as one archive', async () => {
    const opened = await session.execute(
      `const panel = document.querySelector('${STUDIO} [data-testid="batch-panel"]'); panel.open = true; return panel.open;`,
    );
    assert.equal(opened, true);
    await session.execute(
      `const [data] = arguments;
       const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
       const input = document.querySelector('${STUDIO} [data-testid="batch-pictures"]');
       const transfer = new DataTransfer();
       transfer.items.add(new File([bytes], 'Bản vẽ (1).png', { type: 'image/png' }));
       transfer.items.add(new File([bytes], 'thu.png', { type: 'image/png' }));
       input.files = transfer.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));`,
      [readFileSync(PICTURE).toString('base64')],
    );
    await session.waitFor(`return document.querySelector('${STUDIO} [data-testid="batch-status"]').textContent.startsWith('2 ảnh sẵn sàng · ');`, { timeout: 30_000 });
    const zip = join(desktop.scratch, 'bo-anh.zip');
    writeFileSync(desktop.env.BRELVO_DIALOG_SCRIPT, `save ${zip}\n`);
    const run = `document.querySelector('${STUDIO} [data-testid="batch-run"]')`;
    await session.waitFor(`return !${run}.disabled;`, { timeout: 60_000 });
    await session.execute(`${run}.click();`);
    for (let i = 0; i < 1800 && !existsSync(zip); i++) {
      await sleep(100);
      // The archive holds 3MF files: the print-device dialog asks for a printer first.
      await session.execute(
        `const b = [...document.querySelectorAll('[role="dialog"] button')].find((e) => e.textContent.trim() === 'Tải file'); if (b) b.click();`,
      );
      if (i % 50 === 0 && (await session.execute(`return !${run}.disabled && !document.querySelector('${STUDIO} [data-testid="batch-status"]').textContent.startsWith('Đang dựng');`)) && i > 50) break;
    }
    // Saves land by rename: an archive that exists is whole.
    await session.framesDrawn();
    await desktop.screenshot('pictures-5-batch.png');
    const consoleText = await session.execute(`return document.querySelector('${STUDIO} .build-console-rows')?.textContent ?? '';`);
    assert.ok(existsSync(zip), `the archive is saved (${consoleText.slice(-300)})`);
    const files = unzipSync(readFileSync(zip));
    // Print preparation may add the chosen printer's presets beside the batch's own files.
    const members = Object.keys(files);
    for (const name of [
      '001-Bản-vẽ--1-.3mf', '001-Bản-vẽ--1-.stl', '001-Bản-vẽ--1-.svg', '002-thu.3mf', '002-thu.stl', '002-thu.svg', 'manifest.json',
    ]) assert.ok(members.includes(name), `${name} in ${members.join(', ')}`);
    for (const [name, bytes] of Object.entries(files)) assert.ok(bytes.length > 0, name);
    const manifest = JSON.parse(strFromU8(files['manifest.json']));
    assert.deepEqual(manifest.items.map((i) => i.fileName), ['Bản vẽ (1).png', 'thu.png']);
    assert.match(await session.execute(`return document.querySelector('${STUDIO} [data-testid="batch-status"]').textContent;`), /^Đã xuất 2 ảnh; thiết kế nằm trong thư viện sản xuất\.$/);
    // Both designs are in the production library.
    const listed = await desktop.call('list_designs', {});
    for (const item of manifest.items) assert.ok(listed.text.includes(item.projectId), listed.text);
  });
});
