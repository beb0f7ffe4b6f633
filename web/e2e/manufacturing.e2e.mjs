// Browser test of the keycap and charm page outside the desktop host:
// Debian's chromium loads dist/ and the page shows its controls, switches
// between keycap and charm and builds nothing without a service; axe finds
// no serious violation. A screenshot lands in build/artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { seriousViolations } from './axe.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const dist = join(root, 'dist');
const artifacts = join(root, 'build/artifacts');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.ttf': 'font/ttf' };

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

// Every app shown, keycap and charm allowed: stored before the page loads.
function fullPolicy() {
  const ids = [
    'maker', 'production', 'manufacturing', 'quote', 'labels', 'u1', 'projects', 'library', 'settings',
    ...['vase', 'keychain', 'lamp', 'qr', 'clicker', 'gift', 'frame', 'utility', 'litho', 'neon', 'poster', 'baby',
      'pframe', 'dough', 'board', 'flexi', 'puff', 'sleeve', 'pen', 'puffy', 'keepsake'].map((k) => `plyform:${k}`),
  ];
  return { schemaVersion: 1, revision: 5, applications: Object.fromEntries(ids.map((id) => [id, 'enabled'])), products: ['keycap', 'charm'], templates: {} };
}

describe('keycap and charm page in a plain browser', () => {
  let server;
  let browser; // one persistent context in a fresh profile
  let profile;
  let base;

  before(async () => {
    server = await serveDist();
    base = `http://127.0.0.1:${server.address().port}/`;
    profile = mkdtempSync(join(tmpdir(), 'brelvo-chromium-'));
    browser = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      viewport: { width: 1366, height: 850 },
      args: [
        '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--no-first-run',
      ],
    });
  });

  after(async () => {
    await browser?.close();
    server?.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  async function openPage(policy) {
    const page = await browser.newPage();
    // Nothing leaves the machine: the policy download fails at once.
    await page.route((url) => !url.href.startsWith(base), (route) => route.abort());
    await page.addInitScript((text) => {
      if (text) localStorage.setItem('brelvo-experience-policy-v1', text);
      else localStorage.removeItem('brelvo-experience-policy-v1');
    }, policy ? JSON.stringify(policy) : '');
    const context = { close: () => page.close() };
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(base);
    await page.getByRole('heading', { name: 'Hôm nay, bạn muốn tạo gì?' }).waitFor();
    return { page, context, errors };
  }

  test('keycap and charm without the native bridge: controls, product switch, nothing builds, axe', async () => {
    const { page, context, errors } = await openPage(fullPolicy());
    await page.locator('.app-tile[data-app="manufacturing"]').click();
    const studio = page.locator('[data-studio="manufacturing"]');
    await studio.waitFor();
    assert.equal(await studio.locator('.eyebrow').first().textContent(), 'SẢN XUẤT / KEYCAP · CHARM');
    assert.equal(await studio.locator('h2').first().textContent(), 'Keycap · Charm');
    assert.equal(await studio.getByTestId('manufacturing-status').textContent(), 'Revision 0 · thiết kế offline');
    assert.equal(await studio.getByTestId('manufacturing-build').isDisabled(), true);
    assert.equal(await studio.getByTestId('manufacturing-export-3mf').isDisabled(), true);
    assert.deepEqual(await seriousViolations(page), []);

    await studio.getByRole('combobox', { name: /^Sản phẩm/ }).selectOption('charm');
    await studio.locator('summary', { hasText: 'Thân Charm' }).waitFor();
    await studio.getByLabel('Kiểu chữ').selectOption('kham');
    assert.match(await studio.getByTestId('manufacturing-status').textContent(), /^Revision 2 /);
    await studio.getByRole('button', { name: 'Tiếng Việt', exact: true }).click();
    assert.equal(await studio.getByLabel('Bộ ký tự').inputValue(), 'AĂÂBCDĐEÊGHIKLMNOÔƠPQRSTUƯVXY');
    // Still nothing can build: no service in a plain browser.
    assert.equal(await studio.getByTestId('manufacturing-build').isDisabled(), true);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'web-manufacturing.png'), fullPage: true });
    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
