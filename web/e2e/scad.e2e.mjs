// Browser test of the SCAD templates against the real local publisher
// service: the service serves the system packs (tools/template_packs) and
// the SCAD runtime (the OpenSCAD WebAssembly build and its font, copied by
// scripts/build.d/scad-runtime.sh into build/template-runtime); Debian's
// chromium loads dist/, the maker studio's "Kho mẫu" opens the SCAD name
// plate in the SCAD editor, which downloads the runtime (digest checked),
// builds through OpenSCAD in its worker and exports an STL (checked by
// admesh) and a 3MF (read back by lib3mf through brelvo-check-3mf).
// Screenshot: build/artifacts/scad-editor.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { seriousViolations } from './axe.mjs';
import { artifacts, check3mf, root, serviceBin, startOnlineRoad, systemPacks } from './support.mjs';

const runtimeDir = join(root, 'build/template-runtime');
const STUDIO = '[data-studio="maker"]';
const GALLERY = '[data-testid="template-gallery"]';
const EDITOR = '[data-testid="scad-editor"]';
const ready = existsSync(serviceBin) && existsSync(check3mf) && existsSync(join(runtimeDir, 'scad-manifest.json'));

describe('SCAD templates against the local service', { skip: !ready && 'no brelvo-service, brelvo-check-3mf or SCAD runtime build' }, () => {
  let road;
  let dataDir;
  let page;
  const runtimeRequests = [];
  const errors = [];

  before(async () => {
    road = await startOnlineRoad({
      prefix: 'brelvo-scad-e2e-',
      errors,
      serviceEnv: async (folder) => ({ BRELVO_TEMPLATE_DIR: await systemPacks(folder), BRELVO_TEMPLATE_RUNTIME_DIR: runtimeDir }),
      fulfil: (route, response, url) => {
        if (url.includes('/template-runtime/')) runtimeRequests.push(new URL(url).pathname);
        return route.fulfill({ response });
      },
      acceptDownloads: true,
    });
    ({ page, dataDir } = road);
  });

  after(() => road?.close());

  test('the name plate opens from the template library, builds through OpenSCAD and exports STL and 3MF', async () => {
    await page.locator('.app-tile[data-app="library"]').waitFor({ timeout: 10_000 });
    await page.locator('.app-tile[data-app="maker"]').click();
    await page.locator(`${STUDIO} [data-testid="template-gallery-open"]`).click();
    const gallery = page.locator(GALLERY);
    await gallery.getByRole('button', { name: 'Dùng mẫu Bảng tên hai màu (SCAD)' }).click();
    await gallery.waitFor({ state: 'detached', timeout: 10_000 });

    const editor = page.locator(EDITOR);
    await editor.getByRole('heading', { name: 'Bảng tên hai màu (SCAD)' }).waitFor();
    const exportStl = editor.getByTestId('scad-export-stl');
    await assertEnabled(exportStl, 90_000);
    assert.deepEqual(runtimeRequests.sort(), ['/template-runtime/scad-20261008.wasm', '/template-runtime/scad-font.ttf']);
    // One part per colour key, in the template's colours.
    assert.equal(await editor.getAttribute('data-part-colours'), '#ffffff #2f6fb0');

    // A new text rebuilds; a new colour only recolours.
    await editor.getByLabel('Chữ trên bảng').fill('Lan Anh');
    await editor.getByTestId('scad-measurements').waitFor();
    await page.waitForFunction((selector) => document.querySelector(selector)?.getAttribute('aria-busy') === 'true', EDITOR, { timeout: 5_000 }).catch(() => {});
    await assertEnabled(exportStl, 60_000);
    await editor.getByLabel('Màu nền').fill('#ff8800');
    assert.equal(await editor.getAttribute('data-part-colours'), '#ffffff #ff8800');
    assert.equal(await exportStl.isEnabled(), true);
    await page.screenshot({ path: join(artifacts, 'scad-editor.png') });
    assert.deepEqual(await seriousViolations(page, EDITOR), []);

    const [stlDownload] = await Promise.all([page.waitForEvent('download', { timeout: 30_000 }), exportStl.click()]);
    assert.equal(stlDownload.suggestedFilename(), 'Bảng tên hai màu (SCAD).stl');
    const stl = join(dataDir, 'plate.stl');
    writeFileSync(stl, readFileSync(await stlDownload.path()));
    const report = execFileSync('admesh', [stl], { encoding: 'utf8' });
    const facets = Number(/Number of facets\s*:\s*(\d+)/.exec(report)?.[1] ?? 0);
    assert.ok(facets > 100, report);
    assert.equal(readFileSync(stl).length, 84 + 50 * facets);
    assert.match(report, /Edges fixed\s*:\s*0\b/, report);
    if (existsSync('/usr/bin/prusa-slicer')) {
      const gcode = join(dataDir, 'plate.gcode');
      execFileSync('/usr/bin/prusa-slicer', ['--export-gcode', '--bed-shape', '0x0,256x0,256x256,0x256', '--center', '128,128', '--output', gcode, stl], { stdio: 'pipe' });
      assert.match(readFileSync(gcode, 'utf8'), /\nG1 /);
    }

    await editor.getByTestId('scad-export-3mf').click();
    const device = page.getByRole('dialog', { name: 'Xuất file để in' });
    await device.waitFor({ timeout: 10_000 });
    const [threeMfDownload] = await Promise.all([page.waitForEvent('download', { timeout: 30_000 }), device.getByRole('button', { name: 'Tải file' }).click()]);
    assert.equal(threeMfDownload.suggestedFilename(), 'Bảng tên hai màu (SCAD).3mf');
    const threeMf = join(dataDir, 'plate.3mf');
    writeFileSync(threeMf, readFileSync(await threeMfDownload.path()));
    const model = JSON.parse(execFileSync(check3mf, [threeMf], { encoding: 'utf8' }));
    // The kept 3MF of the build, recoloured: one closed mesh per colour,
    // its triangles of the STL and the faces where it met the other colour.
    assert.equal(model.meshes.length, 2, JSON.stringify(model.meshes));
    for (const mesh of model.meshes) assert.ok(mesh.triangles > 0 && mesh.manifold, JSON.stringify(mesh));
    assert.ok(model.meshes.reduce((sum, mesh) => sum + mesh.triangles, 0) > facets, 'the 3MF holds the triangles of the STL');
    const colours = model.colours.map((colour) => colour.slice(0, 7).toUpperCase());
    assert.ok(colours.includes('#FF8800') && colours.includes('#FFFFFF'), colours.join(' '));

    await editor.getByRole('button', { name: 'Đóng' }).click();
    await editor.waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
  });

  test('a broken program shows OpenSCAD’s own error lines in the editor', async () => {
    await page.locator(`${STUDIO} [data-testid="template-gallery-open"]`).click();
    const gallery = page.locator(GALLERY);
    await gallery.getByRole('button', { name: 'Dùng mẫu Móc treo tròn (SCAD)' }).click();
    const editor = page.locator(EDITOR);
    await assertEnabled(editor.getByTestId('scad-export-stl'), 60_000);
    assert.equal(await editor.getByText('Mẫu hình dáng cố định, không có thông số cần chỉnh.').count(), 1);
    const broken = join(dataDir, 'broken.kvtscad');
    const document = JSON.parse(readFileSync(join(root, 'web/e2e/fixtures/scad-broken.kvtscad'), 'utf8'));
    writeFileSync(broken, JSON.stringify(document));
    await editor.locator('input[type="file"]').setInputFiles(broken);
    await editor.getByTestId('scad-error').filter({ hasText: 'Parser error' }).waitFor({ timeout: 30_000 });
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
  });
});

async function assertEnabled(locator, timeout) {
  const deadline = Date.now() + timeout;
  while (!(await locator.isEnabled())) {
    if (Date.now() > deadline) throw new Error('the export stayed disabled');
    await new Promise((done) => setTimeout(done, 200));
  }
}
