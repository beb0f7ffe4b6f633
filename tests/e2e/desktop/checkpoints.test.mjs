// Every studio keeps its design on the computer, in the real desktop
// window: the text, keycap and timetable studios each build their design,
// take an edit and build again, and checkpoint it; the window is closed and
// started again on the same data folder, and each studio shows its design
// restored while the production library lists all three, with the dates
// and order they had: a restored design is not an edit. Screenshots land
// in build/artifacts/checkpoints-*.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ENTRY, artifacts, openDesktop } from './harness.mjs';

const TEXT = '[data-studio="text"]';
const KEYCAP = '[data-studio="manufacturing"]';
const TIMETABLE = '[data-studio="timetable"]';
const SAVED = 'Đã lưu bản phục hồi trên máy';
const RESTORED = 'Đã phục hồi thiết kế trên máy';
const NAME = 'Nguyễn Thị';
const KEYS = 'KVT';
const TITLE = 'Minh Khai';
// A policy that offers the timetable beside the keycaps, stored before the page starts again.
const POLICY = {
  schemaVersion: 1,
  revision: 1_000_000,
  applications: { maker: 'enabled', production: 'enabled', manufacturing: 'enabled', timetable: 'enabled', library: 'enabled', settings: 'enabled' },
  products: ['keycap', 'timetable'],
  templates: {},
};

describe('every studio restores its design after the window is closed', () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'brelvo-checkpoints-'));
  const timings = {};
  let desktop;
  let session;
  const started = Date.now();

  const open = async (name) => {
    desktop = await openDesktop({ name, extraEnv: { BRELVO_DATA_DIR: dataDir } });
    session = desktop.session;
    await session.waitFor(`return document.querySelector('.app-tile[data-app="manufacturing"]') !== null;`);
    await session.execute(`localStorage.setItem('brelvo-experience-policy-v1', arguments[0]);`, [JSON.stringify(POLICY)]);
    await session.navigate(ENTRY);
    await session.waitFor(`return document.querySelector('.app-tile[data-app="library"]') !== null;`);
  };
  const home = () => session.execute(`[...document.querySelectorAll('.header-actions button')].find((b) => b.textContent.includes('Trang chủ')).click();`);
  const tile = async (app) => {
    await home();
    await session.waitFor(`return document.querySelector('.app-tile[data-app="${app}"]') !== null;`);
    await session.execute(`document.querySelector('.app-tile[data-app="${app}"]').click();`);
  };
  const lastError = (studio) =>
    session.execute(`return [...document.querySelectorAll('${studio} .build-console-row.level-error')].map((e) => e.textContent).pop() ?? '';`);
  const built = async (studio, what) => {
    await session
      .waitFor(
        `const s = document.querySelector('${studio}');
         return Number(s.getAttribute('data-part-count')) > 0 && s.getAttribute('data-built-revision') === s.getAttribute('data-revision');`,
        { timeout: 180_000 },
      )
      .catch(async (failure) => {
        throw new Error(`${what} was not built: ${await lastError(studio)} (${failure.message})`);
      });
  };
  const revision = (studio) => session.execute(`return Number(document.querySelector('${studio}').getAttribute('data-revision'));`);
  const type = (selector, value) =>
    session.execute(
      `const [selector, value] = arguments;
       const element = document.querySelector(selector);
       for (let node = element; node; node = node.parentElement) if (node instanceof HTMLDetailsElement) node.open = true;
       Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value').set.call(element, value);
       element.dispatchEvent(new Event('input', { bubbles: true }));`,
      [selector, value],
    );
  // Builds, takes the edit, builds again and waits for the checkpoint.
  const editAndKeep = async (studio, status, selector, value) => {
    await built(studio, 'the first design');
    const before = await revision(studio);
    await type(selector, value);
    await session.waitFor(`return Number(document.querySelector('${studio}').getAttribute('data-revision')) > ${before};`);
    await built(studio, 'the edited design');
    await session.waitFor(`return document.querySelector('[data-testid="${status}"]').textContent.includes('${SAVED}');`, { timeout: 30_000 });
  };
  const valueOf = (selector) => session.execute(`return document.querySelector(arguments[0])?.value ?? null;`, [selector]);
  // The stored design records: file name -> its revision and date.
  const storedDesigns = () =>
    Object.fromEntries(
      readdirSync(join(dataDir, 'designs'))
        .filter((file) => file.endsWith('.json'))
        .map((file) => {
          const record = JSON.parse(readFileSync(join(dataDir, 'designs', file), 'utf8'));
          return [file, { revision: record.revision, updatedAt: record.updatedAt }];
        }),
    );

  before(() => open('desktop-checkpoints'));
  after(async () => {
    timings.totalMs = Date.now() - started;
    writeFileSync(join(artifacts, 'checkpoints-timings.json'), JSON.stringify(timings, null, 2));
    if (desktop) await desktop.close();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test('the text studio builds, takes a name and keeps it', async () => {
    const start = Date.now();
    await tile('production');
    await editAndKeep(TEXT, 'text-status', `${TEXT} [data-testid="text-main"]`, NAME);
    timings.textMs = Date.now() - start;
  });

  test('the keycap studio builds, takes new characters and keeps them', async () => {
    const start = Date.now();
    await tile('manufacturing');
    await editAndKeep(KEYCAP, 'manufacturing-status', `${KEYCAP} textarea`, KEYS);
    timings.keycapMs = Date.now() - start;
  });

  test('the timetable studio builds, takes a title and keeps it', async () => {
    const start = Date.now();
    await session.execute(`document.querySelector('${KEYCAP} [data-product="timetable"]').click();`);
    await session.waitFor(`return document.querySelector('${TIMETABLE}')?.getAttribute('data-active') === 'true';`);
    await session.execute(`[...document.querySelectorAll('${TIMETABLE} [role="tab"]')].find((t) => t.textContent.trim() === 'Tiêu đề')?.click();`);
    await editAndKeep(TIMETABLE, 'timetable-status', `${TIMETABLE} [data-setting="tieuDe.chu"] input`, TITLE);
    timings.timetableMs = Date.now() - start;
    await desktop.screenshot('checkpoints-timetable-kept.png');
  });

  test('after the window is closed and opened again each studio shows its design, and the library lists them', async () => {
    const start = Date.now();
    const kept = storedDesigns();
    assert.equal(Object.keys(kept).length, 3, JSON.stringify(kept));
    await desktop.close();
    desktop = null;
    await open('desktop-checkpoints-reopened');
    // Every studio is on the page from the start and restores at once.
    await session.waitFor(
      `return ['text-status', 'manufacturing-status', 'timetable-status'].every((id) => document.querySelector('[data-testid="' + id + '"]')?.textContent.includes('${RESTORED}'));`,
      { timeout: 30_000 },
    );
    timings.reopenToRestoredMs = Date.now() - start;

    await tile('production');
    assert.equal(await valueOf(`${TEXT} [data-testid="text-main"]`), NAME);
    await desktop.screenshot('checkpoints-text-restored.png');

    await tile('manufacturing');
    assert.equal(await valueOf(`${KEYCAP} textarea`), KEYS);

    await session.execute(`document.querySelector('${KEYCAP} [data-product="timetable"]').click();`);
    await session.waitFor(`return document.querySelector('${TIMETABLE}')?.getAttribute('data-active') === 'true';`);
    assert.equal(await valueOf(`${TIMETABLE} [data-setting="tieuDe.chu"] input`), TITLE);
    await desktop.screenshot('checkpoints-timetable-restored.png');

    await tile('library');
    await session.waitFor(`return document.querySelectorAll('.recovery-list button').length >= 3;`, { timeout: 20_000 });
    const listed = await session.execute(`return [...document.querySelectorAll('.recovery-list button')].map((b) => b.getAttribute('data-design').split(':')[0] + ' ' + b.querySelector('.design-name').textContent);`);
    for (const entry of ['text Móc khóa chữ', 'manufacturing keycap', 'manufacturing timetable']) assert.ok(listed.includes(entry), `${entry} in ${JSON.stringify(listed)}`);
    // Newest first, as they were kept before the window closed.
    const order = await session.execute(`return [...document.querySelectorAll('.recovery-list button')].map((b) => b.getAttribute('data-design'));`);
    const keptOrder = Object.entries(kept)
      .sort(([, a], [, b]) => (a.updatedAt < b.updatedAt ? 1 : -1))
      .map(([file]) => file.replace(/\.json$/, ''));
    assert.deepEqual(order.map((design) => design.replace(':', '-')), keptOrder);
    await desktop.screenshot('checkpoints-library.png');
    timings.reopenedMs = Date.now() - start;

    // An edit after the restore is kept after any checkpoint the restore
    // could have started: only the edited design changes on disk.
    await tile('production');
    const before = await revision(TEXT);
    await type(`${TEXT} [data-testid="text-main"]`, `${NAME} Lan`);
    await session.waitFor(`return Number(document.querySelector('${TEXT}').getAttribute('data-revision')) > ${before};`);
    await session.waitFor(`return document.querySelector('[data-testid="text-status"]').textContent.includes('${SAVED}');`, { timeout: 30_000 });
    const now = storedDesigns();
    const changed = Object.keys(kept).filter((file) => JSON.stringify(now[file]) !== JSON.stringify(kept[file]));
    assert.deepEqual(changed, Object.keys(kept).filter((file) => file.startsWith('text-')));
  });
});
