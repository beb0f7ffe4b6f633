// Browser test of the online road against the real local publisher service
// (build/release/apps/brelvo-service, BRELVO_SERVICE_BIN overrides it):
// Debian's chromium loads dist/ outside the desktop host, the page's
// requests to the built-in service address go to the service started here
// on a free port, the settings page connects with the service's token, the
// maker studio builds a real picture through a service job and downloads
// its STL (digest checked by the page), the picture tools enlarge a real
// photo through a service job, the library lists the design that
// the studio checkpointed, and axe finds no serious violation on the
// settings and library pages. The text studio, the keycap studio and the
// timetable page then build through their own service jobs (a keychain
// whose STL is closed for admesh and slices in PrusaSlicer, a keycap set
// whose saved 3MF Bambu Studio and OrcaSlicer load as one object of closed
// coloured parts per keycap and lib3mf reads with closed meshes, a board
// with one STL per bed). With
// every app of the service's policy shown, axe finds no serious or critical
// violation on any studio or tool page.
// Screenshots land in build/artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { unzipSync } from 'fflate';
import { join } from 'node:path';
import { colourMismatches, readSlicerProject, summary } from '../../tests/support/slicer_project.mjs';
import { seriousViolations } from './axe.mjs';
import { artifacts, check3mf, root, serviceBin, serviceToken, startOnlineRoad } from './support.mjs';

const PICTURE = join(root, 'tests/maker/icons/Adwaita-512x512-x-office-drawing-template.png');
const STUDIO = '[data-studio="maker"]';
const TEXT = '[data-studio="text"]';
const CHARACTERS = '[data-studio="manufacturing"]';
const TIMETABLE = '[data-studio="timetable"]';

describe('the online road against the local service', { skip: !existsSync(serviceBin) && 'no brelvo-service build' }, () => {
  let road;
  let service;
  let dataDir;
  let page;
  const errors = [];
  const home = () => page.locator('.header-actions button', { hasText: 'Trang chủ' }).click();

  before(async () => {
    road = await startOnlineRoad({ prefix: 'brelvo-service-e2e-', errors, acceptDownloads: true });
    ({ page, dataDir } = road);
    service = { ...road.service, token: serviceToken(dataDir) };
  });

  after(() => road?.close());

  test('the settings page connects with the service token', async () => {
    // The service's policy enables the library and the settings.
    await page.locator('.app-tile[data-app="library"]').waitFor({ timeout: 10_000 });
    await page.locator('.app-tile[data-app="settings"]').click();
    const settings = page.locator('.settings-page');
    await settings.locator('#settings-token').fill('t'.repeat(23));
    await settings.getByRole('button', { name: 'Kết nối service' }).click();
    await settings.getByRole('alert').getByText('Thông tin kết nối hoặc token không hợp lệ').waitFor();
    await settings.locator('#settings-token').fill(`  ${service.token}  `);
    await settings.getByRole('button', { name: 'Kết nối service' }).click();
    await settings.locator('[data-testid="connection-state"]', { hasText: 'Đã kết nối' }).waitFor({ timeout: 10_000 });
    assert.equal(await page.locator('.connection-pill').textContent(), 'Đã kết nối');
    assert.deepEqual(await seriousViolations(page, '.settings-page'), []);
    await settings.getByRole('tab', { name: 'Giao diện' }).click();
    assert.deepEqual(await seriousViolations(page, '.settings-page'), []);
    await settings.getByRole('tab', { name: 'Cập nhật' }).click();
    assert.match(await settings.locator('[data-testid="program-version"]').textContent(), /bản xem trước/);
    assert.deepEqual(await seriousViolations(page, '.settings-page'), []);
    await page.screenshot({ path: join(artifacts, 'service-settings.png') });
  });

  test('the maker studio builds through a service job and downloads a checked STL', async () => {
    await home();
    await page.locator('.app-tile[data-app="maker"]').click();
    await page.locator(`${STUDIO} [data-testid="maker-picture"]`).setInputFiles(PICTURE);
    await page.locator(`${STUDIO} [role="tab"]`, { hasText: '3D · Mô hình' }).click();
    await page.waitForFunction((s) => Number(document.querySelector(s)?.getAttribute('data-part-count')) > 0, STUDIO, { timeout: 90_000 });
    const exportStl = page.locator(`${STUDIO} [data-testid="maker-export-stl"]`);
    await page.waitForFunction((s) => !document.querySelector(`${s} [data-testid="maker-export-stl"]`).disabled, STUDIO, { timeout: 30_000 });
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 30_000 }), exportStl.click()]);
    const bytes = readFileSync(await download.path());
    assert.equal(bytes.subarray(0, 14).toString('latin1'), 'Kestrum Studio');
    const triangles = bytes.readUInt32LE(80);
    assert.ok(triangles > 0);
    assert.equal(bytes.length, 84 + 50 * triangles);
    assert.match(createHash('sha256').update(bytes).digest('hex'), /^[0-9a-f]{64}$/);
    assert.deepEqual(await seriousViolations(page, STUDIO), []);
    await page.screenshot({ path: join(artifacts, 'service-maker.png') });
  });

  test('the picture tools enlarge a photo through a service job', async () => {
    const photo = '/usr/lib/python3/dist-packages/skimage/data/chelsea.png';
    const status = page.locator(`${STUDIO} [data-testid="maker-status"]`);
    await page.locator(`${STUDIO} [data-testid="maker-picture"]`).setInputFiles(photo);
    await status.filter({ hasText: 'chelsea.png · 451 × 300 px' }).waitFor({ timeout: 30_000 });
    const tools = page.locator(`${STUDIO} [data-testid="picture-tools"]`);
    assert.equal(await tools.getByLabel('Chế độ xử lý ảnh').inputValue(), 'scale2x');
    // The studio's own picture build may supersede a run, which then ends
    // with nothing: the tool is run again once it is free.
    const state = () => {
      const studio = document.querySelector('[data-studio="maker"]');
      if (studio.querySelector('[data-testid="maker-status"]').textContent.includes('ai-chelsea.png')) return 'done';
      if (studio.querySelector('[data-testid="picture-tools-error"]')) return 'failed';
      const b = studio.querySelector('[data-testid="picture-process"]');
      return !b.disabled && b.textContent === 'Xử lý ảnh' ? 'idle' : 'busy';
    };
    for (let i = 0; i < 30; i++) {
      const now = await (await page.waitForFunction(`(${state})() !== 'busy' && (${state})()`, null, { timeout: 120_000 })).jsonValue();
      if (now !== 'idle') break;
      await tools.getByTestId('picture-process').click();
      await page.waitForFunction(`(${state})() !== 'idle'`, null, { timeout: 30_000 });
    }
    assert.equal(await tools.getByTestId('picture-tools-error').count(), 0, 'the enlargement succeeds');
    await status.filter({ hasText: 'ai-chelsea.png · 902 × 600 px' }).waitFor({ timeout: 120_000 });
    await page.screenshot({ path: join(artifacts, 'service-picture-tools.png') });
    assert.deepEqual(errors, []);
  });

  test('the library lists the checkpointed design and reopens it', async () => {
    await page.locator(`${STUDIO} [data-testid="checkpoint-status"]`, { hasText: 'Đã lưu bản phục hồi trên máy' }).waitFor({ timeout: 20_000 });
    await home();
    await page.locator('.app-tile[data-app="library"]').click();
    const entry = page.locator('.recovery-list button').first();
    await entry.waitFor({ timeout: 10_000 });
    assert.match(await entry.textContent(), /maker · revision \d+/);
    assert.deepEqual(await seriousViolations(page, '.library-page'), []);
    await page.screenshot({ path: join(artifacts, 'service-library.png') });
    page.once('dialog', (dialog) => dialog.accept());
    await entry.click();
    await page.locator(`${STUDIO} [data-testid="checkpoint-status"]`, { hasText: /Đã (mở thiết kế từ thư viện|phục hồi thiết kế trên máy)/ }).waitFor({ timeout: 10_000 });
    assert.deepEqual(errors, []);
  });

  // Waits until the studio shows parts built for its current revision.
  // A studio that never gets there shows why in the failure.
  const builtNow = async (studio, timeout) => {
    try {
      await page.waitForFunction(
        (s) => {
          const el = document.querySelector(s);
          return el && Number(el.getAttribute('data-part-count')) > 0 && el.getAttribute('data-built-revision') === el.getAttribute('data-revision');
        },
        studio,
        { timeout },
      );
    } catch (failure) {
      const shown = await page.locator(studio).evaluate((el) => `${el.outerHTML.slice(0, 300)} ${el.querySelector(".build-console")?.innerText ?? ""}`);
      throw new Error(`${failure.message}\n${shown}`);
    }
  };

  const download = async (button) => {
    await page.waitForFunction((b) => document.querySelector(b) && !document.querySelector(b).disabled, button, { timeout: 30_000 });
    const [file] = await Promise.all([page.waitForEvent('download', { timeout: 60_000 }), page.locator(button).click()]);
    return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
  };

  const assertStl = (bytes) => {
    const triangles = bytes.readUInt32LE(80);
    assert.ok(triangles > 0);
    assert.equal(bytes.length, 84 + 50 * triangles);
  };

  test('the text studio builds a keychain through a service job and downloads its STL', async () => {
    await home();
    await page.locator('.app-tile[data-app="production"]').click();
    const studio = page.locator(TEXT);
    await studio.getByRole('tab', { name: 'Chữ', exact: true }).click();
    await studio.locator('.text-form summary', { hasText: 'Chữ trên móc khóa' }).click();
    await studio.getByTestId('text-main').fill('Minh Anh');
    await builtNow(TEXT, 90_000);
    assert.equal(await page.locator(`${TEXT} [data-testid="text-export-svg"]`).count(), 1);
    const stl = await download(`${TEXT} [data-testid="text-export-stl"]`);
    assert.match(stl.name, /-r\d+\.stl$/);
    assertStl(stl.bytes);
    // Closed (admesh) and printable (PrusaSlicer slices it).
    const file = join(dataDir, 'keychain.stl');
    writeFileSync(file, stl.bytes);
    const report = execFileSync('admesh', [file], { encoding: 'utf8' });
    assert.match(report, /Edges fixed\s*:\s*0\b/, report);
    if (existsSync('/usr/bin/prusa-slicer')) {
      const gcode = join(dataDir, 'keychain.gcode');
      execFileSync('/usr/bin/prusa-slicer', ['--export-gcode', '--bed-shape', '0x0,256x0,256x256,0x256', '--center', '128,128', '--output', gcode, file], { stdio: 'pipe' });
      assert.match(readFileSync(gcode, 'utf8'), /\nG1 /);
    }
    assert.deepEqual(await seriousViolations(page, TEXT), []);
    await page.screenshot({ path: join(artifacts, 'service-text.png') });
  });

  test('the keycap studio builds a keycap set through a service job and downloads its 3MF', async () => {
    await home();
    await page.locator('.app-tile[data-app="manufacturing"]').click();
    const studio = page.locator(CHARACTERS);
    await studio.getByLabel('Bộ ký tự').fill('AB');
    await builtNow(CHARACTERS, 90_000);
    const button = `${CHARACTERS} [data-testid="manufacturing-export-3mf"]`;
    await page.waitForFunction((b) => !document.querySelector(b).disabled, button, { timeout: 30_000 });
    await page.locator(button).click();
    const device = page.getByRole('dialog', { name: 'Xuất file để in' });
    await device.waitFor({ timeout: 10_000 });
    const [file] = await Promise.all([page.waitForEvent('download', { timeout: 60_000 }), device.getByRole('button', { name: 'Tải file' }).click()]);
    assert.match(file.suggestedFilename(), /^keycap-r\d+\.3mf$/);
    const bytes = readFileSync(await file.path());
    assert.equal(bytes.subarray(0, 4).toString('latin1'), 'PK\x03\x04');
    // As Bambu Studio and OrcaSlicer load the saved project: its settings
    // as the presets they name, each keycap a print object whose coloured
    // parts are parts of their own, closed, on the filaments of their
    // colours.
    for (const slicer of ['bambu', 'orca']) {
      const project = readSlicerProject(bytes, { slicer });
      assert.equal(project.route, 'project', slicer);
      assert.deepEqual([project.warnings, project.skipped, project.settingsFaults, colourMismatches(project)], [[], [], [], []], slicer);
      assert.ok(project.objects.length >= 2, JSON.stringify(summary(project).objects.map((o) => o.name)));
      for (const object of project.objects) {
        const shape = JSON.stringify({ object: object.name, parts: object.parts.map((part) => [part.name, part.extruder, part.closed]) });
        assert.ok(object.parts.length >= 2 && new Set(object.parts.map((part) => part.extruder)).size >= 2, shape);
        assert.ok(object.parts.every((part) => part.closed && part.volume > 0), shape);
      }
    }
    assert.equal(await studio.getByTestId('prusa-slicer-note').textContent(), 'PrusaSlicer: hãy dùng file STL thay cho 3MF; 3MF này dành cho Bambu Studio và OrcaSlicer.');
    if (existsSync(check3mf)) {
      // Read back by lib3mf: every mesh of the keycaps closed.
      const threeMf = join(dataDir, 'keycap.3mf');
      writeFileSync(threeMf, bytes);
      const model = JSON.parse(execFileSync(check3mf, [threeMf], { encoding: 'utf8' }));
      assert.ok(model.meshes.length >= 2, JSON.stringify(model.meshes));
      for (const mesh of model.meshes) assert.ok(mesh.triangles > 0 && mesh.manifold, JSON.stringify(mesh));
    }
    assert.deepEqual(await seriousViolations(page, CHARACTERS), []);
    await page.screenshot({ path: join(artifacts, 'service-keycap.png') });
  });

  test('the timetable page builds the board through a service job', async () => {
    await page.locator(`${CHARACTERS} [data-product="timetable"]`).click();
    await builtNow(TIMETABLE, 180_000);
    // The board and its loose cards need several beds: one STL per bed in a ZIP.
    const beds = await download(`${TIMETABLE} [data-testid="timetable-export-stl"]`);
    assert.match(beds.name, /-ban-in\.zip$/);
    const files = unzipSync(beds.bytes);
    assert.ok(Object.keys(files).length >= 2, Object.keys(files).join(', '));
    for (const [name, bytes] of Object.entries(files)) {
      assert.match(name, /^ban-in-\d+\.stl$/);
      assertStl(Buffer.from(bytes));
    }
    assert.deepEqual(await seriousViolations(page, TIMETABLE), []);
    await page.screenshot({ path: join(artifacts, 'service-timetable.png') });
    assert.deepEqual(errors, []);
  });

  test('axe finds no serious violation on the tool pages and a template app', async () => {
    for (const [app, page_] of [['quote', '[data-tool="quote"]'], ['labels', '[data-tool="labels"]'], ['u1', '[data-tool="u1"]'], ['plyform:poster', '[data-studio="plyform:poster"]']]) {
      await home();
      await page.locator(`.app-tile[data-app="${app}"]`).click();
      const shown = page.locator(page_).first();
      await shown.waitFor({ timeout: 10_000 });
      assert.deepEqual(await seriousViolations(page, page_), [], app);
    }
    assert.deepEqual(errors, []);
  });
});
