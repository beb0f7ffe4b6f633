// The two in-page template roads in the real desktop window, beside the
// real local publisher service on the built-in address 127.0.0.1:4318
// serving the system template packs (BRELVO_TEMPLATE_DIR = build/templates,
// written by tools/template_packs/make-packs.mjs) and the template runtimes
// (BRELVO_TEMPLATE_RUNTIME_DIR = build/template-runtime): the vase app
// builds a template of its pack in the adapter worker (the runtime's files
// downloaded and digest checked, the model program in its own worker,
// manifold's WebAssembly) and the SCAD name plate builds through OpenSCAD
// in the SCAD editor, all under the page's content security policy; each
// STL goes through the native save dialog (scripted) and is checked with
// admesh. Screenshots: build/artifacts/desktop-plyform.png and
// desktop-scad.png. Needs a Secret Service for the stored token
// (scripts/test.d/desktop_e2e.sh runs it under a private keyring).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { besideServiceSkip, openBesideTemplates, templateDir, templateRuntimeDir } from './harness.mjs';
import { until } from './webdriver.mjs';

const APP = '[data-studio="plyform:vase"]';
const EDITOR = `${APP} [data-testid="plyform-editor"]`;
const MAKER = '[data-studio="maker"]';
const GALLERY = '[data-testid="template-gallery"]';
const SCAD = '[data-testid="scad-editor"]';

const runtimeBuilt =
  existsSync(join(templateRuntimeDir, 'plyform-manifest.json')) && existsSync(join(templateRuntimeDir, 'scad-manifest.json')) && existsSync(join(templateDir, 'v4', 'plyform-vase.json'));
const skip = await besideServiceSkip(!runtimeBuilt && 'no template runtime in build/template-runtime or no packs in build/templates');

// The mesh of a binary STL is closed and consistently oriented as admesh
// reads it; gives the number of its facets.
function checkStl(file) {
  const report = execFileSync('admesh', [file], { encoding: 'utf8' });
  const facets = Number(/Number of facets\s*:\s*(\d+)/.exec(report)?.[1] ?? 0);
  assert.ok(facets > 100, report);
  assert.equal(statSync(file).size, 84 + 50 * facets, 'a binary STL of whole facets');
  for (const line of ['Edges fixed', 'Backwards edges', 'Degenerate facets', 'Facets removed', 'Facets added']) {
    assert.match(report, new RegExp(`${line}\\s*:\\s*0\\b`), report);
  }
  return facets;
}

describe('template roads in the desktop window beside the local service', { skip }, () => {
  let opened;
  let desktop;
  let session;

  before(async () => {
    opened = await openBesideTemplates('templates');
    desktop = opened.desktop;
    session = desktop.session;
    // Every policy refusal of the page, for the assertions below.
    await session.execute(
      `window.__violations = [];
       document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));`,
    );
    await session.waitFor(`return document.querySelector('.connection-pill.connected') !== null;`, { timeout: 15_000 });
  });

  after(async () => {
    if (opened) await opened.close();
  });

  const violations = () => session.execute(`return window.__violations;`);
  const click = (selector) => session.execute(`document.querySelector(arguments[0]).click();`, [selector]);
  const chooseTemplate = async (name) => {
    const button = `document.querySelector('${GALLERY} button[aria-label="Dùng mẫu ${name}"]')`;
    try {
      await session.waitFor(`return ${button} !== null && !${button}.disabled;`, { timeout: 15_000 });
    } catch (failure) {
      throw new Error(`no template ${name} in the gallery: ${await textOf(GALLERY)} ${JSON.stringify(await violations())} (${failure.message})`);
    }
    await session.execute(`${button}.click();`);
    await session.waitFor(`return document.querySelector('${GALLERY}') === null;`, { timeout: 10_000 });
  };
  const textOf = (selector) => session.execute(`return document.querySelector(arguments[0])?.textContent ?? '';`, [selector]);
  // Clicks an enabled export button and waits for the scripted save dialog's file.
  const exportTo = async (button, file, errorSelector) => {
    writeFileSync(desktop.env.BRELVO_DIALOG_SCRIPT, `save ${file}\n`);
    await session.waitFor(`const b = document.querySelector(${JSON.stringify(button)}); return b !== null && !b.disabled;`, { timeout: 10_000 });
    await click(button);
    // Saves land by rename: a file that exists is whole.
    await until(() => existsSync(file), { what: file }).catch(() => {});
    assert.ok(existsSync(file), `${file} is saved (${await textOf(errorSelector)})`);
  };

  test('the vase app builds a template of its pack in the adapter worker and saves its STL', async () => {
    await session.waitFor(`return document.querySelector('.app-tile[data-app="plyform:vase"]') !== null;`, { timeout: 15_000 });
    await click('.app-tile[data-app="plyform:vase"]');
    await session.waitFor(`return document.querySelector('${APP} [data-testid="template-gallery-open"]') !== null;`);
    await click(`${APP} [data-testid="template-gallery-open"]`);
    await session.waitFor(`return document.querySelector('${GALLERY} h2')?.textContent === 'Kho mẫu · Bình hoa';`, { timeout: 15_000 });
    await chooseTemplate('Bình hoa cổ điển');
    try {
      await session.waitFor(`return document.querySelector('${EDITOR}')?.getAttribute('data-built') === 'true';`, { timeout: 120_000 });
    } catch (failure) {
      throw new Error(`the vase was not built: ${await textOf(`${EDITOR} [data-testid="plyform-error"]`)} ${JSON.stringify(await violations())} (${failure.message})`);
    }
    assert.match(await textOf(`${EDITOR} [data-testid="plyform-size"]`), /Khung bao \(X × Y × Z\): [\d.]+ × [\d.]+ × 120\.0 mm/);
    // The viewer frames the new parts on its next frames.
    await session.framesDrawn();
    await desktop.screenshot('desktop-plyform.png');

    const stl = join(desktop.scratch, 'binh-hoa.stl');
    await exportTo(`${EDITOR} [data-testid="plyform-export-stl"]`, stl, `${EDITOR} [data-testid="plyform-error"]`);
    checkStl(stl);
    const shown = readFileSync(desktop.env.BRELVO_DIALOG_LOG, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
    assert.equal(shown.at(-1).defaultName, 'Bình hoa cổ điển.stl', 'the dialog offers the design name');
    assert.deepEqual(await violations(), []);
  });

  test('the SCAD name plate builds through OpenSCAD in the SCAD editor and saves its STL', async () => {
    await session.execute(`[...document.querySelectorAll('.header-actions button')].find((b) => b.textContent.includes('Trang chủ')).click();`);
    await session.waitFor(`return document.querySelector('.app-tile[data-app="maker"]') !== null;`);
    await click('.app-tile[data-app="maker"]');
    await session.waitFor(`return document.querySelector('${MAKER} [data-testid="template-gallery-open"]') !== null;`);
    await click(`${MAKER} [data-testid="template-gallery-open"]`);
    await chooseTemplate('Bảng tên hai màu (SCAD)');
    await session.waitFor(`return document.querySelector('${SCAD} h2')?.textContent === 'Bảng tên hai màu (SCAD)';`);
    try {
      await session.waitFor(`const b = document.querySelector('${SCAD} [data-testid="scad-export-stl"]'); return b !== null && !b.disabled;`, { timeout: 120_000 });
    } catch (failure) {
      throw new Error(`the name plate was not built: ${await textOf(`${SCAD} [data-testid="scad-error"]`)} ${JSON.stringify(await violations())} (${failure.message})`);
    }
    // One part per colour key, in the template's colours.
    assert.equal(await session.execute(`return document.querySelector('${SCAD}').getAttribute('data-part-colours');`), '#ffffff #2f6fb0');
    await session.framesDrawn();
    await desktop.screenshot('desktop-scad.png');

    const stl = join(desktop.scratch, 'bang-ten.stl');
    await exportTo(`${SCAD} [data-testid="scad-export-stl"]`, stl, `${SCAD} [data-testid="scad-error"]`);
    checkStl(stl);
    assert.deepEqual(await violations(), []);
  });
});
