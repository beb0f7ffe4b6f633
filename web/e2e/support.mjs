// What the browser tests share: a small local server of a built folder
// (dist/ or the test pages), Debian's chromium in a fresh profile, the
// launcher page opened with a stored policy and nothing leaving the machine,
// and the online road: the local publisher service on a free port, reached
// by the page through its built-in service address.
//
//   const road = await startOnlineRoad({ prefix: 'brelvo-x-e2e-', errors });
//   await road.page.locator('.app-tile[data-app="library"]').waitFor();
//   await road.close();   // browser, server, service and scratch folders
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { writeAllPacks } from '../../tools/template_packs/make-packs.mjs';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const dist = join(root, 'dist');
export const artifacts = join(root, 'build/artifacts');
export const serviceBin = process.env.BRELVO_SERVICE_BIN ?? join(root, 'build/release/apps/brelvo-service/brelvo-service');
export const check3mf = process.env.BRELVO_CHECK_3MF ?? join(root, 'build/release/tools/brelvo-check-3mf');
// The address of the service that the page is built with.
export const BUILT_IN = 'http://127.0.0.1:4318';

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png',
  '.ttf': 'font/ttf', '.json': 'application/json',
};

// Serves a folder on a free port of 127.0.0.1; `special` maps a path to a
// function giving its bytes (a fixture that is not in the folder).
export function serveFolder(folder, special = {}) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (Object.hasOwn(special, path)) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(special[path]());
      return;
    }
    const file = normalize(join(folder, path === '/' ? 'index.html' : path));
    if (!file.startsWith(folder) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

export const serveDist = () => serveFolder(dist);

// Resolves once the page has drawn `count` more animation frames.
export const frames = (page, count = 3) =>
  page.evaluate((n) => new Promise((done) => {
    const step = (left) => (left === 0 ? done() : requestAnimationFrame(() => step(left - 1)));
    step(n);
  }), count);
export const addressOf = (server) => `http://127.0.0.1:${server.address().port}/`;

// Debian's chromium, headless, in a fresh profile; `swiftshader` gives it
// software WebGL instead of no GPU at all. Other launch options pass on.
export async function launchChromium({ viewport, swiftshader = false, ...options }) {
  const profile = mkdtempSync(join(tmpdir(), 'brelvo-chromium-'));
  const graphics = swiftshader ? ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'] : ['--disable-gpu'];
  try {
    const browser = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      viewport,
      ...options,
      args: ['--headless', '--no-sandbox', ...graphics, '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
    });
    return { browser, profile };
  } catch (failure) {
    rmSync(profile, { recursive: true, force: true });
    throw failure;
  }
}

export async function closeChromium(chromiumSession) {
  await chromiumSession?.browser.close();
  if (chromiumSession) rmSync(chromiumSession.profile, { recursive: true, force: true });
}

// A browser on a served folder, for the tests without a service.
export async function startBrowserOn(folder, { viewport, special } = {}) {
  const opened = { server: await serveFolder(folder, special) };
  opened.base = addressOf(opened.server);
  opened.close = async () => {
    await closeChromium(opened.chromium);
    opened.server.close();
  };
  try {
    opened.chromium = await launchChromium({ viewport });
  } catch (failure) {
    await opened.close();
    throw failure;
  }
  opened.browser = opened.chromium.browser;
  mkdirSync(artifacts, { recursive: true });
  return opened;
}

// A test page of build/e2e-pages in a new page, once its harness is ready;
// `init` runs before the page's own scripts. Answers the page and its errors.
export async function openHarness({ browser, base }, query = '', init) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (init) await page.addInitScript(init);
  await page.goto(`${base}${query}`);
  await page.waitForFunction(() => window.harness?.ready === true);
  return { page, errors };
}

// Every app shown, keycap and charm allowed: stored before the page loads.
export function fullPolicy() {
  const ids = [
    'maker', 'production', 'manufacturing', 'quote', 'labels', 'u1', 'projects', 'library', 'settings',
    ...['vase', 'keychain', 'lamp', 'qr', 'clicker', 'gift', 'frame', 'utility', 'litho', 'neon', 'poster', 'baby',
      'pframe', 'dough', 'board', 'flexi', 'puff', 'sleeve', 'pen', 'puffy', 'keepsake'].map((k) => `plyform:${k}`),
  ];
  return { schemaVersion: 1, revision: 5, applications: Object.fromEntries(ids.map((id) => [id, 'enabled'])), products: ['keycap', 'charm'], templates: {} };
}

// The launcher in a new page with `policy` stored (none when null); nothing
// leaves the machine, so the policy download fails at once.
export async function openLauncher({ browser, base }, policy) {
  const page = await browser.newPage();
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
  await page.locator('.app-count').waitFor();
  return { page, context, errors };
}

// A sheet of labels drawn by the page: red rectangles ([x, y, width,
// height]) on a transparent 300 × 200 picture, as a PNG file to choose.
export async function labelSheet(page, name, rectangles) {
  const png = await page.evaluate((boxes) => {
    const canvas = document.createElement('canvas');
    canvas.width = 300;
    canvas.height = 200;
    const context = canvas.getContext('2d');
    context.fillStyle = '#c03030';
    for (const [x, y, width, height] of boxes) context.fillRect(x, y, width, height);
    return canvas.toDataURL('image/png').split(',')[1];
  }, rectangles);
  return { name, mimeType: 'image/png', buffer: Buffer.from(png, 'base64') };
}

// Starts the service on a free port in its own data folder; answers the
// process and its port.
export function startService(dataDir, env = {}) {
  const child = spawn(serviceBin, [], {
    env: { ...process.env, BRELVO_DATA_DIR: dataDir, BRELVO_SERVICE_PORT: '0', ...env },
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

export async function stopService(service) {
  if (!service) return;
  service.child.kill('SIGTERM');
  await new Promise((done) => (service.child.exitCode !== null ? done() : service.child.once('exit', done)));
}

// The system template packs (the template apps' without card pictures),
// written into the data folder for the service to serve; answers their
// folder.
export async function systemPacks(dataDir) {
  const templateDir = join(dataDir, 'templates');
  await writeAllPacks(templateDir, { plyformPreviews: false });
  return templateDir;
}

export const serviceToken = (dataDir) => readFileSync(join(dataDir, 'service', 'service-token'), 'utf8');

// The service, the served dist/ and a browser whose requests to the built-in
// service address reach that service; one page open on the launcher with
// its errors gathered into `errors`. `serviceEnv(dataDir)` prepares the data
// folder and gives the service's extra environment; `fulfil(route, response,
// url)` may answer a request differently than the service did.
export async function startOnlineRoad({
  prefix, errors, serviceEnv = () => ({}), fulfil = (route, response) => route.fulfill({ response }), viewport = { width: 1366, height: 900 }, ...launch
}) {
  const road = { dataDir: mkdtempSync(join(tmpdir(), prefix)) };
  road.close = async () => {
    // A request still on its way to the service when the browser closes
    // would fail its answer after the test: the routing ends first.
    await road.browser?.unrouteAll({ behavior: 'ignoreErrors' });
    await closeChromium(road.chromium);
    await new Promise((done) => (road.server ? road.server.close(done) : done()));
    await stopService(road.service);
    rmSync(road.dataDir, { recursive: true, force: true });
  };
  try {
    road.service = await startService(road.dataDir, await serviceEnv(road.dataDir));
    road.server = await serveDist();
    road.base = addressOf(road.server);
    road.chromium = await launchChromium({ viewport, ...launch });
    road.browser = road.chromium.browser;
    await road.browser.route(`${BUILT_IN}/**`, async (route) => {
      const url = route.request().url().replace(BUILT_IN, `http://127.0.0.1:${road.service.port}`);
      await fulfil(route, await route.fetch({ url }), url);
    });
    mkdirSync(artifacts, { recursive: true });
    road.page = await road.browser.newPage();
    road.page.on('pageerror', (error) => errors.push(error.message));
    await road.page.goto(road.base);
  } catch (failure) {
    await road.close();
    throw failure;
  }
  return road;
}
