// The maker studio in the real desktop window: a real PNG picked in the
// picture input, the preview and the 3-D view filled by the native maker
// commands, a field change that rebuilds, an edit painted and undone, and
// STL, 3MF and SVG exports through scripted save dialogs, each file checked
// (admesh; lib3mf through brelvo-check-3mf; the window's own XML parser).
// Then a joined text typed through an input method's composition, a font
// picked in the font picker, one picture part given its own height in the
// part editor, STL and 3MF exports that PrusaSlicer slices, and the window
// closed and opened again on the same data folder: the restored design is
// the saved one; there the MX keycap's assembly test is turned on and off,
// and the switch tray stays in the model and its STL. Screenshots of every step land in
// build/artifacts/maker-*.png; the figures in build/artifacts/maker-timings.json.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { artifacts, binary, clickText as clickTextIn, openDesktop, pickFile, root } from './harness.mjs';
import { INSTALL_TIMELINE, READ_TIMELINE, START_TIMELINE, breakdown, fieldChangeBreakdown, fieldChangePhases } from './pageTimeline.mjs';
import { until } from './webdriver.mjs';
import { readSlicerProject, summary } from '../../support/slicer_project.mjs';

const PICTURE = join(root, 'tests/maker/icons/Adwaita-512x512-x-office-drawing-template.png');
const STUDIO = '[data-studio="maker"]';
// The lib3mf reader built beside the desktop binary (see tools/check_3mf).
const CHECK_3MF = process.env.BRELVO_CHECK_3MF ?? resolve(dirname(binary), '../../tools/brelvo-check-3mf');
// The page's own ZIP reader, to look into the saved 3MF.
const { strFromU8, unzipSync } = createRequire(join(root, 'web/package.json'))('fflate');
const attr = (name) => `return Number(document.querySelector('${STUDIO}').getAttribute('${name}'));`;

describe('maker studio in the desktop window', () => {
  let desktop;
  let session;
  const timings = {};
  // The data folder outlives a window, so that a second one restores from it.
  const home = mkdtempSync(join(tmpdir(), 'brelvo-e2e-maker-'));
  const dataDir = join(home, 'data');

  before(async () => {
    desktop = await openDesktop({ name: 'desktop-maker', extraEnv: { BRELVO_DATA_DIR: dataDir } });
    session = desktop.session;
  });
  after(async () => {
    writeFileSync(join(artifacts, 'maker-timings.json'), JSON.stringify(timings, null, 2));
    if (desktop) await desktop.close();
    rmSync(home, { recursive: true, force: true });
  });

  const clickText = (selector, text) => clickTextIn(session, selector, text);
  // Clicks a field's checkbox and measures, with the page's own clock, the
  // time until the rebuilt model is drawn: the built revision has caught up
  // with the document's and the 3-D view has then drawn (its WebGL draw
  // calls are counted, the way the viewer's browser test counts them) and
  // the frame that shows that draw has done its work: the frame it was
  // drawn in, or for a draw between frames the next one (the timeline notes
  // whether a frame is running). A poll from the driver would add its own
  // round trips to the figure.
  const timedFieldChange = (field) =>
    session.executeAsync(
      `const [studioSelector, field, done] = arguments;
       const studio = document.querySelector(studioSelector);
       const number = (name) => Number(studio.getAttribute(name));
       const before = number('data-built-revision');
       const start = performance.now();
       const caughtUp = () => number('data-built-revision') > before && number('data-built-revision') === number('data-revision');
       const gl = studio.querySelector('.model-viewer-stage canvas').getContext('webgl2');
       const drawArrays = gl.drawArrays;
       let caught = false;
       const ended = (finish) => {
         gl.drawArrays = function (...args) {
           if (caught) {
             gl.drawArrays = drawArrays;
             if (window.__timeline?.inFrame ?? true) setTimeout(finish, 0);
             else requestAnimationFrame(() => setTimeout(finish, 0));
           }
           return drawArrays.apply(gl, args);
         };
       };
       const observer = new MutationObserver(() => {
         if (!caughtUp()) return;
         observer.disconnect();
         caught = true;
       });
       ended(() => done({ ms: Math.round(performance.now() - start), since: start - (window.__timeline?.start ?? start) }));
       observer.observe(studio, { attributes: true, attributeFilter: ['data-built-revision', 'data-revision'] });
       studio.querySelector('[data-maker-field="' + field + '"] input[type="checkbox"]').click();`,
      [STUDIO, field],
    );
  // A few field changes in a row, the first one after the load included:
  // the first, every one and their median.
  const FIELD_CHANGES = 7;
  // Each change's road through the page (see fieldChangeBreakdown) beside it.
  const fieldChanges = async (suffix) => {
    const all = [];
    const roads = [];
    for (let i = 0; i < FIELD_CHANGES; i++) {
      const { ms, since } = await timedFieldChange('ringOn');
      all.push(ms);
      roads.push(fieldChangeBreakdown(await session.execute('return window.__timeline.spans;'), since, ms));
    }
    const sorted = [...all].sort((a, b) => a - b);
    return {
      [`fieldChangeToModel${suffix}Ms`]: all[0],
      [`fieldChangeToModel${suffix}MedianMs`]: sorted[Math.floor(sorted.length / 2)],
      [`fieldChangesToModel${suffix}Ms`]: all,
      [`fieldChangePhases${suffix}`]: fieldChangePhases(roads),
      [`fieldChangeRoads${suffix}`]: roads,
    };
  };
  // When the first model of the picked picture was in the view (ms after the pick).
  const modelAt = (spans) => spans.find((s) => s.start >= 0 && s.name.startsWith('part-count=') && !s.name.endsWith('=0'))?.start;
  const consoleText = () => session.execute(`return document.querySelector('${STUDIO}').textContent;`);
  const lastError = () =>
    session.execute(
      `const rows = [...document.querySelectorAll('${STUDIO} .build-console-row.level-error')].map((e) => e.textContent);
       return rows.pop() ?? '';`,
    );
  // The print-device dialog that a 3MF save opens: the model it starts on,
  // answered with "Tải file" (the stored choice, else the A1 with 0.4 mm).
  const answerDeviceDialog = async () => {
    const dialog = `[...document.querySelectorAll('[role="dialog"]')].find((d) => d.querySelector('h2')?.textContent === 'Xuất file để in')`;
    await session.waitFor(`return ${dialog} !== undefined;`, { timeout: 30_000 });
    const model = await session.execute(
      `const d = ${dialog}; const s = [...d.querySelectorAll('label')].find((l) => l.textContent.startsWith('Mẫu máy')).querySelector('select');
       return s.value;`,
    );
    await desktop.screenshot('maker-7-print-device.png');
    await session.execute(`[...${dialog}.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Tải file').click();`);
    return model;
  };
  // Clicks an export button once it is enabled and waits for the file, or
  // for the button to come back without one (a failure shown to the user).
  const exportThrough = async (testId, file, { device = false } = {}) => {
    const button = `document.querySelector('${STUDIO} [data-testid="${testId}"]')`;
    await session.waitFor(`return ${button} !== null && !${button}.disabled;`, { timeout: 30_000 });
    await session.execute(`${button}.click();`);
    if (device) timings.printDevice = await answerDeviceDialog();
    // Saves land by rename: a file that exists is whole.
    for (let i = 0; i < 600 && !existsSync(file); i++) {
      await sleep(100);
      if (i > 20 && !(await session.execute(`return ${button}.disabled;`))) break;
    }
  };

  test('a picture, its preview, the 3-D view, a rebuild, an edit and exports', async () => {
    await session.waitFor(`return document.querySelector('.app-tile[data-app="maker"]') !== null;`);
    await session.execute(`document.querySelector('.app-tile[data-app="maker"]').click();`);
    await session.waitFor(`return document.querySelector('${STUDIO} [data-testid="maker-picture"]') !== null;`);
    await desktop.screenshot('maker-1-empty.png');

    const input = await session.find(`${STUDIO} [data-testid="maker-picture"]`);
    await session.execute(INSTALL_TIMELINE);
    await session.execute(START_TIMELINE);
    const loadStart = Date.now();
    try {
      await session.sendKeys(input, PICTURE);
    } catch {
      // A web view without file upload through WebDriver: the same bytes as a picked file.
      await pickFile(session, `${STUDIO} [data-testid="maker-picture"]`, PICTURE, PICTURE.split('/').pop());
    }
    await session.waitFor(`return Number(document.querySelector('${STUDIO}').getAttribute('data-previewed-revision')) >= 1;`, { timeout: 60_000 });
    timings.pictureToPreviewMs = Date.now() - loadStart;
    timings.picture520 = breakdown(await session.executeAsync(READ_TIMELINE));
    const status = await session.execute(`return document.querySelector('${STUDIO} [data-testid="maker-status"]').textContent;`);
    assert.match(status, /512 × 512 px/);
    await desktop.screenshot('maker-2-preview.png');

    assert.ok(await clickText(`${STUDIO} [role="tab"]`, '3D · Mô hình'));
    await session.waitFor(`return Number(document.querySelector('${STUDIO}').getAttribute('data-part-count')) > 0;`, { timeout: 90_000 });
    await session.framesDrawn();
    timings.picture520.modelAtMs = modelAt(await session.executeAsync(READ_TIMELINE));
    await desktop.screenshot('maker-3-model.png');

    // A field change rebuilds: the built revision follows the document's.
    Object.assign(timings, await fieldChanges(''));
    await session.framesDrawn();
    await desktop.screenshot('maker-4-rebuilt.png');

    // Paint one edit in the 2-D tab, then undo it.
    assert.ok(await clickText(`${STUDIO} [role="tab"]`, '2D · Sửa ảnh'));
    const previewed = `const s = document.querySelector('${STUDIO}');
       return Number(s.getAttribute('data-previewed-revision')) === Number(s.getAttribute('data-revision')) && !s.querySelector('.maker-cover');`;
    // The 2-D tab asks for the picture of the changed settings first; the tools wait for it.
    await session.waitFor(previewed, { timeout: 60_000 });
    assert.ok(await clickText(`${STUDIO} [data-tool]`, 'Tô màu'));
    const revisionBeforeEdit = await session.execute(attr('data-revision'));
    await session.execute(`
      const img = document.querySelector('${STUDIO} [data-testid="maker-editor-image"]');
      const r = img.getBoundingClientRect();
      const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, pointerId: 1 };
      img.dispatchEvent(new PointerEvent('pointerdown', at));
      img.dispatchEvent(new PointerEvent('pointerup', at));`);
    await session.waitFor(`return Number(document.querySelector('${STUDIO}').getAttribute('data-revision')) > ${revisionBeforeEdit};`);
    await session.waitFor(previewed, { timeout: 60_000 });
    await desktop.screenshot('maker-5-edited.png');
    const undo = await session.waitFor(
      `const b = [...document.querySelectorAll('${STUDIO} button')].find((e) => e.textContent.trim() === 'Hoàn tác sửa ảnh');
       return b && !b.disabled ? (b.click(), true) : false;`,
    );
    assert.ok(undo, 'the edit can be undone');
    await session.waitFor(
      `const b = [...document.querySelectorAll('${STUDIO} button')].find((e) => e.textContent.trim() === 'Hoàn tác sửa ảnh');
       return b.disabled;`,
    );
    await session.waitFor(previewed, { timeout: 60_000 });
    await desktop.screenshot('maker-6-undone.png');

    // Exports through scripted save dialogs, after the model is built again.
    assert.ok(await clickText(`${STUDIO} [role="tab"]`, '3D · Mô hình'));
    await session.waitFor(
      `const s = document.querySelector('${STUDIO}');
       return Number(s.getAttribute('data-built-revision')) === Number(s.getAttribute('data-revision'))
         && !document.querySelector('${STUDIO} [data-testid="maker-export-stl"]').disabled;`,
      { timeout: 90_000 },
    );
    const stl = join(desktop.scratch, 'maker.stl');
    const threeMf = join(desktop.scratch, 'maker.3mf');
    const svg = join(desktop.scratch, 'maker.svg');
    writeFileSync(desktop.env.BRELVO_DIALOG_SCRIPT, `save ${stl}\nsave ${threeMf}\nsave ${svg}\n`);
    await session.execute(`document.querySelector('${STUDIO} [data-testid="maker-export-stl"]').click();`);
    await until(() => existsSync(stl), { what: 'the STL file' }).catch(() => {});
    assert.ok(existsSync(stl), 'the STL file is saved');
    const report = execFileSync('admesh', [stl], { encoding: 'utf8' });
    const facets = Number(/Number of facets\s*:\s*(\d+)/.exec(report)?.[1] ?? 0);
    assert.ok(facets > 0, report);
    assert.equal(readFileSync(stl).length, 84 + 50 * facets);

    // The 3MF: every part a closed mesh of its own, all of them the
    // triangles of the STL, every part's colour in the package.
    const partColours = (await session.execute(`return document.querySelector('${STUDIO}').getAttribute('data-part-colours');`)).split(' ');
    await exportThrough('maker-export-3mf', threeMf, { device: true });
    await desktop.screenshot('maker-7-exported-3mf.png');
    assert.ok(existsSync(threeMf), `the 3MF file is saved (${await lastError()})`);
    const model = JSON.parse(execFileSync(CHECK_3MF, [threeMf], { encoding: 'utf8' }));
    assert.equal(model.meshes.length, partColours.length, JSON.stringify(model.meshes));
    for (const mesh of model.meshes) {
      assert.ok(mesh.triangles > 0, mesh.name);
      assert.ok(mesh.manifold, `${mesh.name} is closed and consistently oriented`);
    }
    assert.equal(model.meshes.reduce((sum, m) => sum + m.triangles, 0), facets, 'the 3MF holds the triangles of the STL');
    assert.deepEqual([...model.colours].sort(), [...partColours].sort());
    // Bambu Studio loads one object of those parts, each colour on a
    // filament of its own.
    const project = readSlicerProject(readFileSync(threeMf));
    assert.deepEqual(project.settingsFaults, [], 'the settings load as the presets they name');
    assert.equal(project.objects.length, 1, JSON.stringify(summary(project).objects));
    assert.deepEqual(project.objects[0].parts.map((part) => part.triangles), model.meshes.map((mesh) => mesh.triangles));
    assert.equal(new Set(project.objects[0].parts.map((part) => part.extruder)).size, new Set(partColours.map((c) => c.toLowerCase())).size);
    // A device project for the printer chosen in the dialog (the A1 with 0.4 mm in a fresh profile).
    assert.equal(timings.printDevice, 'Bambu Lab A1');
    const members = unzipSync(readFileSync(threeMf));
    for (const member of ['Metadata/project_settings.config', 'Metadata/Brelvo/printer.json', 'Metadata/Brelvo/device.json']) assert.ok(members[member], member);
    const settings = JSON.parse(strFromU8(members['Metadata/project_settings.config']));
    assert.equal(settings.printer_settings_id, 'Bambu Lab A1 0.4 nozzle');
    assert.equal(settings.filament_colour.length, new Set(partColours.map((c) => c.toUpperCase())).size);
    timings.threeMf = { meshes: model.meshes.length, colours: model.colours };

    // The SVG: well-formed in the window's own XML parser, with drawn shapes.
    await exportThrough('maker-export-svg', svg);
    await desktop.screenshot('maker-7-exported-svg.png');
    assert.ok(existsSync(svg), `the SVG file is saved (${await lastError()})`);
    const parsed = await session.execute(
      `const doc = new DOMParser().parseFromString(arguments[0], 'image/svg+xml');
       const root = doc.documentElement;
       return { error: doc.querySelector('parsererror')?.textContent ?? '', name: root.localName,
                ns: root.namespaceURI, shapes: root.querySelectorAll('path, polygon, rect, circle').length };`,
      [readFileSync(svg, 'utf8')],
    );
    assert.equal(parsed.error, '');
    assert.equal(parsed.name, 'svg');
    assert.equal(parsed.ns, 'http://www.w3.org/2000/svg');
    assert.ok(parsed.shapes > 0, 'the SVG draws something');
    timings.svgShapes = parsed.shapes;
    const text = await consoleText();
    assert.doesNotMatch(text, /TypeError|undefined/);
  });

  test('figures: a 1280 × 1280 picture to its first preview, a field change to the model', async () => {
    await session.execute(`
      const select = document.querySelector('${STUDIO} [data-maker-field="res"] select');
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, '1280');
      select.dispatchEvent(new Event('change', { bubbles: true }));`);
    assert.ok(await clickText(`${STUDIO} [role="tab"]`, '2D · Sửa ảnh'));
    await session.waitFor(`return !document.querySelector('${STUDIO} .maker-cover');`, { timeout: 60_000 });
    const revision = await session.execute(attr('data-revision'));
    await session.execute(START_TIMELINE);
    const start = Date.now();
    await session.execute(`
      const canvas = document.createElement('canvas');
      canvas.width = 1280; canvas.height = 1280;
      const g = canvas.getContext('2d');
      for (let i = 0; i < 8; i++) { g.fillStyle = 'hsl(' + i * 45 + ', 70%, 50%)'; g.beginPath(); g.arc(640, 640, 600 - i * 70, 0, 7); g.fill(); }
      canvas.toBlob((blob) => {
        const input = document.querySelector('${STUDIO} [data-testid="maker-picture"]');
        const transfer = new DataTransfer();
        transfer.items.add(new File([blob], 'vong-tron.png', { type: 'image/png' }));
        input.files = transfer.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
      }, 'image/png');`);
    await session.waitFor(
      `const s = document.querySelector('${STUDIO}');
       const r = Number(s.getAttribute('data-revision'));
       return r > ${revision} && Number(s.getAttribute('data-previewed-revision')) === r;`,
      { timeout: 90_000 },
    );
    timings.picture1280ToPreviewMs = Date.now() - start;
    timings.picture1280 = breakdown(await session.executeAsync(READ_TIMELINE));
    const status = await session.execute(`return document.querySelector('${STUDIO} [data-testid="maker-status"]').textContent;`);
    assert.match(status, /1280 × 1280 px/);
    await desktop.screenshot('maker-8-picture-1280.png');

    assert.ok(await clickText(`${STUDIO} [role="tab"]`, '3D · Mô hình'));
    await session.waitFor(
      `const s = document.querySelector('${STUDIO}');
       return Number(s.getAttribute('data-built-revision')) === Number(s.getAttribute('data-revision'));`,
      { timeout: 120_000 },
    );
    timings.picture1280.modelAtMs = modelAt(await session.executeAsync(READ_TIMELINE));
    Object.assign(timings, await fieldChanges('1280'));
    // The checkpoints since the pick, the one after the field changes
    // included (3 s after the last change): the bytes each one sent.
    const changed = await session.execute('return performance.now() - window.__timeline.start;');
    timings.checkpoint1280Bytes = await session.waitFor(
      `const calls = window.__timeline.spans.filter((s) => s.name === 'call checkpoint_design' && s.start >= 0);
       return calls.some((s) => s.start > ${changed}) && calls.map((s) => s.detail.sent);`,
      { timeout: 30_000, interval: 200 },
    );
    await session.framesDrawn();
    await desktop.screenshot('maker-9-model-1280.png');
  });

  // The studio's document as "Lưu Maker" writes it, through a scripted save dialog.
  const savedDocument = async (file) => {
    writeFileSync(desktop.env.BRELVO_DIALOG_SCRIPT, `save ${file}\n`);
    assert.ok(await clickText(`${STUDIO} button`, 'Lưu Maker'));
    for (let i = 0; i < 200 && !existsSync(file); i++) await sleep(50);
    await sleep(200);
    return JSON.parse(readFileSync(file, 'utf8'));
  };
  const tab = (name) =>
    session.execute(
      `const t = [...document.querySelectorAll('${STUDIO} .inspector-tabs [role="tab"]')].find((e) => e.textContent.trim() === arguments[0]);
       if (t) t.click(); return Boolean(t);`,
      [name],
    );
  const built = `const s = document.querySelector('${STUDIO}');
     return Number(s.getAttribute('data-built-revision')) === Number(s.getAttribute('data-revision')) && s.getAttribute('data-model-stale') !== 'true';`;
  // Waits for the model of the current revision; a timeout says what the studio showed.
  const waitBuilt = async (timeout = 120_000) => {
    try {
      await session.waitFor(built, { timeout });
    } catch (failure) {
      const state = await session.execute(
        `const s = document.querySelector('${STUDIO}');
         return ['revision', 'built-revision', 'previewed-revision', 'model-stale', 'part-count'].map((n) => n + '=' + s.getAttribute('data-' + n)).join(' ')
           + ' | ' + [...s.querySelectorAll('.build-console-row')].slice(-6).map((r) => r.textContent).join(' / ');`,
      );
      await desktop.screenshot('maker-build-timeout.png');
      throw new Error(`${failure.message}\n${state}`);
    }
  };
  // Top of every part (mm) from an STL or the meshes of a 3MF model.
  const stlTop = (file) => {
    const bytes = readFileSync(file);
    let top = -Infinity;
    for (let t = 0; t < bytes.readUInt32LE(80); t++) {
      for (let v = 0; v < 3; v++) top = Math.max(top, bytes.readFloatLE(84 + t * 50 + 12 + v * 12 + 8));
    }
    return top;
  };
  // The top of each part: an object's triangles split by the volume ranges
  // of the slicer entry (the whole object when it gives none).
  const meshTops = (file) => {
    const members = unzipSync(readFileSync(file));
    const ranges = new Map();
    const config = members['Metadata/Slic3r_PE_model.config'] ? strFromU8(members['Metadata/Slic3r_PE_model.config']) : '';
    for (const [, id, body] of config.matchAll(/<object id="(\d+)">([\s\S]*?)<\/object>/g)) {
      ranges.set(id, [...body.matchAll(/firstid="(\d+)" lastid="(\d+)"/g)].map((m) => [Number(m[1]), Number(m[2])]));
    }
    const tops = [];
    for (const [name, data] of Object.entries(members)) {
      if (!name.endsWith('.model')) continue;
      for (const object of strFromU8(data).split('<object ').slice(1)) {
        const zs = [...object.matchAll(/<vertex [^>]*z="([^"]+)"/g)].map((m) => Number(m[1]));
        if (zs.length === 0) continue;
        const corners = [...object.matchAll(/<triangle v1="(\d+)" v2="(\d+)" v3="(\d+)"/g)].map((m) => [Number(m[1]), Number(m[2]), Number(m[3])]);
        const id = /^id="(\d+)"/.exec(object)?.[1];
        for (const [first, last] of ranges.get(id) ?? [[0, corners.length - 1]]) {
          tops.push(Math.max(...corners.slice(first, last + 1).flat().map((v) => zs[v])));
        }
      }
    }
    return tops;
  };
  const slices = (file) => {
    const out = join(desktop.scratch, `${file.split('/').pop()}.gcode`);
    execFileSync('prusa-slicer', ['--export-gcode', '--output', out, file], { stdio: 'pipe', timeout: 120_000 });
    return readFileSync(out, 'utf8').includes('G1 ');
  };
  // What PrusaSlicer reads from a file: the top of each object it loads.
  const slicerTops = (file) =>
    execFileSync('prusa-slicer', ['--info', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], timeout: 120_000 })
      .split('\n')
      .filter((line) => line.startsWith('max_z = '))
      .map((line) => Number(line.slice(8)));

  test('composed Vietnamese text, a picked font, a part of its own height, sliced exports, and the design after reopening', async () => {
    const flowStart = Date.now();
    await session.waitFor(`return document.querySelector('.app-tile[data-app="maker"]') !== null || document.querySelector('${STUDIO}') !== null;`);
    // The launcher, when it is what shows, opens the studio.
    await session.execute(`const tile = document.querySelector('.app-tile[data-app="maker"]'); if (tile && tile.offsetParent !== null) tile.click();`);
    await session.waitFor(`return document.querySelector('${STUDIO} [data-testid="maker-picture"]') !== null;`);
    const revision0 = await session.execute(attr('data-revision'));
    await pickFile(session, `${STUDIO} [data-testid="maker-picture"]`, PICTURE, 'con-meo.png');
    await session.waitFor(`return Number(document.querySelector('${STUDIO}').getAttribute('data-revision')) > ${revision0};`, { timeout: 30_000 });
    assert.ok(await clickText(`${STUDIO} [role="tab"]`, '3D · Mô hình'));
    await waitBuilt();

    // An input method composes "Bé Na" as Telex does: each keystroke rewrites the word.
    assert.ok(await tab('Chữ'));
    const before = await session.execute(attr('data-revision'));
    await session.execute(`
      const box = document.querySelector('${STUDIO} [data-testid="maker-text"]');
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
      box.focus();
      box.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true, data: '' }));
      for (const [value, data] of [['B', 'B'], ['Be', 'Be'], ['Bé', 'Bé'], ['Bé N', 'N'], ['Bé Na', 'Na']]) {
        box.dispatchEvent(new CompositionEvent('compositionupdate', { bubbles: true, data }));
        set.call(box, value);
        box.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertCompositionText', data, isComposing: true }));
      }`);
    await session.waitFor(`return document.querySelector('${STUDIO}').getAttribute('data-composing') === 'true'
      && Number(document.querySelector('${STUDIO}').getAttribute('data-revision')) >= ${before + 5};`);
    await desktop.screenshot('maker-10-composing.png');
    await session.execute(`
      const box = document.querySelector('${STUDIO} [data-testid="maker-text"]');
      box.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: 'Na' }));`);
    await session.waitFor(`return document.querySelector('${STUDIO}').getAttribute('data-composing') === 'false';`);
    await waitBuilt();

    // A character no offered font has: the message names it and offers to
    // remove it; the last model is kept and marked.
    const typeText = (text) =>
      session.execute(
        `const box = document.querySelector('${STUDIO} [data-testid="maker-text"]');
         Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, arguments[0]);
         box.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));`,
        [text],
      );
    await typeText('Bé Na 🦄');
    await session.waitFor(`return document.querySelector('${STUDIO}').getAttribute('data-model-stale') === 'true';`, { timeout: 60_000 });
    const glyphText = await session.waitFor(
      `return [...document.querySelectorAll('${STUDIO} .build-console-row.level-error')].map((e) => e.textContent).find((t) => t.includes('🦄') && t.includes('Không font nào')) ?? '';`,
      { timeout: 10_000 },
    );
    assert.match(glyphText, /Không font nào có sẵn in được “🦄” \(Be Vietnam Pro cũng không có\)\. Bấm “Bỏ ký tự không in được”/);
    assert.ok(Number(await session.execute(attr('data-part-count'))) > 0, 'the last model stays in view');
    const buttons = await session.execute(`return [...document.querySelectorAll('${STUDIO} .maker-export-row button')].map((b) => b.textContent.trim());`);
    assert.ok(buttons.includes('Bỏ ký tự không in được') && !buttons.includes('Dùng Be Vietnam Pro'), JSON.stringify(buttons));
    await desktop.screenshot('maker-10b-missing-glyph.png');
    assert.ok(await clickText(`${STUDIO} .maker-export-row button`, 'Bỏ ký tự không in được'));
    assert.equal(await session.execute(`return document.querySelector('${STUDIO} [data-testid="maker-text"]').value;`), 'Bé Na ');
    await typeText('Bé Na');
    await waitBuilt();

    // The font through the picker: open it, search, choose.
    await session.execute(`document.querySelector('${STUDIO} .maker-font-field button').click();`);
    await session.waitFor(`return document.querySelector('input[placeholder="Tìm tên font…"]') !== null;`);
    await session.execute(`
      const search = document.querySelector('input[placeholder="Tìm tên font…"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(search, 'viet');
      search.dispatchEvent(new Event('input', { bubbles: true }));`);
    await desktop.screenshot('maker-11-font-picker.png');
    await session.waitFor(
      `const o = document.querySelector('[role="option"][data-font="BeVietnamPro"]');
       if (!o) return false; o.click(); return true;`,
    );
    await session.waitFor(`return document.querySelector('${STUDIO} .maker-font-field button').textContent.includes('BeVietnamPro')
      && !document.querySelector('${STUDIO} .maker-font-field button').textContent.includes('Bold');`);

    // Colours per block, then the 3-D view built by the program.
    assert.ok(await tab('Màu & vật liệu'));
    assert.ok(await clickText(`${STUDIO} label`, 'Màu riêng từng khối'));
    assert.ok(await clickText(`${STUDIO} [role="tab"]`, '3D · Mô hình'));
    await waitBuilt();
    await sleep(300);
    await desktop.screenshot('maker-12-blocks.png');

    // Pick a picture part in the view: try points over the model until the
    // part editor offers a height of its own.
    const picked = await session.execute(`
      const stage = document.querySelector('${STUDIO} canvas').parentElement;
      const r = stage.getBoundingClientRect();
      for (let i = 0; i < 64; i++) {
        const x = r.left + r.width * (0.3 + 0.4 * ((i % 8) / 7)), y = r.top + r.height * (0.3 + 0.4 * (Math.floor(i / 8) / 7));
        const at = { clientX: x, clientY: y, button: 0, bubbles: true, pointerId: 1 };
        stage.dispatchEvent(new PointerEvent('pointerdown', at));
        stage.dispatchEvent(new PointerEvent('pointerup', at));
        const editor = document.querySelector('${STUDIO} .maker-part-editor');
        if (editor && editor.textContent.includes('Chiều cao khối (mm)') && editor.textContent.includes('khối riêng')) return editor.querySelector('h3').textContent;
      }
      return '';`);
    assert.ok(picked, 'a picture part is picked in the 3-D view');
    timings.pickedPart = picked;
    const raised = await session.execute(attr('data-revision'));
    assert.ok(await clickText(`${STUDIO} .maker-part-editor button`, '6'));
    await session.waitFor(`return Number(document.querySelector('${STUDIO}').getAttribute('data-revision')) > ${raised};`);
    await waitBuilt();
    await sleep(300);
    await desktop.screenshot('maker-13-own-height.png');

    // Exports: the part stands 6 mm over the 2.4 mm base, alone; PrusaSlicer slices both files.
    const stl = join(desktop.scratch, 'own-height.stl');
    const threeMf = join(desktop.scratch, 'own-height.3mf');
    writeFileSync(desktop.env.BRELVO_DIALOG_SCRIPT, `save ${stl}\nsave ${threeMf}\n`);
    await exportThrough('maker-export-stl', stl);
    assert.ok(existsSync(stl), `the STL file is saved (${await lastError()})`);
    assert.ok(Math.abs(stlTop(stl) - 8.4) < 1e-3, `STL top ${stlTop(stl)}`);
    await exportThrough('maker-export-3mf', threeMf, { device: true });
    assert.ok(existsSync(threeMf), `the 3MF file is saved (${await lastError()})`);
    const tops = meshTops(threeMf);
    assert.equal(tops.filter((top) => Math.abs(top - 8.4) < 1e-3).length, 1, JSON.stringify(tops));
    assert.ok(tops.every((top) => Math.abs(top - 8.4) < 1e-3 || top <= 3.2 + 1e-3), JSON.stringify(tops));
    const sliceStart = Date.now();
    assert.ok(slices(stl), 'PrusaSlicer slices the STL');
    // PrusaSlicer loads each part of the 3MF as an object of its own, the
    // raised one as tall as it stands.
    const loaded = slicerTops(threeMf);
    assert.equal(loaded.length, tops.length, JSON.stringify(loaded));
    assert.equal(loaded.filter((top) => Math.abs(top - 8.4) < 1e-3).length, 1, JSON.stringify(loaded));
    const model = JSON.parse(execFileSync(CHECK_3MF, [threeMf], { encoding: 'utf8' }));
    assert.ok(model.meshes.every((mesh) => mesh.manifold), JSON.stringify(model.meshes));
    timings.slicingMs = Date.now() - sliceStart;

    // The design as saved, once the design store holds this revision.
    const revision = await session.execute(attr('data-revision'));
    await session.waitFor(
      `return new Promise((done) => fetch('ipc://localhost/list_designs', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })
         .then((r) => r.json()).then((list) => done(list.some((d) => d.kind === 'maker' && d.revision === ${revision}))).catch(() => done(false)));`,
      { timeout: 30_000, interval: 500 },
    );
    const saved = await savedDocument(join(desktop.scratch, 'truoc.kvtmaker'));
    assert.equal(saved.text.s, 'Bé Na');
    assert.equal(saved.text.font, 'BeVietnamPro');
    assert.equal(saved.layers.individual, true);
    assert.deepEqual(Object.values(saved.layers.heights), [6]);
    assert.match(Object.keys(saved.layers.heights)[0], /^\d{1,2}:\d+,\d+$/);

    // Close the window and open it again on the same data folder.
    await desktop.close();
    desktop = await openDesktop({ name: 'desktop-maker-reopened', extraEnv: { BRELVO_DATA_DIR: dataDir } });
    session = desktop.session;
    await session.waitFor(`return document.querySelector('.app-tile[data-app="maker"]') !== null;`);
    await session.execute(`document.querySelector('.app-tile[data-app="maker"]').click();`);
    await session.waitFor(`return document.querySelector('${STUDIO} [data-testid="checkpoint-status"]')?.textContent === 'Đã phục hồi thiết kế trên máy';`, { timeout: 30_000 });
    assert.equal(await session.execute(attr('data-revision')), revision);
    assert.equal(await session.execute(`return document.querySelector('${STUDIO} [data-testid="maker-capacity"]').value;`), '4');
    await desktop.screenshot('maker-14-reopened.png');
    const restored = await savedDocument(join(desktop.scratch, 'sau.kvtmaker'));
    assert.deepEqual(restored, saved);
    timings.composedFontHeightExportReopenMs = Date.now() - flowStart;
  });

  test('the clicky assembly test on and off: the switch tray stays in the model and its STL', async () => {
    await session.waitFor(`return document.querySelector('${STUDIO} [data-testid="maker-picture"]') !== null;`);
    // Without the joined text of the flow before, then "Sản phẩm Maker" to
    // the MX keycap and its model with the tray.
    assert.ok(await tab('Chữ'));
    await session.execute(
      `const box = document.querySelector('${STUDIO} [data-testid="maker-text"]');
       Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, '');
       box.dispatchEvent(new Event('input', { bubbles: true }));`,
    );
    assert.ok(await tab('Sản phẩm'));
    await session.execute(
      `const label = [...document.querySelectorAll('${STUDIO} label')].find((l) => l.textContent.startsWith('Sản phẩm Maker'));
       const select = label.querySelector('select');
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'clicky');
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    assert.ok(await clickText(`${STUDIO} [role="tab"]`, '3D · Mô hình'));
    await waitBuilt();
    const housing = `return document.querySelector('${STUDIO} [data-maker-field="housing"] input[type="checkbox"]')?.checked ?? null;`;
    assert.equal(await session.execute(housing), true);
    const trayParts = await session.execute(attr('data-part-count'));
    const toggle = `[...document.querySelectorAll('${STUDIO} label')].find((l) => l.textContent.trim().startsWith('Dựng cảnh lắp ráp có')).querySelector('input').click();`;
    for (const on of [true, false]) {
      const revision = await session.execute(attr('data-revision'));
      await session.execute(toggle);
      await session.waitFor(`return Number(document.querySelector('${STUDIO}').getAttribute('data-revision')) > ${revision};`);
      await waitBuilt();
      await desktop.screenshot(`maker-15-assembly-${on ? 'on' : 'off'}.png`);
    }
    assert.equal(await session.execute(housing), true, 'turning the test off leaves the tray on');
    assert.equal(await session.execute(attr('data-part-count')), trayParts);
    const stl = join(desktop.scratch, 'clicky-tray.stl');
    writeFileSync(desktop.env.BRELVO_DIALOG_SCRIPT, `save ${stl}\n`);
    await exportThrough('maker-export-stl', stl);
    assert.ok(existsSync(stl), `the STL file is saved (${await lastError()})`);
    const facets = Number(/Number of facets\s*:\s*(\d+)/.exec(execFileSync('admesh', [stl], { encoding: 'utf8' }))?.[1] ?? 0);
    assert.ok(facets > 0);
  });
});
