// Browser test of the maker studio's picture extras outside the desktop
// host: Debian's chromium loads dist/ from a small local server; the picture
// tools, image generation, emoji library and batch panels show without the
// native bridge and without a service, an emoji from the built page's own
// picture files becomes the source picture, SAM points are placed, and the
// batch list keeps its limit. Screenshots of each tool land in build/artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { seriousViolations } from './axe.mjs';
import { artifacts, dist, root, startBrowserOn } from './support.mjs';

const icons = join(root, 'tests/maker/icons');

const policy = { schemaVersion: 1, revision: 5, applications: { maker: 'enabled', settings: 'enabled' }, products: [], templates: {} };

describe('maker picture extras in a plain browser', () => {
  let opened;
  let page;
  let studio;
  const errors = [];

  before(async () => {
    opened = await startBrowserOn(dist, { viewport: { width: 1366, height: 900 } });
    const { base } = opened;
    page = await opened.browser.newPage();
    await page.route((url) => !url.href.startsWith(base), (route) => route.abort());
    await page.addInitScript((text) => localStorage.setItem('brelvo-experience-policy-v1', text), JSON.stringify(policy));
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(base);
    await page.locator('.app-tile[data-app="maker"]').click();
    studio = page.locator('[data-studio="maker"]');
    await studio.getByTestId('picture-tools').waitFor();
  });

  after(() => opened?.close());

  const shoot = (testId, name) => studio.getByTestId(testId).screenshot({ path: join(artifacts, name) });

  test('the four panels show, with no picture and no service, and pass axe', async () => {
    for (const id of ['picture-tools', 'puter-panel', 'emoji-library']) assert.equal(await studio.getByTestId(id).isVisible(), true, id);
    // The batch has a section of its own.
    await studio.locator('.inspector-tabs').getByRole('tab', { name: 'Bộ ảnh', exact: true }).click();
    assert.equal(await studio.getByTestId('batch-panel').isVisible(), true, 'batch-panel');
    assert.equal(await studio.getByTestId('picture-process').isDisabled(), true);
    assert.equal(await studio.getByTestId('puter-prepare').isDisabled(), true);
    assert.equal(await studio.getByTestId('batch-status').textContent(), 'Chọn tối đa 20 ảnh. Cấu hình sản phẩm và chữ hiện tại áp dụng cho cả bộ.');
    assert.deepEqual(await seriousViolations(page), []);
    await studio.locator('.inspector-tabs').getByRole('tab', { name: 'Ảnh nguồn', exact: true }).click();
    assert.deepEqual(errors, []);
  });

  test('an emoji found by unaccented words becomes the source picture', async () => {
    const library = studio.getByTestId('emoji-library');
    await library.getByLabel('Tìm emoji tiếng Việt').fill('cuoi');
    const first = library.getByRole('button', { name: 'Dùng emoji mặt cười toe toét', exact: true });
    await first.waitFor();
    // The grid's pictures are the page's own files.
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="emoji-grid"] img')].slice(0, 8).every((img) => img.complete && img.naturalWidth > 0));
    await library.getByRole('button', { name: 'Yêu thích mặt cười toe toét', exact: true }).click();
    assert.match(await library.textContent(), /Chỉ emoji yêu thích \(1\)/);
    await shoot('emoji-library', 'web-maker-emoji.png');
    await first.click();
    await studio.getByTestId('maker-editor-image').waitFor();
    assert.match(await studio.getByTestId('maker-status').textContent(), /1f600\.svg · \d+ × \d+ px/);
    assert.deepEqual(await seriousViolations(page), []);
  });

  test('a Noto picture that the set lacks is named, and nothing changes', async () => {
    const noto = JSON.parse(readFileSync(join(dist, 'emoji/noto/bo-noto.json'), 'utf8'));
    const list = JSON.parse(readFileSync(join(root, 'web/src/maker/emojiList.json'), 'utf8'));
    const present = new Set(noto.ids);
    const missing = list.emoji.find((e) => e.hang === 0 && !present.has(e.id));
    assert.ok(readdirSync(join(dist, 'emoji/noto')).length > 1000);
    if (!missing) return;
    const library = studio.getByTestId('emoji-library');
    const status = await studio.getByTestId('maker-status').textContent();
    await library.getByLabel('Bộ nét emoji').selectOption('noto');
    await library.getByLabel('Tìm emoji tiếng Việt').fill(missing.id);
    await library.getByRole('button', { name: `Dùng emoji ${missing.ten}` }).first().click();
    assert.equal(await library.getByRole('alert').textContent(), 'Bộ nét này chưa có emoji đã chọn');
    assert.equal(await studio.getByTestId('maker-status').textContent(), status);
    await library.getByLabel('Bộ nét emoji').selectOption('twemoji');
    await library.getByLabel('Tìm emoji tiếng Việt').fill('');
  });

  test('SAM points are placed on the working picture; nothing can run without a connection', async () => {
    const tools = studio.getByTestId('picture-tools');
    await tools.getByLabel('Chế độ xử lý ảnh').selectOption('sam');
    const shown = tools.getByRole('img', { name: 'Chọn điểm giữ vật thể và loại nền' });
    await shown.click({ position: { x: 20, y: 20 } });
    await tools.getByLabel('Loại điểm chọn').selectOption('0');
    await shown.click({ position: { x: 5, y: 5 } });
    assert.equal(await tools.getByTestId('sam-count').textContent(), '2 / 32 điểm');
    assert.equal(await tools.getByTestId('picture-process').isDisabled(), true);
    await shoot('picture-tools', 'web-maker-picture-tools.png');
    await tools.getByRole('button', { name: 'Xóa điểm chọn' }).click();
    assert.equal(await tools.getByTestId('sam-count').textContent(), '0 / 32 điểm');
    assert.deepEqual(await seriousViolations(page), []);
  });

  test('image generation waits for a service and saves prompts on the computer', async () => {
    const panel = studio.getByTestId('puter-panel');
    await panel.getByLabel('Mô tả ảnh AI').fill('một chú mèo đội mũ');
    assert.equal(await panel.getByTestId('puter-prepare').isDisabled(), true);
    assert.match(await panel.textContent(), /Chưa kết nối dịch vụ dựng mô hình\./);
    await panel.getByRole('button', { name: 'Lưu prompt' }).click();
    await panel.getByRole('button', { name: 'Lưu prompt' }).click();
    assert.match(await panel.textContent(), /Prompt đã lưu \(1\)/);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('kvt:puter-prompts:v1'))).length, 1);
    await shoot('puter-panel', 'web-maker-puter.png');
    assert.deepEqual(await seriousViolations(page), []);
  });

  test('batch pictures: a list of two is ready, 21 files are refused and the list stays', async () => {
    const panel = studio.getByTestId('batch-panel');
    await studio.locator('.inspector-tabs').getByRole('tab', { name: 'Bộ ảnh', exact: true }).click();
    await panel.locator('summary').click();
    const files = readdirSync(icons).filter((f) => f.endsWith('.png')).slice(0, 21).map((f) => join(icons, f));
    await panel.getByTestId('batch-pictures').setInputFiles(files.slice(0, 2));
    await page.waitForFunction(() => document.querySelector('[data-testid="batch-status"]').textContent.startsWith('2 ảnh sẵn sàng · '));
    await panel.getByTestId('batch-pictures').setInputFiles(files);
    await page.waitForFunction(() => document.querySelector('[data-studio="maker"]').textContent.includes('Tối đa 20 ảnh trong một bộ'));
    assert.match(await panel.getByTestId('batch-status').textContent(), /^2 ảnh sẵn sàng · /);
    assert.equal(await panel.getByTestId('batch-run').isDisabled(), true);
    await shoot('batch-panel', 'web-maker-batch.png');
    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(errors, []);
  });

  // Debian's own pictures cut off as a broken download leaves them: each is
  // refused with the picture-read text, and the picture in use stays.
  test('a cut-off JPEG or PNG is refused and the design keeps its picture', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'brelvo-cut-'));
    const cut = (source, bytes, name) => {
      const file = join(folder, name);
      writeFileSync(file, readFileSync(source).subarray(0, bytes));
      return file;
    };
    const photos = '/usr/lib/python3/dist-packages/skimage/data/';
    const jpeg = existsSync(photos) ? join(photos, 'rocket.jpg') : join(root, 'web/src/maker/fixtures/exif.jpg');
    const png = join(icons, 'Adwaita-48x48-emblem-documents.png');
    await studio.locator('.inspector-tabs').getByRole('tab', { name: 'Ảnh nguồn', exact: true }).click();
    const input = studio.getByTestId('maker-picture');
    await input.setInputFiles(png);
    await page.waitForFunction(() => /Adwaita-48x48-emblem-documents\.png · 48 × 48 px/.test(document.querySelector('[data-testid="maker-status"]').textContent));
    // The revision and the picture of the status line (the checkpoint's
    // words between them come and go by themselves).
    const design = async () => {
      const status = await studio.getByTestId('maker-status').textContent();
      return [/^Revision \d+/.exec(status)?.[0], / · [^·]+ · \d+ × \d+ px$/.exec(status)?.[0]];
    };
    const kept = await design();
    const attempt = () => page.evaluate(() => Number(document.querySelector('[data-testid="maker-picture-error"]')?.dataset.attempt ?? 0));
    for (const file of [cut(jpeg, 20_000, 'ten-lua.jpg'), cut(png, 1_200, 'bieu-tuong.png')]) {
      const before = await attempt();
      await input.setInputFiles(file);
      await page.waitForFunction((n) => Number(document.querySelector('[data-testid="maker-picture-error"]')?.dataset.attempt ?? 0) > n, before);
      assert.equal(await studio.getByTestId('maker-picture-error').textContent(), 'Không đọc được ảnh');
      assert.deepEqual(await design(), kept);
    }
    await studio.getByTestId('maker-picture-error').screenshot({ path: join(artifacts, 'web-maker-cut-picture.png') });
    assert.deepEqual(errors, []);
  });

  test('a picture without its file is shrunk from the held picture, never enlarged past it', async () => {
    const doc = {
      schemaVersion: 1, id: '6f1c2a9e-8a1b-4c3d-9e2f-0a1b2c3d4e5f', revision: 3, mode: 'keychain', machine: 'bambu', values: {},
      source: { width: 512, height: 256, rgba: Buffer.alloc(512 * 256 * 4, 200).toString('base64') },
      fileName: 'ai-meo.png', edits: [], layers: {}, mesh: null, assembly: null, templateConfig: null,
    };
    const file = join(mkdtempSync(join(tmpdir(), 'brelvo-doc-')), 'meo.kvtmaker');
    const { writeFileSync } = await import('node:fs');
    writeFileSync(file, JSON.stringify(doc));
    page.once('dialog', (dialog) => dialog.accept());
    await studio.locator('label.file-button', { hasText: 'Mở thiết kế' }).locator('input[type="file"]').setInputFiles(file);
    await page.waitForFunction(() => document.querySelector('[data-testid="maker-status"]').textContent.includes('ai-meo.png · 512 × 256 px'));
    await studio.locator('.inspector-tabs').getByRole('tab', { name: 'Ảnh nguồn', exact: true }).click();
    await page.evaluate(() => document.querySelectorAll('[data-studio="maker"] details').forEach((d) => (d.open = true)));
    const res = studio.locator('select:has(option[value="360"])').first();
    await res.selectOption('360');
    await page.waitForFunction(() => document.querySelector('[data-testid="maker-status"]').textContent.includes('ai-meo.png · 360 × 180 px'));
    // Back up to its own size from the held picture, never beyond it.
    await res.selectOption('1280');
    await page.waitForFunction(() => document.querySelector('[data-testid="maker-status"]').textContent.includes('ai-meo.png · 512 × 256 px'));
    // The resize has ended, and left the picture at its own size.
    await page.waitForFunction(() => !document.querySelector('[data-studio="maker"] .maker-cover'));
    assert.match(await studio.getByTestId('maker-status').textContent(), /ai-meo\.png · 512 × 256 px/);
    assert.deepEqual(errors, []);
  });
});
