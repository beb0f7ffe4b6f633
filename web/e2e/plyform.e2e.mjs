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
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { seriousViolations } from './axe.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const dist = join(root, 'dist');
const artifacts = join(root, 'build/artifacts');
const runtimeDir = join(root, 'build/template-runtime');
const templateDir = join(root, 'build/templates');
const serviceBin = process.env.BRELVO_SERVICE_BIN ?? join(root, 'build/release/apps/brelvo-service/brelvo-service');
const check3mf = process.env.BRELVO_CHECK_3MF ?? join(root, 'build/release/tools/brelvo-check-3mf');
const BUILT_IN = 'http://127.0.0.1:4318';
const APP = '[data-studio="plyform:vase"]';
const EDITOR = `${APP} [data-testid="plyform-editor"]`;
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.ttf': 'font/ttf' };
const ready =
  existsSync(serviceBin) && existsSync(join(runtimeDir, 'plyform', 'model-worker-CNb61giT.js')) && existsSync(join(templateDir, 'v4', 'plyform-vase.json'));

function serveDist() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = normalize(join(dist, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dist) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

function startService(dataDir) {
  const child = spawn(serviceBin, [], {
    env: { ...process.env, BRELVO_DATA_DIR: dataDir, BRELVO_SERVICE_PORT: '0', BRELVO_TEMPLATE_RUNTIME_DIR: runtimeDir, BRELVO_TEMPLATE_DIR: templateDir },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((done, fail) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(out);
      if (m) done({ child, port: Number(m[1]) });
    });
    child.on('exit', (code) => fail(new Error(`brelvo-service ended with ${code}`)));
  });
}

describe('a template app builds through the real runtime', { skip: !ready && 'no brelvo-service build or no template runtime in build/template-runtime' }, () => {
  let server;
  let service;
  let browser;
  let profile;
  let dataDir;
  let page;
  const errors = [];

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'brelvo-plyform-e2e-'));
    service = await startService(dataDir);
    server = await serveDist();
    profile = mkdtempSync(join(tmpdir(), 'brelvo-chromium-'));
    browser = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      viewport: { width: 1366, height: 900 },
      acceptDownloads: true,
      args: ['--headless', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
    });
    await browser.route(`${BUILT_IN}/**`, async (route) => {
      const url = route.request().url().replace(BUILT_IN, `http://127.0.0.1:${service.port}`);
      const response = await route.fetch({ url });
      if (!url.endsWith('/template-libraries/experience.json')) return route.fulfill({ response });
      // The service's own policy, with the vase app shown.
      const policy = await response.json();
      policy.applications['plyform:vase'] = 'enabled';
      await route.fulfill({ response, body: JSON.stringify(policy) });
    });
    mkdirSync(artifacts, { recursive: true });
    page = await browser.newPage();
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
  });

  after(async () => {
    await browser?.close();
    await new Promise((done) => (server ? server.close(done) : done()));
    if (service) {
      service.child.kill('SIGTERM');
      await new Promise((done) => service.child.once('exit', done));
    }
    for (const dir of [profile, dataDir]) if (dir) rmSync(dir, { recursive: true, force: true });
  });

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
