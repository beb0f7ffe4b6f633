// The U1 converter in the real desktop window: a project opens, then a file
// that is no 3MF project is picked in its place. The tool says why, and the
// project opened before it stays, with "Chuyển đổi và tải 3MF U1", for
// another try. A screenshot lands in build/artifacts/u1-*.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { ENTRY, openDesktop, pickFile, root } from './harness.mjs';

const { strToU8, zipSync } = createRequire(join(root, 'web/package.json'))('fflate');
const TOOL = '.u1-converter';
const POLICY = {
  schemaVersion: 1,
  revision: 1_000_000,
  applications: { maker: 'enabled', production: 'enabled', manufacturing: 'enabled', u1: 'enabled', settings: 'enabled' },
  products: ['keycap'],
  templates: {},
};

const INPUT = `${TOOL} input[type="file"][accept=".3mf"]`;

describe('the U1 converter in the desktop window', () => {
  let desktop;
  let session;
  before(async () => {
    desktop = await openDesktop({ name: 'desktop-u1' });
    session = desktop.session;
    await session.waitFor(`return document.querySelector('.app-tile[data-app="maker"]') !== null;`);
    await session.execute(`localStorage.setItem('brelvo-experience-policy-v1', arguments[0]);`, [JSON.stringify(POLICY)]);
    await session.navigate(ENTRY);
    await session.waitFor(`return document.querySelector('.app-tile[data-app="u1"]') !== null;`);
  });
  after(() => desktop?.close());

  test('a file that fails to open keeps the project opened before it', async () => {
    await session.execute(`document.querySelector('.app-tile[data-app="u1"]').click();`);
    await session.waitFor(`return document.querySelector('${TOOL}')?.offsetParent != null;`);
    const convert = `[...document.querySelectorAll('${TOOL} button')].find((b) => b.textContent.includes('Chuyển đổi và tải 3MF U1'))`;
    const shown = () =>
      session.execute(
        `return { text: document.querySelector('${TOOL}').textContent, alert: document.querySelector('${TOOL} [role="alert"]')?.textContent ?? '', disabled: ${convert}.disabled };`,
      );

    const project = zipSync({
      '3D/3dmodel.model': strToU8('<model/>'),
      'Metadata/project_settings.config': strToU8('{"filament_colour":["#FF0000","#00FF00","#0000FF"]}'),
    });
    await pickFile(session, INPUT, project, 'moc.3mf', 'model/3mf');
    await session.waitFor(`return document.querySelector('${TOOL}').textContent.includes('moc.3mf · 3 filament');`);
    assert.equal((await shown()).disabled, false);

    await pickFile(session, INPUT, strToU8('không phải 3MF'), 'hong.3mf', 'model/3mf');
    await session.waitFor(`return (document.querySelector('${TOOL} [role="alert"]')?.textContent ?? '') !== '';`);
    const after = await shown();
    await desktop.screenshot('u1-after-junk.png');
    assert.ok(after.text.includes('moc.3mf · 3 filament'), after.text);
    assert.equal(after.disabled, false);
  });
});
