// End-to-end tests of the desktop window: the real brelvo binary under Xvfb,
// driven by WebKitWebDriver. Run by scripts/test.d/desktop_e2e.sh, which
// starts the display and sets BRELVO_BIN; a screenshot and the figures of
// the command round trips land in build/artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ENTRY, artifacts, binary, openDesktop, root } from './harness.mjs';
import { freePort, until } from './webdriver.mjs';

const GATE = 'Cửa sổ ngoài không được truy cập dữ liệu thiết kế.';
const FRAME_PORT = 4318; // the one http origin the page's policy admits for frames

function scriptHashes(folder) {
  const hashes = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith('.js')) {
        hashes.push(`'sha256-${createHash('sha256').update(readFileSync(path)).digest('base64')}'`);
      }
    }
  };
  walk(folder);
  return hashes;
}

function frameServer() {
  const page = `<!doctype html><script>
    parent.postMessage({ kind: 'loaded' }, '*');
    fetch('ipc://localhost/local_timetable_available', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}',
    }).then((r) => r.text().then((t) => parent.postMessage({ kind: 'answered', status: r.status, text: t }, '*')))
      .catch((e) => parent.postMessage({ kind: 'failed', error: String(e) }, '*'));
  </script>`;
  const server = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(page);
  });
  return new Promise((resolveServer, reject) => {
    server.once('error', reject);
    server.listen(FRAME_PORT, '127.0.0.1', () => resolveServer(server));
  });
}

function summary(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
  return { samples: sorted.length, mean: +mean.toFixed(3), median: +at(0.5).toFixed(3), p95: +at(0.95).toFixed(3) };
}

describe('desktop window', () => {
  let desktop;
  let session;
  let outside; // an https origin on loopback where nothing listens

  before(async () => {
    outside = `https://127.0.0.1:${await freePort()}`;
    desktop = await openDesktop();
    session = desktop.session;
  });

  after(async () => {
    if (desktop) await desktop.close();
  });

  const call = (name, args) => desktop.call(name, args);

  test('the embedded page renders in a secure context with the desktop flag', async () => {
    await session.waitFor(`return document.getElementById('root')?.childElementCount > 0;`);
    assert.equal(await session.title(), 'Brelvo');
    assert.equal(await session.execute('return document.documentElement.lang;'), 'vi');
    assert.equal(await session.execute('return window.__BRELVO_DESKTOP__ === true && window.isSecureContext;'), true);
    await session.framesDrawn(); // the first frames settle before the picture
    await desktop.screenshot('desktop-main.png');
  });

  // The settings page's update panel asks the shell for the program
  // version on its own through the page's command bridge.
  test('the page shows the answers of its own command calls', async () => {
    const version = `document.querySelector('[data-testid="program-version"]')?.textContent ?? ''`;
    await session.waitFor(`return /0\\.1\\.4/.test(${version});`);
    assert.match(await session.execute(`return ${version};`), /^Phiên bản hiện tại: 0\.1\.4/);
  });

  test('the window opens at 1366 by 850 and cannot be made smaller than 800 by 600', async () => {
    const rect = await session.command('GET', '/window/rect');
    assert.equal(rect.width, 1366);
    assert.equal(rect.height, 850);
    const shrunk = await session.command('POST', '/window/rect', { width: 500, height: 400 });
    assert.ok(shrunk.width >= 800 && shrunk.height >= 600, JSON.stringify(shrunk));
    await session.command('POST', '/window/rect', { width: 1366, height: 850 });
  });

  test('commands called from the page reach the dispatcher and answer', async () => {
    assert.deepEqual(await call('local_timetable_available'), { status: 200, type: 'application/json', text: 'true' });
    assert.equal((await call('cancel_local_maker', { jobId: 'x' })).text, 'null');
    const unknown = await call('Load_design', {});
    assert.equal(unknown.status, 400);
    assert.equal(JSON.parse(unknown.text), 'Command Load_design not found');
    const missing = await call('cancel_local_maker', {});
    assert.match(JSON.parse(missing.text), /^invalid args `jobId` for command `cancel_local_maker`/);
    assert.equal(JSON.parse((await call('plugin:app|version')).text), '0.1.4');
    const retitle = await call('plugin:window|set_title', { value: 'x' });
    assert.equal(retitle.status, 403);
    assert.equal(JSON.parse(retitle.text), 'Command plugin:window|set_title not allowed by ACL');
  });

  test('the served entry page carries the policy with every script hash', async () => {
    const policy = await session.executeAsync(`
      const done = arguments[0];
      fetch('brelvo://localhost/index.html').then((r) => done(r.headers.get('Content-Security-Policy')))
        .catch((e) => done('failed: ' + e));`);
    const hashes = scriptHashes(join(root, 'dist'));
    assert.ok(hashes.length >= 1);
    // The entry page's own script comes first, then the pieces loaded later.
    const entry = /<script[^>]*\ssrc="\.?\/?([^"]+\.js)"/.exec(readFileSync(join(root, 'dist/index.html'), 'utf8'))[1];
    const entryHash = `'sha256-${createHash('sha256').update(readFileSync(join(root, 'dist', entry))).digest('base64')}'`;
    assert.ok(policy.startsWith(`default-src 'self'; script-src 'self' 'wasm-unsafe-eval' ${entryHash}`), policy);
    for (const hash of hashes) assert.ok(policy.includes(hash), `${hash} missing from ${policy}`);
    assert.match(policy, /connect-src brelvo:\/\/localhost http:\/\/127\.0\.0\.1:4318 https: ipc: http:\/\/ipc\.localhost;/);
  });

  test('the page reads its own files, and a fetch to an outside http address is refused', async () => {
    const own = await session.executeAsync(`
      const done = arguments[0];
      fetch('./brand/brelvo-logo.svg').then(async (r) => done({ status: r.status, type: r.headers.get('Content-Type'), start: (await r.text()).slice(0, 4) }))
        .catch((e) => done({ error: String(e) }));`);
    assert.deepEqual(own, { status: 200, type: 'image/svg+xml', start: '<svg' });

    const outside = await session.executeAsync(`
      const done = arguments[0];
      let violation = null;
      let error = null;
      const settle = () => { if (violation !== null && error !== null) done({ error, violation }); };
      document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective + ' ' + e.blockedURI; settle(); }, { once: true });
      fetch('http://brelvo-e2e.invalid/probe').then(() => done({ fetched: true }))
        .catch((e) => { error = String(e); settle(); });
      setTimeout(() => done({ error, violation, timeout: true }), 15000);`);
    assert.equal(outside.fetched, undefined);
    assert.match(outside.violation ?? '', /^connect-src http:\/\/brelvo-e2e\.invalid/);
  });

  test("the template apps' adapter worker runs a model program from an object address under the page's policy", async () => {
    const fixture = (name) => readFileSync(join(root, 'web/src/plyform/fixtures', name), 'utf8');
    const worker = readdirSync(join(root, 'dist/assets')).find((name) => /^plyform-adapter-worker-.*\.js$/.test(name));
    assert.ok(worker, 'the adapter worker is built');
    const answer = await session.executeAsync(`
      const done = arguments[0];
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
      const adapter = new Worker('./assets/${worker}', { type: 'module', name: 'plyform-adapter-worker' });
      const seen = [];
      adapter.onerror = (e) => done({ error: e.message || 'worker error', violations });
      adapter.onmessage = (e) => {
        seen.push(Object.keys(e.data).join(','));
        if (e.data.ready) {
          adapter.postMessage({ type: 'build', requestId: 'r1', params: { width: 10, text: 'A' }, values: { text: 'A', base_color: '#ffffff', accent_color: '#ff0000' }, font: new Uint8Array(4), colorMap: {} });
        } else {
          adapter.terminate();
          done({ seen, parts: e.data.result ? e.data.result.printParts.map((p) => p.name + ' ' + p.color) : null, fatal: e.data.fatal, error: e.data.error, violations });
        }
      };
      adapter.postMessage({ type: 'init', source: ${JSON.stringify(fixture('model-program.js'))}, dependency: ${JSON.stringify(fixture('dependency.js'))}, wasm: new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]) });
      setTimeout(() => done({ seen, timeout: true, violations }), 15000);`);
    assert.deepEqual(answer.parts, ['base_color:Đế #ffffff', 'accent_color:Chữ #ff0000'], JSON.stringify(answer));
    assert.deepEqual(answer.violations, []);
  });

  test('a frame of another origin inside the main view cannot call commands', async () => {
    const server = await frameServer();
    try {
      const messages = await session.executeAsync(`
        const done = arguments[0];
        const seen = [];
        window.addEventListener('message', (e) => {
          seen.push(e.data);
          if (e.data.kind !== 'loaded') done(seen);
        });
        const frame = document.createElement('iframe');
        frame.src = 'http://127.0.0.1:${FRAME_PORT}/frame.html';
        document.body.appendChild(frame);
        setTimeout(() => done(seen), 15000);`);
      assert.deepEqual(messages[0], { kind: 'loaded' });
      assert.equal(messages[1]?.kind, 'failed', JSON.stringify(messages));
      const log = session.log();
      assert.match(log, /ipc: refused `local_timetable_available` from http:\/\/127\.0\.0\.1:4318 in main/);
      await session.execute(`document.querySelector('iframe').remove();`);
    } finally {
      server.close();
    }
  });

  test('sign-in pop-ups open only for sign-in addresses and get no commands', async () => {
    const handles = (await session.windowHandles()).length;
    const refused = await session.execute(`return window.open('${outside}/not-sign-in') === null;`);
    assert.equal(refused, true);
    assert.equal((await session.windowHandles()).length, handles);
    // Another https address gets no window of the app; the browser shows it.
    await until(() => desktop.openedAddresses().length > 0, { what: 'an address sent to the browser' });
    assert.deepEqual(desktop.openedAddresses(), [`${outside}/not-sign-in`]);
    for (const address of ['http://127.0.0.1:9/plain-http', 'file:///etc/hostname']) {
      assert.equal(await session.execute(`return window.open('${address}') === null;`), true);
    }

    const answer = await session.executeAsync(`
      const done = arguments[0];
      const popup = window.open('about:blank', '_blank', 'width=500,height=400');
      if (!popup) return done({ opened: false });
      popup.fetch('ipc://localhost/local_timetable_available', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}',
      }).then(async (r) => { const text = await r.text(); popup.close(); done({ opened: true, status: r.status, text }); })
        .catch((e) => { popup.close(); done({ opened: true, error: String(e) }); });`);
    assert.equal(answer.opened, true);
    await until(async () => (await session.windowHandles()).length === handles, { what: 'the pop-up to close' }).catch(() => {});
    assert.equal((await session.windowHandles()).length, handles, 'the pop-up closed');
    assert.equal(answer.status, 403, JSON.stringify(answer));
    assert.equal(JSON.parse(answer.text), GATE);
    assert.match(session.log(), /ipc: refused `local_timetable_available` from brelvo:\/\/localhost in puter-auth-[0-9a-f-]{36} at (about:blank)?:/);
  });

  test('a sign-in pop-up gets the requested size and stays on sign-in addresses', async () => {
    const before = await session.windowHandles();
    await session.execute(`window.signInPopup = window.open('about:blank', 'signin', 'width=520,height=410,left=40,top=30');`);
    const after = await session.windowHandles();
    assert.equal(after.length, before.length + 1);
    const popupHandle = after.find((handle) => !before.includes(handle));
    await session.command('POST', '/window', { handle: popupHandle });
    const rect = await session.command('GET', '/window/rect');
    await session.command('POST', '/window', { handle: before[0] });
    assert.deepEqual([rect.width, rect.height], [520, 410], JSON.stringify(rect));

    const openedBefore = desktop.openedAddresses();
    const since = session.log().length;
    await session.execute(`window.signInPopup.location.href = '${outside}/elsewhere';`);
    await session.waitForLog(/sign-in window: a navigation outside the sign-in addresses is stopped/, { since });
    assert.equal(await session.execute(`return window.signInPopup.location.href;`), 'about:blank');
    assert.deepEqual(desktop.openedAddresses(), openedBefore);
    await session.execute(`window.signInPopup.close();`);
    await session.waitFor(`return window.signInPopup.closed;`);
  });

  test('the main view stays in the app: an outside https address opens in the system browser', async () => {
    await session.execute(`location.href = '${outside}/outside?from=script';`);
    await session.execute(`
      const link = document.createElement('a');
      link.id = 'outside-link';
      link.href = '${outside}/outside?from=link';
      link.textContent = 'outside';
      document.body.appendChild(link);`);
    await session.click(await session.find('#outside-link'));
    const outsideLines = () => desktop.openedAddresses().filter((line) => line.includes('/outside'));
    await until(() => outsideLines().length >= 2, { what: 'both addresses sent to the browser' }).catch(() => {});
    assert.deepEqual(outsideLines(), [`${outside}/outside?from=script`, `${outside}/outside?from=link`]);
    // Each address went to the browser after the view refused it.
    assert.equal(await session.url(), ENTRY);
    assert.equal((await call('local_timetable_available')).text, 'true');

    // Anything else that becomes the top frame's document gives way to the entry page.
    await session.execute(`location.href = 'about:blank';`);
    await session.waitFor(`return location.href === '${ENTRY}' && document.getElementById('root')?.childElementCount > 0;`);
    assert.equal((await call('local_timetable_available')).text, 'true');
  });

  test('command round trips measured from the page', async () => {
    // Some 2,000 calls and 60 uploads of 3 MiB: about 15 s on a quiet
    // machine, several times that beside a full test run. The script's
    // time-out only stops a hang.
    await session.setTimeouts({ script: 600_000 });
    const figures = await session.executeAsync(`
      const done = arguments[0];
      // The page's clock is coarse (whole milliseconds): small calls are
      // timed in batches, large ones one by one.
      const batches = async (batchCount, perBatch, once) => {
        const means = [];
        for (let b = 0; b < batchCount; b++) {
          const start = performance.now();
          for (let i = 0; i < perBatch; i++) await once();
          means.push((performance.now() - start) / perBatch);
        }
        return means;
      };
      const json = (name, args) => () => fetch('ipc://localhost/' + name, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
      }).then((r) => r.arrayBuffer());
      const triangles = Math.floor(3 * 1024 * 1024 / 72);
      const body = new Float64Array(triangles * 9).map((_, i) => (i % 9) * 0.5 + (i % 7));
      const bytes = (name) => () => fetch('ipc://localhost/' + name, {
        method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body,
      }).then((r) => r.arrayBuffer());
      (async () => {
        await batches(1, 50, json('local_timetable_available', {}));
        const small = await batches(10, 100, json('local_timetable_available', {}));
        const cancel = await batches(10, 100, json('cancel_local_maker', { jobId: 'x' }));
        const upload = await batches(30, 1, bytes('cancel_local_maker'));
        const stl = await batches(30, 1, bytes('export_local_stl'));
        done({ small, cancel, upload, stl, body_bytes: body.byteLength });
      })().catch((e) => done({ failed: String(e) }));`);
    await session.setTimeouts({ script: 60_000 });
    assert.equal(figures.failed, undefined, figures.failed);
    const report = {
      small_now_command_ms: summary(figures.small),
      cancel_now_command_ms: summary(figures.cancel),
      body_3mib_to_now_command_ms: { bytes: figures.body_bytes, ...summary(figures.upload) },
      body_3mib_to_export_local_stl_ms: { bytes: figures.body_bytes, ...summary(figures.stl) },
    };
    writeFileSync(join(artifacts, 'desktop-ipc-round-trips.json'), JSON.stringify(report, null, 2) + '\n');
    console.log(JSON.stringify(report));
  });
});

describe('start-up', () => {
  test('a file where the data folder belongs stops the start with status 101', () => {
    const folder = mkdtempSync(join(tmpdir(), 'brelvo-start-'));
    try {
      const blocker = join(folder, 'data');
      writeFileSync(blocker, 'not a folder');
      const run = spawnSync(binary, [], {
        env: { ...process.env, NO_AT_BRIDGE: '1', BRELVO_DATA_DIR: join(blocker, 'inner') },
        encoding: 'utf8',
        timeout: 60_000,
      });
      assert.equal(run.status, 101, run.stderr);
      assert.match(run.stderr, /^Không khởi chạy được Brelvo\. /m);
      const alsoFile = spawnSync(binary, [], {
        env: { ...process.env, NO_AT_BRIDGE: '1', BRELVO_DATA_DIR: blocker },
        encoding: 'utf8',
        timeout: 60_000,
      });
      assert.equal(alsoFile.status, 101, alsoFile.stderr);
      assert.match(alsoFile.stderr, /Không khởi chạy được Brelvo\./);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

