// Browser test of the built page outside the desktop host: Debian's
// chromium driven by playwright-core loads dist/ from a small local server
// and checks the launcher (its apps listed at once at a first start), the
// folding search, the switcher (a studio stays mounted across switches) and
// the beginner help's size check. A screenshot lands in build/artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { strToU8, zipSync } from 'fflate';
import { seriousViolations } from './axe.mjs';
import { artifacts, dist, fullPolicy, openLauncher, root, startBrowserOn } from './support.mjs';

describe('front end in a plain browser', () => {
  let opened; // one persistent context in a fresh profile, on the served dist/
  before(async () => (opened = await startBrowserOn(dist, { viewport: { width: 1366, height: 850 } })));
  after(() => opened?.close());
  const openPage = (policy) => openLauncher(opened, policy);

  test('the default policy shows the four apps, outside the desktop host', async () => {
    const { page, context, errors } = await openPage(null);
    assert.equal(await page.title(), 'Brelvo');
    assert.equal(await page.evaluate(() => window.__BRELVO_DESKTOP__ === true), false);
    assert.deepEqual(await page.locator('.app-tile .app-tile-name').allTextContents(), [
      'Maker · Studio ảnh', 'Studio chữ', 'Keycap', 'Cài đặt',
    ]);
    assert.equal(await page.locator('.app-count').textContent(), '4 ứng dụng');
    await page.getByLabel('Tìm ứng dụng', { exact: true }).fill('do choi');
    assert.equal(await page.locator('.app-grid-empty').textContent(), 'Không tìm thấy ứng dụng. Thử tên khác.');
    assert.deepEqual(errors, []);
    await context.close();
  });

  // The policy download may take seconds at a first start: the home page
  // does not wait for it.
  test('a first start lists the default apps while the policy download is still out', async () => {
    const page = await opened.browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const held = [];
    await page.route((url) => !url.href.startsWith(opened.base), (route) => (route.request().url().endsWith('/experience.json') ? held.push(route) : route.abort()));
    await page.goto(opened.base);
    await page.locator('.app-tile').nth(3).waitFor();
    assert.equal(held.length, 1, 'the download is out');
    assert.deepEqual(await page.locator('.app-tile').evaluateAll((tiles) => tiles.map((t) => t.dataset.app)), ['maker', 'production', 'manufacturing', 'settings']);
    assert.equal(await page.locator('.app-count').textContent(), '4 ứng dụng');
    assert.equal(await page.locator('.connection-pill').textContent(), 'Dữ liệu trên máy');
    await page.screenshot({ path: join(artifacts, 'web-launcher-first-start.png') });
    await held[0].abort();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('search folds diacritics and the switcher keeps a studio mounted', async () => {
    const { page, context, errors } = await openPage(fullPolicy());
    assert.equal(await page.locator('.app-count').textContent(), '30 ứng dụng');
    await page.getByLabel('Tìm ứng dụng', { exact: true }).fill('do choi');
    assert.deepEqual(await page.locator('.app-tile .app-tile-name').allTextContents(), ['Đồ chơi bấm', 'Đồ chơi khớp']);
    mkdirSync(artifacts, { recursive: true });
    await page.getByLabel('Tìm ứng dụng', { exact: true }).fill('');
    await page.screenshot({ path: join(artifacts, 'web-launcher.png'), fullPage: true });

    await page.locator('.app-tile[data-app="maker"]').click();
    assert.equal(await page.locator('.section-title').textContent(), 'Maker · Studio ảnh');
    await page.locator('[data-studio="maker"] .inspector-tabs').getByRole('tab', { name: 'Sản phẩm', exact: true }).click();
    const note = page.locator('[data-studio="maker"]').getByLabel('Sản phẩm Maker');
    await note.selectOption('dia');

    const apps = page.getByRole('button', { name: 'Ứng dụng', exact: true });
    await apps.click();
    const dialog = page.getByRole('dialog', { name: 'Chuyển ứng dụng' });
    await dialog.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Tìm trong danh sách ứng dụng');
    assert.equal(await page.locator('main.main-content').getAttribute('inert'), '');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Ứng dụng');

    await apps.click();
    await page.getByLabel('Tìm trong danh sách ứng dụng').fill('cai dat');
    await dialog.locator('.app-tile[data-app="settings"]').click();
    assert.equal(await page.locator('.section-title').textContent(), 'Cài đặt');
    assert.equal(await note.isVisible(), false);

    await apps.click();
    await dialog.locator('.app-tile[data-app="plyform:clicker"]').click();
    assert.equal(await page.locator('.section-title').textContent(), 'Đồ chơi bấm');

    await apps.click();
    await dialog.locator('.app-tile[data-app="maker"]').click();
    assert.equal(await note.inputValue(), 'dia');
    assert.equal(await page.locator('[data-studio="maker"]').getAttribute('data-active'), 'true');
    assert.equal(await page.locator('[data-studio="plyform:clicker"]').getAttribute('data-active'), 'false');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a refreshed policy on window focus closes an app that is being updated', async () => {
    const { page, context, errors } = await openPage(fullPolicy());
    let served = null;
    await page.route('http://127.0.0.1:4318/template-libraries/experience.json', (route) =>
      served
        ? route.fulfill({ status: 200, body: JSON.stringify(served), headers: { 'Access-Control-Allow-Origin': '*' } })
        : route.fulfill({ status: 404, body: '', headers: { 'Access-Control-Allow-Origin': '*' } }),
    );
    await page.locator('.app-tile[data-app="maker"]').click();
    assert.equal(await page.locator('.section-title').textContent(), 'Maker · Studio ảnh');
    const next = fullPolicy();
    next.revision = 6;
    next.applications.maker = 'updating';
    served = next;
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.getByRole('heading', { name: 'Hôm nay, bạn muốn tạo gì?' }).waitFor();
    const maker = page.locator('.app-tile[data-app="maker"]');
    assert.equal(await maker.isDisabled(), true);
    assert.equal(await maker.locator('.app-tile-description').textContent(), 'Đang cập nhật');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('brelvo-experience-policy-v1')).revision);
    assert.equal(stored, 6);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('beginner help checks the size of a model against the bed', async () => {
    const { page, context } = await openPage(null);
    await page.getByRole('button', { name: 'Hỗ trợ người mới' }).click();
    const help = page.getByRole('dialog', { name: 'Hỗ trợ người mới' });
    const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim());
    await help.getByRole('button', { name: 'Đóng', exact: true }).focus();
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'Bảo quản nhựa', 'the help links are in the focus order');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Đóng');
    await help.getByRole('tab', { name: 'Kiểm tra kích thước' }).click();
    await help.getByLabel('Chiều rộng mẫu (mm)').fill('300');
    assert.equal(
      await help.getByRole('status').textContent(),
      'Khung mẫu vượt vùng in. Tỷ lệ thu nhỏ tối đa gợi ý: 82%. Vùng còn lại: 246 × 246 mm.',
    );
    await help.getByLabel('Lề mỗi cạnh (mm)').fill('128');
    assert.equal(await help.getByRole('alert').textContent(), 'Nhập kích thước dương, bàn 80–500 mm và lề nhỏ hơn nửa bàn.');
    await help.getByRole('tab', { name: 'Gỡ lỗi in' }).click();
    await help.getByLabel('Tìm trợ giúp').fill('khong co gi ca');
    assert.equal(await help.locator('.help-empty').textContent(), 'Không tìm thấy. Thử từ khóa ngắn hơn.');
    await page.keyboard.press('Escape');
    await help.waitFor({ state: 'detached' });
    assert.equal(await focused(), '', 'the focus went back to the help button, which has no text');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Hỗ trợ người mới');
    await context.close();
  });

  test('the maker studio loads a picture without the native bridge and passes axe', async () => {
    const { page, context, errors } = await openPage(fullPolicy());
    await page.locator('.app-tile[data-app="maker"]').click();
    const studio = page.locator('[data-studio="maker"]');
    assert.equal(await studio.locator('.maker-empty').textContent(), 'Tải ảnh trong mục Ảnh nguồn để bắt đầu chỉnh sửa.');
    assert.deepEqual(await seriousViolations(page), []);
    await studio.getByTestId('maker-picture').setInputFiles(join(root, 'tests/maker/icons/Adwaita-512x512-x-office-drawing-template.png'));
    await studio.getByTestId('maker-editor-image').waitFor();
    assert.match(await studio.getByTestId('maker-status').textContent(), /Revision 1 · Adwaita-512x512-x-office-drawing-template\.png · 512 × 512 px/);
    // The picture is shown from an object URL of its PNG, and the image really decoded it.
    const editorImage = studio.getByTestId('maker-editor-image');
    assert.match(await editorImage.getAttribute('src'), /^blob:/);
    await page.waitForFunction((image) => image.complete && image.naturalWidth === 512, await editorImage.elementHandle());
    // No service and no native host: nothing can build, nothing fails.
    assert.equal(await studio.getByTestId('maker-build').isDisabled(), true);
    assert.equal(await studio.getByTestId('maker-export-stl').isDisabled(), true);
    await studio.getByRole('tab', { name: '3D · Mô hình' }).click();
    await page.screenshot({ path: join(artifacts, 'web-maker.png'), fullPage: true });
    assert.deepEqual(await seriousViolations(page), []);
    await studio.getByRole('tab', { name: '2D · Sửa ảnh' }).click();
    assert.deepEqual(await seriousViolations(page), []);
    // Every section of the settings column with every block in it open.
    const sections = await studio.locator('.inspector-tabs [role="tab"]').allTextContents();
    assert.deepEqual(sections, ['Ảnh nguồn', 'Sản phẩm', 'Chữ', 'Màu & vật liệu', 'In & xuất', 'Bộ ảnh']);
    for (const [index, name] of sections.entries()) {
      await studio.locator('.inspector-tabs').getByRole('tab', { name, exact: true }).click();
      await studio.getByRole('button', { name: 'Mở hết' }).click();
      assert.deepEqual(await seriousViolations(page), [], name);
      await studio.locator('.component-inspector').screenshot({ path: join(artifacts, `web-maker-section-${index + 1}.png`) });
    }
    // Each product brings its own fields into the product section.
    const product = studio.getByLabel('Sản phẩm Maker');
    for (const mode of ['clicky', 'strap', 'lego', 'charm', 'dia', 'charmclick']) {
      await studio.locator('.inspector-tabs').getByRole('tab', { name: 'Sản phẩm', exact: true }).click();
      await product.selectOption(mode);
      await studio.getByRole('button', { name: 'Mở hết' }).click();
      assert.deepEqual(await seriousViolations(page), [], mode);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the text studio without the native bridge: editing, fonts, print check, limits, and axe', async () => {
    const { page, context, errors } = await openPage(null);
    await page.locator('.app-tile[data-app="production"]').click();
    const studio = page.locator('[data-studio="text"]');
    await studio.waitFor();
    assert.equal(await studio.locator('.eyebrow').textContent(), 'STUDIO CHỮ');
    assert.equal(await studio.locator('.text-stage-status').textContent(), 'Mở Cài đặt để chuẩn bị tài nguyên');
    assert.deepEqual(await seriousViolations(page), []);

    const sections = studio.getByRole('tablist', { name: 'Công cụ của mẫu' }).getByRole('tab');
    assert.deepEqual(await sections.allTextContents(), ['Chữ', 'Sản phẩm', 'Trang trí', 'Màu & vật liệu', 'In & xuất']);
    await studio.getByRole('tab', { name: 'Chữ', exact: true }).click();
    await studio.locator('.text-form summary', { hasText: 'Chữ trên móc khóa' }).click();

    // No service and no native host: editing works, nothing builds or exports.
    await studio.getByTestId('text-main').fill('Nguyễn Thị Ánh');
    assert.match(await studio.getByTestId('text-status').textContent(), /Chưa lưu · revision 1$/);
    assert.equal(await studio.getByTestId('text-build').isDisabled(), true);
    assert.equal(await studio.getByTestId('text-export-stl').isDisabled(), true);


    // The font picker: search folds, Escape gives the focus back.
    const picker = studio.getByRole('button', { name: 'Chọn Phông chữ' });
    assert.equal(await picker.textContent(), 'Chọn Phông chữ: BeVietnamProBold');
    await picker.click();
    await page.getByLabel('Tìm font theo tên').fill('viet');
    assert.deepEqual(await page.locator('.font-picker-option .font-picker-label').allTextContents(), ['BeVietnamPro', 'BeVietnamProBold']);
    assert.deepEqual(await seriousViolations(page), []);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Chọn Phông chữ: BeVietnamProBold');

    // The print check reads the page's own default font.
    await studio.getByRole('tab', { name: 'In & xuất', exact: true }).click();
    await studio.locator('.text-form summary', { hasText: 'Kiểm tra chữ để in' }).click();
    await studio.getByRole('button', { name: 'Kiểm tra chữ', exact: true }).click();
    const result = studio.getByTestId('print-check-result');
    await result.getByText('Font có các ký tự trong nội dung chính.').waitFor();
    assert.match(await result.textContent(), /Không thấy cảnh báo từ thông số/);

    // A size out of range blocks saving and names the field.
    await studio.getByRole('tab', { name: 'Chữ', exact: true }).click();
    await studio.locator('[data-text-field="caoChu"] input').fill('301');
    assert.equal(await studio.locator('.text-form-alert').textContent(), 'Có thông số ngoài giới hạn. Chỉnh lại trước khi lưu hoặc dựng.');
    assert.equal(await studio.getByRole('button', { name: 'Lưu', exact: true }).isDisabled(), true);
    assert.match(await studio.textContent(), /Thông số ngoài giới hạn: Size chữ/);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'web-text.png'), fullPage: true });
    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the timetable studio opens without the native bridge and passes axe', async () => {
    const policy = fullPolicy();
    policy.applications.timetable = 'enabled';
    policy.products = ['keycap', 'charm', 'timetable'];
    const { page, context, errors } = await openPage(policy);
    await page.locator('.app-tile[data-app="manufacturing"]').click();
    await page.getByRole('button', { name: 'Thời khóa biểu', exact: true }).click();
    const studio = page.locator('[data-studio="timetable"]');
    await studio.getByRole('heading', { name: 'Thời khóa biểu' }).waitFor();
    assert.equal(await studio.getAttribute('data-active'), 'true');
    // No service and no native host: nothing can build, nothing fails.
    assert.equal(await studio.getByTestId('timetable-build').isDisabled(), true);
    assert.equal(await studio.getByTestId('timetable-export-3mf').isDisabled(), true);
    assert.equal(await studio.getByRole('tab', { selected: true }).textContent(), 'Tiêu đề');
    await studio.getByLabel('Nội dung tiêu đề').fill('THỜI KHOÁ BIỂU LỚP 3A');
    assert.equal(await studio.getByTestId('timetable-status').textContent(), 'Revision 1 · thiết kế offline');
    await studio.getByRole('tab', { name: 'Thẻ môn học' }).click();
    await studio.locator('details[data-setting="monHoc.ds"] > summary').click();
    await studio.getByRole('button', { name: 'Thêm môn học' }).click();
    assert.equal(await studio.locator('[data-setting="monHoc.ds"] > details').count(), 11);
    assert.equal(await studio.getByTestId('timetable-status').textContent(), 'Revision 2 · thiết kế offline');
    await page.screenshot({ path: join(artifacts, 'web-timetable.png'), fullPage: true });
    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the U1 converter opens a project without the native bridge and passes axe', async () => {
    const { page, context, errors } = await openPage(fullPolicy());
    await page.locator('.app-tile[data-app="u1"]').click();
    const tool = page.locator('.u1-converter');
    await tool.getByRole('heading', { name: 'Bambu Studio → Snapmaker U1' }).waitFor();
    const convert = tool.getByRole('button', { name: 'Chuyển đổi và tải 3MF U1' });
    assert.equal(await convert.isDisabled(), true);
    assert.deepEqual(await seriousViolations(page), []);
    const project = zipSync({
      '3D/3dmodel.model': strToU8('<model/>'),
      'Metadata/project_settings.config': strToU8('{"filament_colour":["#FF0000","#00FF00","#0000FF"]}'),
    });
    await tool.getByLabel('Project Bambu 3MF').setInputFiles({ name: 'moc.3mf', mimeType: 'model/3mf', buffer: Buffer.from(project) });
    await tool.getByText('moc.3mf · 3 filament').waitFor();
    assert.equal(await convert.isDisabled(), false);
    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('axe finds no serious violation on the launcher and the help dialog', async () => {
    const { page, context, errors } = await openPage(fullPolicy());
    assert.deepEqual(await seriousViolations(page), []);
    await page.getByRole('button', { name: 'Hỗ trợ người mới' }).click();
    await page.getByRole('dialog', { name: 'Hỗ trợ người mới' }).waitFor();
    assert.deepEqual(await seriousViolations(page), []);
    assert.equal(await page.getByRole('banner').count(), 1, 'one banner landmark');
    assert.deepEqual(errors, []);
    await context.close();
  });
});
