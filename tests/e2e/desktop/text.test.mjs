// The text studio in the real desktop window: opened from the launcher, the
// default keychain built by the native text commands, a Vietnamese name
// typed and rebuilt, STL and 3MF exported through scripted save dialogs
// (admesh; lib3mf through brelvo-check-3mf), then the desk text and the
// curved logo. Screenshots land in build/artifacts/text-*.png so a person
// can judge the shapes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { binary, openDesktop } from './harness.mjs';
import { readSlicerProject, summary } from '../../support/slicer_project.mjs';

const STUDIO = '[data-studio="text"]';
const CHECK_3MF = process.env.BRELVO_CHECK_3MF ?? resolve(dirname(binary), '../../tools/brelvo-check-3mf');
const NAME = 'Nguyễn Thị Ánh';
// The catalogue's own sample texts, so the screenshots show each product as it starts.
const CATALOG = JSON.parse(readFileSync(resolve(import.meta.dirname, '../../../src/native_text/text_catalog.json'), 'utf8'));

describe('text studio in the desktop window', () => {
  let desktop;
  let session;

  before(async () => {
    desktop = await openDesktop({ name: 'desktop-text' });
    session = desktop.session;
  });
  after(async () => {
    if (desktop) await desktop.close();
  });

  const lastError = () =>
    session.execute(
      `const rows = [...document.querySelectorAll('${STUDIO} .build-console-row.level-error')].map((e) => e.textContent);
       return rows.pop() ?? '';`,
    );
  // Waits until the model of the current revision is on screen.
  const waitBuilt = async (what) => {
    try {
      await session.waitFor(
        `const s = document.querySelector('${STUDIO}');
         return Number(s.getAttribute('data-part-count')) > 0
           && s.getAttribute('data-built-revision') === s.getAttribute('data-revision');`,
        { timeout: 120_000 },
      );
    } catch (failure) {
      throw new Error(`${what} was not built: ${await lastError()} (${failure.message})`);
    }
    // The viewer frames the new parts on its next frames.
    await session.framesDrawn();
  };
  const setControl = (selector, value) =>
    session.execute(
      `const [selector, value] = arguments;
       const element = document.querySelector(selector);
       const prototype = Object.getPrototypeOf(element);
       Object.getOwnPropertyDescriptor(prototype, 'value').set.call(element, value);
       element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));`,
      [selector, value],
    );
  const showGroup = (section, group) =>
    session.execute(
      `const [section, group] = arguments;
       const tab = [...document.querySelectorAll('${STUDIO} [role="tab"]')].find((t) => t.textContent.trim() === section);
       tab?.click();
       for (const d of document.querySelectorAll('${STUDIO} details.section-group')) if (d.querySelector('summary').textContent.trim() === group) d.open = true;`,
      [section, group],
    );
  // The print-device dialog that a 3MF save may open is answered with "Tải file".
  const answerDeviceDialog = () =>
    session.execute(
      `const d = [...document.querySelectorAll('[role="dialog"]')].find((e) => e.querySelector('h2')?.textContent === 'Xuất file để in');
       const b = d && [...d.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Tải file');
       if (b && !b.disabled) { b.click(); return true; }
       return false;`,
    );
  const exportThrough = async (testId, file) => {
    const button = `document.querySelector('${STUDIO} [data-testid="${testId}"]')`;
    await session.waitFor(`return ${button} !== null && !${button}.disabled;`, { timeout: 60_000 });
    await session.execute(`${button}.click();`);
    // Saves land by rename: a file that exists is whole.
    for (let i = 0; i < 600 && !existsSync(file); i++) {
      await sleep(100);
      await answerDeviceDialog();
    }
    assert.ok(existsSync(file), `${file} is saved (${await lastError()})`);
  };

  test('the default keychain, a typed Vietnamese name, STL and 3MF exports', async () => {
    await session.waitFor(`return document.querySelector('.app-tile[data-app="production"]') !== null;`);
    await session.execute(`document.querySelector('.app-tile[data-app="production"]').click();`);
    await session.waitFor(`return document.querySelector('${STUDIO} [data-testid="text-main"]') !== null;`);
    await showGroup('Chữ', 'Chữ trên móc khóa');
    await waitBuilt('the default keychain');
    await desktop.screenshot('text-keychain-default.png');

    const before = Number(await session.execute(`return document.querySelector('${STUDIO}').getAttribute('data-revision');`));
    await setControl(`${STUDIO} [data-testid="text-main"]`, NAME);
    await session.waitFor(`return Number(document.querySelector('${STUDIO}').getAttribute('data-revision')) > ${before};`);
    await waitBuilt('the typed name');
    await desktop.screenshot('text-keychain-name.png');

    const stl = join(desktop.scratch, 'ten.stl');
    const threeMf = join(desktop.scratch, 'ten.3mf');
    writeFileSync(desktop.env.BRELVO_DIALOG_SCRIPT, `save ${stl}\nsave ${threeMf}\n`);
    await exportThrough('text-export-stl', stl);
    const report = execFileSync('admesh', [stl], { encoding: 'utf8' });
    const facets = Number(/Number of facets\s*:\s*(\d+)/.exec(report)?.[1] ?? 0);
    assert.ok(facets > 100, report);
    assert.equal(readFileSync(stl).length, 84 + 50 * facets);
    assert.match(report, /Backwards edges\s*:\s*0\b/, report);

    await exportThrough('text-export-3mf', threeMf);
    const model = JSON.parse(execFileSync(CHECK_3MF, [threeMf], { encoding: 'utf8' }));
    // Every part a mesh of its own, each part's colour among the package's.
    assert.ok(model.meshes.length >= 2, JSON.stringify(model.meshes));
    assert.ok(model.colours.length >= 2, JSON.stringify(model.colours));
    for (const mesh of model.meshes) {
      assert.ok(mesh.triangles > 0, mesh.name);
      assert.ok(mesh.manifold, `${mesh.name} is closed and consistently oriented`);
    }
    // Bambu Studio loads the keychain as one object of those parts, its two
    // colours on two filaments.
    const project = readSlicerProject(readFileSync(threeMf));
    assert.deepEqual(project.settingsFaults, [], 'the settings load as the presets they name');
    assert.equal(project.objects.length, 1, JSON.stringify(summary(project).objects));
    assert.deepEqual(project.objects[0].parts.map((part) => part.triangles), model.meshes.map((mesh) => mesh.triangles));
    assert.ok(new Set(project.objects[0].parts.map((part) => part.extruder)).size >= 2, JSON.stringify(summary(project).objects));
    await desktop.screenshot('text-keychain-exported.png');
    const text = await session.execute(`return document.querySelector('${STUDIO}').textContent;`);
    assert.doesNotMatch(text, /TypeError|undefined/);
  });

  test('the desk text and the curved logo', async () => {
    await showGroup('Sản phẩm', 'Loại sản phẩm chữ');
    await setControl(`${STUDIO} [data-testid="text-product"]`, 'de-ban');
    await showGroup('Chữ', 'Chữ trên móc khóa');
    await setControl(`${STUDIO} [data-testid="text-main"]`, CATALOG.presets['de-ban'].chu);
    await waitBuilt('the desk text');
    await desktop.screenshot('text-desk.png');

    await showGroup('Sản phẩm', 'Loại sản phẩm chữ');
    await setControl(`${STUDIO} [data-testid="text-product"]`, 'logo-cong');
    await showGroup('Chữ', 'Chữ trên móc khóa');
    await setControl(`${STUDIO} [data-testid="text-main"]`, CATALOG.presets['logo-cong'].chu);
    await waitBuilt('the curved logo');
    await desktop.screenshot('text-logo.png');
    assert.equal(await lastError(), '');
  });
});
