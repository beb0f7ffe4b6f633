// The desktop window beside the local publisher service: from the first
// frames of a first start the header shows its logo and the launcher lists
// the default policy's apps until the service's take their place; a fresh
// data folder connects to the service by itself (the window saves the
// service's connection at start and the page loads it), the settings page
// shows the connection, the maker studio checkpoints its design, the
// library lists it, and reopening it restores the studio. Needs the service on the
// built-in address 127.0.0.1:4318 and a Secret Service for the stored
// token (scripts/test.d/desktop_e2e.sh runs it under a private keyring).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { besideServiceSkip, openDesktop, pickFile, root, startService, stopService } from './harness.mjs';
import { until } from './webdriver.mjs';

const PICTURE = join(root, 'tests/maker/icons/Adwaita-512x512-x-office-drawing-template.png');
const STUDIO = '[data-studio="maker"]';
const SERVICE_APPS = 30; // the service's policy shows every app of the registry
const DEFAULT_APPS = 4; // the default policy's, in force until the service's arrives

// Records, at every animation frame in which it changed, what the launcher
// and the header show; answers whether it began before the launcher's
// first frame, or null while the window shows no page of the app yet.
const RECORD_START_FRAMES = `
  if (location.protocol !== 'brelvo:') return null;
  if (!window.__startFrames) {
    const frames = (window.__startFrames = []);
    let last = '';
    const note = () => {
      const launcher = document.querySelector('.launcher');
      if (launcher) {
        const logo = document.querySelector('.brand img');
        const frame = {
          logo: Boolean(logo && logo.complete && logo.naturalWidth > 0),
          count: launcher.querySelector('.app-count')?.textContent ?? null,
          tiles: launcher.querySelectorAll('.app-tile').length,
          pill: document.querySelector('.connection-pill')?.textContent ?? null,
        };
        const key = JSON.stringify(frame);
        if (key !== last) frames.push(frame);
        last = key;
      }
      requestAnimationFrame(note);
    };
    requestAnimationFrame(note);
  }
  return document.querySelector('.launcher') === null;`;

// The values one field of the frames went through, repeats dropped.
function steps(frames, field) {
  return frames.map((frame) => frame[field]).filter((value, i, all) => i === 0 || value !== all[i - 1]);
}

// Whether `seen` is where `expected` ends: the frames before the first one
// the test could watch are missed, never reordered.
function endsWith(seen, expected) {
  return seen.length > 0 && JSON.stringify(expected.slice(expected.length - seen.length)) === JSON.stringify(seen);
}

const skip = await besideServiceSkip();

describe('desktop window beside the local service', { skip }, () => {
  let scratch;
  let service;
  let desktop;
  let session;
  let watchedFromStart;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'brelvo-e2e-service-'));
    const dataDir = join(scratch, 'data');
    service = await startService(dataDir);
    assert.ok(readFileSync(join(dataDir, 'service', 'service-token'), 'utf8').length >= 24);
    // The window's own first load is watched: a reload would find the
    // policy and the connection stored by it.
    desktop = await openDesktop({ name: 'desktop-service', extraEnv: { BRELVO_DATA_DIR: dataDir }, navigate: false });
    session = desktop.session;
    watchedFromStart = await until(() => session.execute(RECORD_START_FRAMES).then((before) => before !== null && { before }), {
      what: 'the entry page answering scripts',
    });
  });

  after(async () => {
    if (desktop) await desktop.close();
    await stopService(service);
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  test('a first start shows the logo from the first frame, the default apps, then the service’s, connected', async (t) => {
    if (!watchedFromStart.before) t.diagnostic('the page drew the launcher before the test could watch it');
    const frames = await until(
      async () => {
        const seen = (await session.execute('return window.__startFrames ?? null;')) ?? [];
        const last = seen.at(-1);
        return last?.tiles === SERVICE_APPS && last.pill === 'Đã kết nối' ? seen : null;
      },
      { timeout: 20_000, what: 'the launcher listing the service’s apps, connected' },
    );
    const seen = JSON.stringify({ watchedFromStart, frames });
    assert.deepEqual(frames.filter((frame) => !frame.logo), [], seen);
    assert.ok(endsWith(steps(frames, 'tiles'), [DEFAULT_APPS, SERVICE_APPS]), seen);
    assert.ok(endsWith(steps(frames, 'pill'), ['Dữ liệu trên máy', 'Đã kết nối']), seen);
    for (const frame of frames) assert.equal(frame.count, `${frame.tiles} ứng dụng`, seen);
    await desktop.screenshot('service-desktop-start.png');
  });

  test('connects by itself and the settings page shows it', async () => {
    await session.waitFor(`return document.querySelector('.connection-pill.connected') !== null;`, { timeout: 15_000 });
    await session.execute(`[...document.querySelectorAll('.header-actions button')].find((b) => b.textContent.includes('Cài đặt')).click();`);
    await session.waitFor(`return document.querySelector('[data-testid="connection-state"]')?.textContent === 'Đã kết nối';`);
    const stored = JSON.parse((await desktop.call('load_service_connection', {})).text);
    assert.equal(stored.url, 'http://127.0.0.1:4318');
    await desktop.screenshot('service-desktop-settings.png');
  });

  test('a checkpointed maker design is listed in the library and reopens the studio', async () => {
    await session.execute(`[...document.querySelectorAll('.header-actions button')].find((b) => b.textContent.includes('Trang chủ')).click();`);
    await session.waitFor(`return document.querySelector('.app-tile[data-app="maker"]') !== null;`);
    await session.execute(`document.querySelector('.app-tile[data-app="maker"]').click();`);
    await session.waitFor(`return document.querySelector('${STUDIO} [data-testid="maker-picture"]') !== null;`);
    await pickFile(session, `${STUDIO} [data-testid="maker-picture"]`, PICTURE, 've-mau.png');
    await session.waitFor(
      `return document.querySelector('${STUDIO} [data-testid="checkpoint-status"]')?.textContent === 'Đã lưu bản phục hồi trên máy';`,
      { timeout: 30_000 },
    );
    const revision = Number(await session.execute(`return document.querySelector('${STUDIO}').getAttribute('data-revision');`));

    await session.execute(`[...document.querySelectorAll('.header-actions button')].find((b) => b.textContent.includes('Trang chủ')).click();`);
    await session.execute(`document.querySelector('.app-tile[data-app="library"]').click();`);
    await session.waitFor(`return document.querySelector('.recovery-list button') !== null;`, { timeout: 10_000 });
    const line = await session.execute(`return document.querySelector('.recovery-list button').textContent;`);
    assert.match(line, /maker · revision \d+/);
    await desktop.screenshot('service-desktop-library.png');

    await session.execute(`window.confirm = () => true; document.querySelector('.recovery-list button').click();`);
    await session.waitFor(
      `return document.querySelector('${STUDIO} [data-testid="checkpoint-status"]')?.textContent === 'Đã mở thiết kế từ thư viện';`,
      { timeout: 10_000 },
    );
    const shown = await session.execute(`return !document.querySelector('${STUDIO}').closest('[hidden]');`);
    assert.equal(shown, true);
    assert.equal(Number(await session.execute(`return document.querySelector('${STUDIO}').getAttribute('data-revision');`)), revision);
  });
});
