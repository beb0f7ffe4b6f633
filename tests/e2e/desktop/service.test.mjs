// The desktop window beside the local publisher service: a fresh data
// folder connects to the service by itself (the window saves the service's
// connection at start and the page loads it), the settings page shows the
// connection, the maker studio checkpoints its design, the library lists
// it, and reopening it restores the studio. Needs the service on the
// built-in address 127.0.0.1:4318 and a Secret Service for the stored
// token (scripts/test.d/desktop_e2e.sh runs it under a private keyring).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { besideServiceSkip, openDesktop, pickFile, root, startService, stopService } from './harness.mjs';

const PICTURE = join(root, 'tests/maker/icons/Adwaita-512x512-x-office-drawing-template.png');
const STUDIO = '[data-studio="maker"]';

const skip = await besideServiceSkip();

describe('desktop window beside the local service', { skip }, () => {
  let scratch;
  let service;
  let desktop;
  let session;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'brelvo-e2e-service-'));
    const dataDir = join(scratch, 'data');
    service = await startService(dataDir);
    assert.ok(readFileSync(join(dataDir, 'service', 'service-token'), 'utf8').length >= 24);
    desktop = await openDesktop({ name: 'desktop-service', extraEnv: { BRELVO_DATA_DIR: dataDir } });
    session = desktop.session;
  });

  after(async () => {
    if (desktop) await desktop.close();
    await stopService(service);
    if (scratch) rmSync(scratch, { recursive: true, force: true });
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
