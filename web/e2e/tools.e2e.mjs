// Browser test of the production tools outside the desktop host: Debian's
// chromium opens them from the launcher. The quote tool draws the transfer
// QR of both price rules (read back with jsqr from the page's own picture);
// the label splitter cuts a sheet drawn by the page and saves a ZIP. Each
// passes the axe check and is photographed into build/artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { seriousViolations } from './axe.mjs';
import { artifacts, dist, fullPolicy, labelSheet, openLauncher, startBrowserOn } from './support.mjs';

const jsQR = createRequire(import.meta.url)('jsqr');

// The QR picture's pixels, read through a canvas of the page.
async function qrText(page, alt) {
  const image = page.getByAltText(alt);
  await image.waitFor();
  const pixels = await image.evaluate(async (img) => {
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    return { width: canvas.width, height: canvas.height, data: [...context.getImageData(0, 0, canvas.width, canvas.height).data] };
  });
  assert.equal(pixels.width, 256);
  return jsQR(Uint8ClampedArray.from(pixels.data), pixels.width, pixels.height)?.data;
}

describe('production tools in a plain browser', () => {
  let opened; // one persistent context in a fresh profile, on the served dist/
  before(async () => (opened = await startBrowserOn(dist, { viewport: { width: 1366, height: 850 } })));
  after(() => opened?.close());
  const openPage = (policy) => openLauncher(opened, policy);

  test('both price rules draw a transfer QR that reads back', async () => {
    const { page, context, errors } = await openPage(fullPolicy());
    await page.locator('.app-tile[data-app="quote"]').click();
    const tool = page.locator('[data-tool="quote"]');
    await tool.getByRole('heading', { name: 'Báo giá in 3D', exact: true, level: 2 }).waitFor();
    const legacy = tool.locator('#quote-panel-0');
    assert.match(await legacy.locator('.quote-total td').textContent(), /391\.000/);
    await legacy.getByLabel('BIN ngân hàng báo giá').fill('970436');
    await legacy.getByLabel('Tài khoản nhận tiền').fill('0123456789');
    await legacy.getByRole('button', { name: 'QR thanh toán báo giá' }).click();
    assert.equal(
      await qrText(page, 'QR báo giá theo công thức cũ'),
      '00020101021238540010A00000072701240006970436011001234567890208QRIBFTTA530370454063910005802VN62090805In 3D630441FA',
    );
    assert.deepEqual(await seriousViolations(page), []);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'web-quote-legacy.png'), fullPage: true });
    // A changed note drops the picture.
    await legacy.getByLabel('Nội dung báo giá').fill('In 3D mới');
    assert.equal(await page.getByAltText('QR báo giá theo công thức cũ').count(), 0);

    await tool.getByRole('tab', { name: 'Tính giá tùy chỉnh' }).click();
    const custom = tool.locator('#quote-panel-1');
    await custom.getByLabel('Mã BIN ngân hàng').fill('970436');
    await custom.getByLabel('Số tài khoản').fill('0123456789');
    await custom.getByRole('button', { name: 'Tạo QR chuyển khoản' }).click();
    const text = await qrText(page, 'QR chuyển khoản báo giá');
    assert.match(text, /^000201010212.*540555380.*0814Moc khoa in 3D6304[0-9A-F]{4}$/);
    // A bad account shows the message and keeps the sheet.
    await custom.getByLabel('Số tài khoản').fill('');
    await custom.getByRole('button', { name: 'Tạo QR chuyển khoản' }).click();
    await custom.getByText('BIN, tài khoản hoặc số tiền không hợp lệ').waitFor();
    assert.deepEqual(await seriousViolations(page), []);
    await page.screenshot({ path: join(artifacts, 'web-quote-custom.png'), fullPage: true });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the label splitter cuts a sheet into labels and saves a ZIP', async () => {
    const { page, context, errors } = await openPage(fullPolicy());
    await page.locator('.app-tile[data-app="labels"]').click();
    const tool = page.locator('[data-tool="labels"]');
    await tool.getByRole('heading', { name: 'Tách nhãn PNG', level: 2 }).waitFor();
    // Three labels on a transparent sheet, one with a speck close by.
    const sheet = await labelSheet(page, 'tấm nhãn.png', [[20, 20, 60, 60], [90, 30, 6, 6], [200, 20, 50, 50], [40, 130, 80, 40]]);
    await tool.locator('input[type="file"]').setInputFiles(sheet);
    await tool.getByAltText('Tấm nhãn đã tải').waitFor();
    await tool.getByRole('button', { name: 'Tách nhãn', exact: true }).click();
    await tool.getByRole('heading', { name: '3 nhãn đã tách' }).waitFor();
    assert.deepEqual(await tool.locator('.label-results img').evaluateAll((images) => images.map((i) => [i.alt, i.naturalWidth])), [
      ['tấm-nhãn-001.png', 2 * (76 + 24)],
      ['tấm-nhãn-002.png', 2 * (50 + 24)],
      ['tấm-nhãn-003.png', 2 * (80 + 24)],
    ]);
    const download = page.waitForEvent('download');
    await tool.getByRole('button', { name: 'Tải tất cả ZIP' }).click();
    assert.equal((await download).suggestedFilename(), 'tấm-nhãn-nhan.zip');
    assert.deepEqual(await seriousViolations(page), []);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'web-labels.png'), fullPage: true });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the bank picker of the text studio searches, chooses by keyboard and passes axe', async () => {
    const { page, context, errors } = await openPage(null);
    await page.locator('.app-tile[data-app="production"]').click();
    const studio = page.locator('[data-studio="text"]');
    await studio.waitFor();
    await studio.getByRole('tab', { name: 'Trang trí', exact: true }).click();
    await studio.locator('.text-form summary', { hasText: 'Mã QR' }).click();
    await studio.locator('[data-text-field="coQR"] input[type="checkbox"]').check();
    const field = studio.locator('[data-text-field="qrBank"] .bank-picker-field');
    await field.click();
    await page.getByLabel('Tìm tên ngân hàng…').fill('ngoai thuong');
    assert.deepEqual(await page.locator('.bank-picker-popup [role="option"] strong').allTextContents(), ['Vietcombank']);
    assert.deepEqual(await seriousViolations(page), []);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'web-bank-picker.png') });
    await page.keyboard.press('Enter');
    assert.equal(await field.textContent(), 'Vietcombank');
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('bank-picker-field')), true);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
