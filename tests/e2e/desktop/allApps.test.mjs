// Every app of the launcher opened in one real desktop window beside the
// local publisher service (the system template packs and the template
// runtime, as in templates.test.mjs): the maker with the first template of
// its "Kho mẫu" in its 3-D tab, each template app with the first template
// of its own, the other apps as they open. Every studio stays mounted with
// its 3-D view, more views than the web view keeps WebGL contexts for
// (sixteen); then the maker, text, keycap/charm and timetable studios are
// shown again and each one's view is drawn: the window's screenshot shows
// the model's colours in the view. Screenshots:
// build/artifacts/desktop-all-apps-*.png. Needs a Secret Service for the
// stored token (scripts/test.d/desktop_e2e.sh runs it under a private
// keyring).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { ENTRY, besideServiceSkip, openBesideTemplates, templateDir, templateRuntimeDir } from './harness.mjs';
import { colouredPixelsScript } from '../../support/screen_pixels.mjs';

const TEMPLATE_KINDS = ['vase', 'keychain', 'lamp', 'qr', 'clicker', 'gift', 'frame', 'utility', 'litho', 'neon', 'poster', 'baby',
  'pframe', 'dough', 'board', 'flexi', 'puff', 'sleeve', 'pen', 'puffy', 'keepsake'];
const APPS = ['maker', 'production', 'manufacturing', 'quote', 'labels', 'u1', 'projects', 'library', 'settings',
  ...TEMPLATE_KINDS.map((kind) => `plyform:${kind}`)];
// Every app and the timetable shown, keycap, charm and timetable allowed,
// above any revision the service serves.
const POLICY = {
  schemaVersion: 1,
  revision: 1_000_000,
  applications: Object.fromEntries([...APPS, 'timetable'].map((id) => [id, 'enabled'])),
  products: ['keycap', 'charm', 'timetable'],
  templates: {},
};
const GALLERY = '[data-testid="template-gallery"]';
const FIRST_TEMPLATE = `${GALLERY} .template-card .template-open`;
// The studio element of each main studio, by the section that shows it.
const MAIN_STUDIOS = { maker: 'maker', production: 'text', manufacturing: 'manufacturing', timetable: 'timetable' };

const runtimeBuilt = existsSync(join(templateRuntimeDir, 'plyform-manifest.json')) && existsSync(join(templateDir, 'v4', 'plyform-vase.json'));
const skip = await besideServiceSkip(!runtimeBuilt && 'no template runtime in build/template-runtime or no packs in build/templates');

describe('every app opened in the desktop window', { skip }, () => {
  let opened;
  let desktop;
  let session;

  before(async () => {
    opened = await openBesideTemplates('all-apps');
    desktop = opened.desktop;
    session = desktop.session;
  });

  after(async () => {
    if (opened) await opened.close();
  });

  const click = (selector) => session.execute(`document.querySelector(arguments[0]).click();`, [selector]);
  const home = () => session.execute(`[...document.querySelectorAll('.header-actions button')].find((b) => b.textContent.includes('Trang chủ')).click();`);
  const open = async (app) => {
    await home();
    await session.waitFor(`return document.querySelector('.app-tile[data-app="${app}"]') !== null;`);
    await click(`.app-tile[data-app="${app}"]`);
  };
  const showTimetable = async () => {
    await open('manufacturing');
    await click('[data-studio="manufacturing"] [data-product="timetable"]');
    await session.waitFor(`return document.querySelector('[data-studio="timetable"]')?.getAttribute('data-active') === 'true';`);
  };
  // Opens the app's "Kho mẫu" and uses its first template.
  const firstTemplate = async (studio) => {
    await click(`${studio} [data-testid="template-gallery-open"]`);
    await session.waitFor(`const b = document.querySelector('${FIRST_TEMPLATE}'); return b !== null && !b.disabled;`, { timeout: 20_000 });
    await click(FIRST_TEMPLATE);
    await session.waitFor(`return document.querySelector('${GALLERY}') === null;`, { timeout: 20_000 });
  };
  const built = (studio) =>
    session.waitFor(
      `const s = document.querySelector('${studio}');
       return Number(s.getAttribute('data-part-count')) > 0 && s.getAttribute('data-built-revision') === s.getAttribute('data-revision');`,
      { timeout: 120_000 },
    );
  // The share of the view's pixels that show a colour, in the window's
  // screenshot, once the frames after the view came on screen are drawn.
  const viewPixels = async (studio) => {
    const stage = `${studio} .model-viewer-stage`;
    const box = await session.execute(
      `const stage = document.querySelector(arguments[0]);
       stage.scrollIntoView({ block: 'center' });
       const r = stage.getBoundingClientRect();
       return { x: r.left, y: r.top, width: r.width, height: r.height };`,
      [stage],
    );
    await session.framesDrawn();
    const png = (await session.screenshot()).toString('base64');
    return session.executeAsync(colouredPixelsScript, [png, box]);
  };

  test('all thirty apps, then each main studio shows its model in its 3-D view', async () => {
    await session.waitFor(`return document.querySelector('.connection-pill.connected') !== null;`, { timeout: 15_000 });
    await session.execute(`localStorage.setItem('brelvo-experience-policy-v1', arguments[0]);`, [JSON.stringify(POLICY)]);
    await session.navigate(ENTRY);
    await session.waitFor(`return document.querySelectorAll('.app-tile').length === ${APPS.length};`, { timeout: 20_000 });
    const tiles = await session.execute(`return [...document.querySelectorAll('.app-tile')].map((tile) => tile.dataset.app);`);
    assert.deepEqual([...tiles].sort(), [...APPS].sort());

    for (const app of tiles) {
      await open(app);
      const studio = `[data-studio="${app}"]`;
      if (app === 'maker') {
        await firstTemplate(studio);
        await session.execute(`[...document.querySelectorAll('${studio} [role="tab"]')].find((t) => t.textContent === '3D · Mô hình').click();`);
        await built(studio);
      } else if (app.startsWith('plyform:')) {
        await firstTemplate(studio);
        await session.waitFor(`return document.querySelector('${studio} [data-testid="plyform-editor"]')?.getAttribute('data-built') === 'true';`, { timeout: 120_000 });
      }
    }
    const views = await session.execute(`return document.querySelectorAll('.model-viewer').length;`);
    assert.ok(views > 16, `${views} views are mounted`);

    for (const [section, name] of Object.entries(MAIN_STUDIOS)) {
      const studio = `[data-studio="${name}"]`;
      if (section === 'timetable') await showTimetable();
      else await open(section);
      await built(studio);
      const { coloured, total } = await viewPixels(studio);
      await desktop.screenshot(`desktop-all-apps-${name}.png`);
      assert.ok(coloured > total / 400, `the ${name} view shows its model: ${coloured} of ${total} pixels coloured`);
    }
  });
});
