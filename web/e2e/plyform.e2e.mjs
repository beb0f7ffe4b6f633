// Browser test of a template app against the real template runtime: the
// local publisher service serves build/template-runtime (the model
// program, its module, manifold's WebAssembly, the catalogue and the fonts
// that scripts/build.d/plyform-runtime.sh wrote); Debian's chromium loads
// dist/, opens the vase app (shown by the service's policy with that one
// app added), chooses a template of the vase pack that the service serves
// from build/templates (scripts/build.d/templates.sh), builds it in the
// page's adapter worker (files checked against the manifest the page was
// built with), and exports STL (checked with admesh) and 3MF (read by
// lib3mf through brelvo-check-3mf). Screenshots land in
// build/artifacts/plyform-*.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { seriousViolations } from './axe.mjs';
import { artifacts, check3mf, root, serviceBin, startOnlineRoad } from './support.mjs';

const runtimeDir = join(root, 'build/template-runtime');
const templateDir = join(root, 'build/templates');
const APP = '[data-studio="plyform:vase"]';
const EDITOR = `${APP} [data-testid="plyform-editor"]`;
const ready =
  existsSync(serviceBin) && existsSync(join(runtimeDir, 'plyform', 'model-worker-CNb61giT.js')) && existsSync(join(templateDir, 'v4', 'plyform-vase.json'));

describe('a template app builds through the real runtime', { skip: !ready && 'no brelvo-service build or no template runtime in build/template-runtime' }, () => {
  let road;
  let dataDir;
  let page;
  const errors = [];

  before(async () => {
    road = await startOnlineRoad({
      prefix: 'brelvo-plyform-e2e-',
      errors,
      serviceEnv: () => ({ BRELVO_TEMPLATE_RUNTIME_DIR: runtimeDir, BRELVO_TEMPLATE_DIR: templateDir }),
      fulfil: async (route, response, url) => {
        if (!url.endsWith('/template-libraries/experience.json')) return route.fulfill({ response });
        // The service's own policy, with the vase app shown.
        const policy = await response.json();
        policy.applications['plyform:vase'] = 'enabled';
        await route.fulfill({ response, body: JSON.stringify(policy) });
      },
      swiftshader: true,
      acceptDownloads: true,
    });
    ({ page, dataDir } = road);
  });

  after(() => road?.close());

  test('the vase app opens a template of its library, builds it in the worker and exports STL and 3MF', async () => {
    await page.locator('.app-tile[data-app="library"]').waitFor({ timeout: 10_000 });
    await page.locator('.app-tile[data-app="plyform:vase"]').click();
    await page.locator(APP, { hasText: 'Chọn mẫu trong kho để bắt đầu thiết kế.' }).waitFor();
    assert.deepEqual(await seriousViolations(page, APP), []);

    // The vase pack of the service's template library (digest and size
    // checked, every design checked by the template rules).
    await page.locator(`${APP} [data-testid="template-gallery-open"]`).click();
    const gallery = page.locator('[data-testid="template-gallery"]');
    await gallery.locator('.template-card').first().waitFor({ timeout: 15_000 });
    await gallery.getByRole('heading', { name: 'Kho mẫu · Bình hoa' }).waitFor();
    await page.screenshot({ path: join(artifacts, 'plyform-gallery.png') });
    await gallery.getByRole('button', { name: 'Dùng mẫu Bình hoa cổ điển' }).click();
    await gallery.waitFor({ state: 'detached', timeout: 10_000 });
    await page.locator(`${EDITOR}[data-built="true"]`).waitFor({ timeout: 120_000 });
    const size = await page.locator(`${EDITOR} [data-testid="plyform-size"]`).textContent();
    assert.match(size, /Khung bao \(X × Y × Z\): [\d.]+ × [\d.]+ × 120\.0 mm/);
    await page.screenshot({ path: join(artifacts, 'plyform-vase.png') });
    assert.deepEqual(await seriousViolations(page, EDITOR), []);

    const [stlDownload] = await Promise.all([page.waitForEvent('download', { timeout: 30_000 }), page.locator(`${EDITOR} [data-testid="plyform-export-stl"]`).click()]);
    assert.equal(stlDownload.suggestedFilename(), 'Bình hoa cổ điển.stl');
    const stl = join(dataDir, 'vase.stl');
    await stlDownload.saveAs(stl);
    const report = execFileSync('admesh', [stl], { encoding: 'utf8' });
    const facets = Number(/Number of facets\s*:\s*(\d+)/.exec(report)?.[1] ?? 0);
    assert.ok(facets > 0, report);
    assert.equal(readFileSync(stl).length, 84 + 50 * facets);
    assert.match(report, /Edges fixed\s*:\s*0\b/, report);
    assert.match(report, /Backwards edges\s*:\s*0\b/, report);

    // A 3MF goes through the print device dialog first.
    await page.locator(`${EDITOR} [data-testid="plyform-export-3mf"]`).click();
    const [threeMfDownload] = await Promise.all([page.waitForEvent('download', { timeout: 30_000 }), page.getByRole('button', { name: 'Tải file' }).click()]);
    assert.equal(threeMfDownload.suggestedFilename(), 'Bình hoa cổ điển.3mf');
    const threeMf = join(dataDir, 'vase.3mf');
    await threeMfDownload.saveAs(threeMf);
    if (existsSync(check3mf)) {
      const model = JSON.parse(execFileSync(check3mf, [threeMf], { encoding: 'utf8' }));
      assert.ok(model.meshes.length >= 1);
      for (const mesh of model.meshes) assert.ok(mesh.manifold, `${mesh.name} is closed and consistently oriented`);
      assert.equal(model.meshes.reduce((sum, m) => sum + m.triangles, 0), facets, 'the 3MF holds the triangles of the STL');
    }
    assert.deepEqual(errors, []);
  });
});
