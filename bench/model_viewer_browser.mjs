// Browser benchmark of the 3-D preview (Debian's chromium, software WebGL):
// a 500,000-triangle part uploads once, identical rebuilds upload nothing,
// and the frame time while orbiting. Needs the test pages built by
// scripts/test.d/web_browser.sh (build/e2e-pages). Run: node bench/model_viewer_browser.mjs
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(root, 'web/package.json'))('playwright-core');
const pages = join(root, 'build/e2e-pages');
const fixture = join(root, 'web/e2e/fixtures/keychain.kvtm');
const TRIANGLES = 500_000;
const REBUILDS = 5;
const ORBIT_FRAMES = 60;

const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path === '/keychain.kvtm' ? fixture : normalize(join(pages, path === '/' ? 'index.html' : path));
  if ((file !== fixture && !file.startsWith(pages)) || !statSync(file, { throwIfNoEntry: false })?.isFile()) return res.writeHead(404).end();
  res.writeHead(200, { 'Content-Type': { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const profile = mkdtempSync(join(tmpdir(), 'brelvo-bench-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1100, height: 800 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
  const page = await browser.newPage();
  await page.addInitScript(() => {
    const counts = { bufferData: 0, bufferSubData: 0, bytes: 0 };
    window.__uploads = counts;
    const proto = WebGL2RenderingContext.prototype;
    for (const name of ['bufferData', 'bufferSubData']) {
      const original = proto[name];
      proto[name] = function (...args) {
        counts[name] += 1;
        if (ArrayBuffer.isView(args[name === 'bufferData' ? 1 : 2])) counts.bytes += args[name === 'bufferData' ? 1 : 2].byteLength;
        return original.apply(this, args);
      };
    }
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => window.harness?.ready === true);
  await page.waitForSelector('canvas');
  const frames = (n) => page.evaluate((count) => new Promise((done) => {
    const step = (left) => (left === 0 ? done() : requestAnimationFrame(() => step(left - 1)));
    step(count);
  }), n);
  await frames(5);
  const snapshot = () => page.evaluate(() => ({ ...window.__uploads }));
  const before = await snapshot();
  const started = Date.now();
  await page.evaluate((n) => window.harness.loadSynthetic(n), TRIANGLES);
  await frames(2);
  const loadMs = Date.now() - started;
  const loaded = await snapshot();
  for (let i = 0; i < REBUILDS; i++) {
    await page.evaluate(() => window.harness.rebuildSame());
    await frames(2);
  }
  const rebuilt = await snapshot();
  const frameTimes = await page.evaluate((count) => new Promise((done) => {
    const canvas = document.querySelector('canvas');
    const box = canvas.getBoundingClientRect();
    const at = (x) => ({ clientX: box.left + box.width / 2 + x, clientY: box.top + box.height / 2, pointerId: 1, button: 0, buttons: 1, bubbles: true, isPrimary: true, pointerType: 'mouse' });
    canvas.dispatchEvent(new PointerEvent('pointerdown', at(0)));
    const times = [];
    let last = performance.now();
    const step = (i) => {
      const now = performance.now();
      if (i > 0) times.push(now - last);
      last = now;
      if (i === count) {
        canvas.ownerDocument.dispatchEvent(new PointerEvent('pointerup', { ...at(i * 4), buttons: 0 }));
        done(times);
        return;
      }
      canvas.dispatchEvent(new PointerEvent('pointermove', at((i + 1) * 4)));
      requestAnimationFrame(() => step(i + 1));
    };
    step(0);
  }), ORBIT_FRAMES);
  frameTimes.sort((a, b) => a - b);
  const median = frameTimes[Math.floor(frameTimes.length / 2)];
  const p95 = frameTimes[Math.floor(frameTimes.length * 0.95)];
  console.log(JSON.stringify({
    triangles: TRIANGLES,
    load_ms: loadMs,
    load_buffer_uploads: loaded.bufferData - before.bufferData,
    load_upload_mb: +((loaded.bytes - before.bytes) / 1e6).toFixed(1),
    identical_rebuilds: REBUILDS,
    rebuild_buffer_uploads: rebuilt.bufferData - loaded.bufferData + rebuilt.bufferSubData - loaded.bufferSubData,
    orbit_frame_ms_median: +median.toFixed(1),
    orbit_frame_ms_p95: +p95.toFixed(1),
  }, null, 1));
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
