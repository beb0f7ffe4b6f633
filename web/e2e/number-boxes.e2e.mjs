// Browser test of the page's number box in every studio: Debian's chromium
// types "-5", "0.6", "1.5" and, into the emptied box, "20" one key at a
// time into each kind of number box of the maker (a form field, the joined
// text, the colour layers' heights and corner radii, the picked part's
// height and corner radius, the brush size, the clicky's switch offset and
// rotation), text, keycap, timetable and template studios, the bed
// arrangement dialog and the other tools (the beginner help's size check,
// the label splitter, the quote tool, the U1 converter and the test-print
// records). While typing, the box shows the typed text and the design
// changes only when some part of the text is a value the box takes; once
// the box is left, the saved design (or the tool's own state, or what it
// makes) holds the typed value clamped to the box's limits, or, in the
// text studio, the size check and the test-print records, the value as
// typed, named by the tool's own check when it is out of range.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { artifacts, dist, fullPolicy, labelSheet, openHarness, openLauncher, root, serviceBin, serviceToken, startBrowserOn, startOnlineRoad } from './support.mjs';

const PICTURE = join(root, 'tests/maker/icons/Adwaita-512x512-x-office-drawing-template.png');
const runtimeDir = join(root, 'build/template-runtime');
const templateDir = join(root, 'build/templates');
const pages = join(root, 'build/e2e-pages');
const keychain = join(root, 'web/e2e/fixtures/keychain.kvtm');

// The texts typed into each box, "20" into the emptied box; a box whose
// field may be empty is also emptied and left.
const TYPED = ['-5', '0.6', '1.5', '20'];
const emptiedFirst = (text) => text === '20' || text === '';

// What the page's number box makes of `text` typed one key at a time from
// `start`: whether any of the texts on the way was passed on, and the value
// held once the box is left.
function expectation(text, start, { min = -Infinity, max = Infinity, emptiable = false, unchecked = false }) {
  const read = (t) => (t === '' ? null : Number(t));
  const takes = (value) => (value === null ? emptiable || unchecked : unchecked || (Number.isFinite(value) && value >= min && value <= max));
  let held = start;
  let passed = false;
  const typed = [...text].map((_, i) => text.slice(0, i + 1));
  const prefixes = emptiedFirst(text) ? ['', ...typed] : typed;
  for (const prefix of prefixes) {
    const value = read(prefix);
    if (!takes(value)) continue;
    const next = value === null && !emptiable ? Number.NaN : value;
    if (!Object.is(next, held) && !(Number.isNaN(next) && Number.isNaN(held))) passed = true;
    held = next;
  }
  const left = read(text);
  const settled = unchecked ? left : left === null ? (emptiable ? null : held) : Math.min(max, Math.max(min, left));
  return { passed, settled };
}

// Types `text` into the box one key at a time over its selected content
// (emptied first for "20" and ""), checks what the box shows and whether the design
// changed meanwhile, leaves the box, and checks what it shows and what the
// design holds then.
async function typeIntoBox(page, row, text) {
  const box = row.box();
  await box.scrollIntoViewIfNeeded();
  await box.click();
  const before = await box.inputValue();
  const start = before === '' ? null : Number(before);
  const changes = row.changes ? await row.changes() : null;
  await page.keyboard.press('Control+A');
  if (emptiedFirst(text)) {
    await page.keyboard.press('Backspace');
    assert.equal(await box.inputValue(), '', `${row.name}: emptied`);
  }
  await page.keyboard.type(text);
  const { passed, settled } = expectation(text, start, row);
  assert.equal(await box.inputValue(), text, `${row.name}: "${text}" as typed`);
  if (changes !== null) {
    const now = await row.changes();
    assert.equal(now !== changes, passed, `${row.name}: "${text}" ${passed ? 'passed on while typing' : 'waits for the box to be left'}`);
  }
  await box.blur();
  assert.equal(await box.inputValue(), settled === null ? '' : String(settled), `${row.name}: "${text}" once left`);
  const held = row.held ? row.held(settled) : settled;
  assert.deepEqual(await row.read(), held, `${row.name}: "${text}" in the design`);
}

async function typeIntoEach(page, rows) {
  for (const row of rows) {
    await row.open?.();
    for (const text of row.emptiable ? [...TYPED, ''] : TYPED) await typeIntoBox(page, row, text);
  }
}

const ready = existsSync(serviceBin) && existsSync(join(templateDir, 'v4', 'plyform-keychain.json'));

describe('number boxes of the studios take what is typed', { skip: !ready && 'no brelvo-service build or no template packs in build/templates' }, () => {
  let road;
  let page;
  const errors = [];

  before(async () => {
    road = await startOnlineRoad({
      prefix: 'brelvo-number-boxes-e2e-',
      errors,
      acceptDownloads: true,
      serviceEnv: () => ({ BRELVO_TEMPLATE_RUNTIME_DIR: runtimeDir, BRELVO_TEMPLATE_DIR: templateDir }),
    });
    page = road.page;
    await page.locator('.app-tile[data-app="library"]').waitFor({ timeout: 10_000 });
  });

  after(() => road?.close());

  // Through the launcher, keeping the page and its service connection.
  const open = async (app) => {
    await page.locator('.header-actions button', { hasText: 'Trang chủ' }).click();
    await page.locator(`.app-tile[data-app="${app}"]`).click({ timeout: 10_000 });
  };
  // The maker needs the service for its colour layers and parts; the other
  // studios run before it, unconnected, so that no build takes their boxes
  // away (a studio disables its form while it builds).
  const connect = async () => {
    await open('settings');
    const settings = page.locator('.settings-page');
    await settings.locator('#settings-token').fill(serviceToken(road.dataDir));
    await settings.getByRole('button', { name: 'Kết nối service' }).click();
    await settings.locator('[data-testid="connection-state"]', { hasText: 'Đã kết nối' }).waitFor({ timeout: 10_000 });
  };
  // The design a studio saves ("Lưu…" downloads it outside the desktop).
  const saved = async (button) => {
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 15_000 }), button.click()]);
    return JSON.parse(readFileSync(await download.path(), 'utf8'));
  };
  const revisionOf = (studio) => () => studio.getAttribute('data-revision');

  test('the text studio: every edit reaches the design, a value out of range is named by the form', async () => {
    await open('production');
    const studio = page.locator('[data-studio="text"]');
    await studio.waitFor();
    const save = studio.getByRole('button', { name: 'Lưu', exact: true });
    // Out of range, the design cannot be saved and the form says why.
    const OUT = 'ngoài giới hạn';
    const parameter = (pick) => async () => {
      if (await save.isDisabled()) {
        assert.equal(await studio.locator('.text-form-alert').textContent(), 'Có thông số ngoài giới hạn. Chỉnh lại trước khi lưu hoặc dựng.');
        return OUT;
      }
      return pick((await saved(save)).parameters);
    };
    const within = (min, max) => (value) => (value === null || (value >= min && value <= max) ? value : OUT);
    const changes = revisionOf(studio);
    await typeIntoEach(page, [
      {
        name: 'text size',
        open: () => studio.getByRole('tab', { name: 'Chữ', exact: true }).click(),
        box: () => studio.locator('[data-text-field="caoChu"] input'),
        min: 5,
        max: 300,
        unchecked: true,
        changes,
        held: within(5, 300),
        read: parameter((held) => held.caoChu),
      },
      {
        name: 'layer list entry',
        open: async () => {
          await studio.getByRole('tab', { name: 'Sản phẩm', exact: true }).click();
          await studio.locator('.text-form summary', { hasText: 'Độ dày & bo mép đế' }).evaluate((summary) => (summary.parentElement.open = true));
          await studio.locator('[data-text-field="caoTang"]').getByRole('button', { name: 'Thêm tầng' }).click();
        },
        box: () => studio.getByLabel('Tầng 1 (mm)', { exact: true }),
        min: 0,
        max: 20,
        unchecked: true,
        emptiable: true,
        changes,
        held: within(0, 20),
        read: parameter((held) => held.caoTang[0]),
      },
    ]);
    assert.deepEqual(errors, []);
  });

  test('the keycap and timetable studios', async () => {
    await open('manufacturing');
    const keycap = page.locator('[data-studio="manufacturing"]');
    await keycap.waitFor();
    const keycapDesign = () => saved(keycap.getByRole('button', { name: 'Lưu thiết kế' }));
    await typeIntoEach(page, [
      { name: 'keycap text size', box: () => keycap.getByLabel('Cỡ chữ', { exact: true }), min: 3, max: 40, changes: revisionOf(keycap), read: async () => (await keycapDesign()).characters.size },
    ]);

    await page.getByRole('button', { name: 'Thời khóa biểu', exact: true }).click();
    const timetable = page.locator('[data-studio="timetable"]');
    await timetable.getByRole('heading', { name: 'Thời khóa biểu' }).waitFor();
    const settings = async () => (await saved(timetable.getByRole('button', { name: 'Lưu thiết kế' }))).settings;
    const setting = (path) => () => timetable.locator(`[data-setting="${path}"] input[role="spinbutton"]`);
    const changes = revisionOf(timetable);
    await typeIntoEach(page, [
      {
        name: 'title offset',
        open: () => timetable.getByRole('tab', { name: 'Tiêu đề', exact: true }).click(),
        box: setting('tieuDe.lechX'),
        min: -200,
        max: 200,
        changes,
        read: async () => (await settings()).tieuDe.lechX,
      },
      {
        name: 'board thickness',
        open: () => timetable.getByRole('tab', { name: 'Bảng nền', exact: true }).click(),
        box: setting('bang.day'),
        min: 3.5,
        max: 10,
        changes,
        read: async () => (await settings()).bang.day,
      },
    ]);
    assert.deepEqual(errors, []);
  });

  test('a template app', async () => {
    await open('plyform:keychain');
    const app = page.locator('[data-studio="plyform:keychain"]');
    await app.locator('[data-testid="template-gallery-open"]').click();
    const gallery = page.locator('[data-testid="template-gallery"]');
    await gallery.getByRole('button', { name: 'Dùng mẫu Móc khóa tên hai màu' }).click({ timeout: 15_000 });
    await gallery.waitFor({ state: 'detached', timeout: 10_000 });
    const editor = app.getByTestId('plyform-editor');
    const values = async () => (await saved(editor.getByRole('button', { name: 'Lưu thiết kế' }))).parameters.values;
    await typeIntoEach(page, [
      { name: 'template field', box: () => editor.getByLabel('Cỡ chữ', { exact: true }), min: 8, max: 30, changes: revisionOf(editor), read: async () => (await values()).size },
    ]);
    await page.screenshot({ path: join(artifacts, 'number-boxes-template.png') });
    assert.deepEqual(errors, []);
  });

  test('the maker studio', async () => {
    await connect();
    await open('maker');
    const studio = page.locator('[data-studio="maker"]');
    const design = () => saved(studio.getByRole('button', { name: 'Lưu Maker' }));
    // The settings column shows one section at a time: the one holding
    // `control`, with every block in it open.
    const reveal = async (control) => {
      const tab = await control.evaluate((element) => element.closest('[role="tabpanel"]').getAttribute('aria-labelledby'));
      await studio.locator(`[id="${tab}"]`).click();
      await studio.getByRole('button', { name: 'Mở hết' }).click();
    };
    const box = (label) => () => studio.getByLabel(label, { exact: true });
    const shown = (label) => () => reveal(box(label)());
    const changes = revisionOf(studio);
    await studio.getByTestId('maker-picture').setInputFiles(PICTURE);
    await studio.getByRole('tab', { name: '3D · Mô hình' }).click();
    await page.waitForFunction(() => Number(document.querySelector('[data-studio="maker"]')?.getAttribute('data-part-count')) > 0, null, { timeout: 90_000 });

    await typeIntoEach(page, [
      { name: 'form field', open: shown('Chi tiết nhỏ nhất giữ lại'), box: box('Chi tiết nhỏ nhất giữ lại'), min: 0.2, max: 4, changes, read: async () => (await design()).values.minFeature },
      { name: 'joined text', open: shown('Cỡ chữ Maker (mm)'), box: box('Cỡ chữ Maker (mm)'), min: 2, max: 40, changes, read: async () => (await design()).text.size },
      {
        name: 'layer height',
        open: shown('Độ cao tầng 2 (mm)'),
        box: box('Độ cao tầng 2 (mm)'),
        min: 0.05,
        max: 20,
        emptiable: true,
        changes,
        read: async () => (await design()).layers.heights?.c1 ?? null,
      },
      { name: 'layer corner radius', box: box('Bán kính bo tầng 2'), min: 0, max: 3, changes, read: async () => (await design()).layers.bevels.c1.r },
    ]);

    // A part picked in the 3-D view; a quick height tells its key.
    const canvas = studio.getByTestId('model-viewer-stage').locator('canvas');
    const area = await canvas.boundingBox();
    await page.mouse.click(area.x + area.width / 2, area.y + area.height / 2);
    const editor = studio.getByRole('group', { name: 'Chỉnh sửa bộ phận' });
    await editor.waitFor({ timeout: 10_000 });
    await editor.getByRole('button', { name: '2.4', exact: true }).click();
    const [key] = Object.entries((await design()).layers.heights).find(([, height]) => height === 2.4);
    const inEditor = (label) => () => editor.getByLabel(label, { exact: true });
    await typeIntoEach(page, [
      { name: 'block height', box: inEditor('Chiều cao khối (mm)'), min: 0.05, max: 20, changes, read: async () => (await design()).layers.heights[key] },
      { name: 'part corner radius', box: inEditor('Bán kính bo (mm)'), min: 0, max: 3, changes, read: async () => (await design()).layers.bevels[key].r },
    ]);
    await page.screenshot({ path: join(artifacts, 'number-boxes-maker.png') });

    // The brush size is the studio's own; a stroke carries it into the design.
    await studio.getByRole('tab', { name: '2D · Sửa ảnh' }).click();
    await studio.locator('[data-tool="brush"]').click();
    const picture = studio.getByAltText('Ảnh nguồn để sửa mảng màu');
    let strokes = 0;
    const stroke = async () => {
      const at = await picture.boundingBox();
      await page.mouse.move(at.x + at.width * 0.4, at.y + at.height * 0.5);
      await page.mouse.down();
      await page.mouse.move(at.x + at.width * 0.6, at.y + at.height * 0.5, { steps: 4 });
      await page.mouse.up();
      const { edits } = await design();
      assert.equal(edits.length, (strokes += 1), 'one edit per stroke');
      return edits.at(-1).wpx;
    };
    await typeIntoEach(page, [{ name: 'brush size', box: box('Cỡ cọ (pixel)'), min: 1, max: 128, read: stroke }]);

    // The clicky's reference switch.
    await studio.getByRole('tab', { name: '3D · Mô hình' }).click();
    await reveal(studio.getByLabel('Sản phẩm Maker'));
    await studio.getByLabel('Sản phẩm Maker').selectOption('clicky');
    const withSwitch = studio.getByLabel('Dựng cảnh lắp ráp có switch tham chiếu');
    await reveal(withSwitch);
    await withSwitch.check();
    const assembly = async () => (await design()).assembly;
    await typeIntoEach(page, [
      { name: 'switch offset', box: box('Dịch switch X (mm)'), min: -20, max: 20, changes, read: async () => (await assembly()).x },
      { name: 'switch rotation', box: box('Xoay switch (độ)'), min: -360, max: 360, changes, read: async () => (await assembly()).xoay },
    ]);
    assert.deepEqual(errors, []);
  });
});

describe('the bed arrangement dialog takes what is typed', { skip: !existsSync(join(pages, 'index.html')) && 'build/e2e-pages is not built' }, () => {
  let opened;
  before(async () => (opened = await startBrowserOn(pages, { viewport: { width: 1100, height: 800 }, special: { '/keychain.kvtm': () => readFileSync(keychain) } })));
  after(() => opened?.close());

  test('copies and bed width', async () => {
    const { page, errors } = await openHarness(opened);
    await page.getByTestId('model-viewer-stage').locator('canvas').waitFor();
    await page.getByRole('button', { name: 'Chuẩn bị bàn in' }).click();
    const dialog = page.getByRole('dialog', { name: 'Chuẩn bị bàn in' });
    const summary = dialog.getByTestId('print-layout-summary');
    // Each change clears the arrangement shown; "Xếp bàn" makes it again.
    const refused = dialog.getByRole('alert');
    const arrange = async () => {
      await dialog.getByRole('button', { name: 'Xếp bàn' }).click();
      await dialog.locator('[data-testid="print-layout-summary"], [role="alert"]').first().waitFor();
      return (await refused.count()) > 0 ? await refused.textContent() : null;
    };
    await arrange();
    const perCopy = Number(/^(\d+) cụm/.exec(await summary.textContent())[1]);
    // A change clears both the arrangement and a refusal.
    const changes = async () => String((await summary.count()) + (await refused.count()));
    const box = (label) => () => dialog.getByLabel(label, { exact: true });
    await typeIntoEach(page, [
      {
        name: 'copies',
        box: box('Số bản sao'),
        min: 1,
        max: 100,
        changes,
        // Not a whole count: the arrangement refuses it.
        held: (copies) => (Number.isInteger(copies) ? copies * perCopy : 'Thông số bàn in ngoài giới hạn.'),
        read: async () => (await arrange()) ?? Number(/^(\d+) cụm/.exec(await summary.textContent())[1]),
      },
      {
        name: 'bed width',
        box: box('Rộng bàn (mm)'),
        min: 80,
        max: 500,
        changes,
        read: async () => (await arrange()) ?? (await page.evaluate(() => window.harness.layout.bed)),
      },
    ]);
    await page.screenshot({ path: join(artifacts, 'number-boxes-bed.png') });
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('the other tools take what is typed', () => {
  let opened;
  before(async () => (opened = await startBrowserOn(dist, { viewport: { width: 1366, height: 850 } })));
  after(() => opened?.close());
  // The value a tool gives back to its box, where the tool shows it nowhere
  // else while the user types.
  const given = (box) => () => box().getAttribute('aria-valuenow');
  const stored = (page, key) => () => page.evaluate((name) => localStorage.getItem(name), key);
  // The launcher in a new page, every app shown, and there the tile of `app`.
  const openApp = async (app) => {
    const launched = await openLauncher(opened, fullPolicy());
    await launched.page.locator(`.app-tile[data-app="${app}"]`).click();
    return launched;
  };

  test('the beginner help size check: every edit is checked at once', async () => {
    const { page, context, errors } = await openLauncher(opened, fullPolicy());
    await page.getByRole('button', { name: 'Hỗ trợ người mới' }).click();
    const help = page.getByRole('dialog', { name: 'Hỗ trợ người mới' });
    await help.getByRole('tab', { name: 'Kiểm tra kích thước' }).click();
    const said = () => help.locator('.help-fit [role="status"], .help-fit [role="alert"]').textContent();
    // The other boxes keep their defaults: a model of 100 × 100 mm on a bed of 256 mm.
    const left = (margin) => 256 - 2 * margin;
    await typeIntoEach(page, [
      {
        name: 'fit margin',
        box: () => help.getByLabel('Lề mỗi cạnh (mm)', { exact: true }),
        unchecked: true,
        changes: said,
        held: (margin) => (margin >= 0 ? `Khung mẫu vừa vùng in. Vùng còn lại: ${left(margin)} × ${left(margin)} mm.` : 'Nhập kích thước dương, bàn 80–500 mm và lề nhỏ hơn nửa bàn.'),
        read: said,
      },
    ]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the label splitter', async () => {
    const { page, context, errors } = await openApp('labels');
    const tool = page.locator('[data-tool="labels"]');
    // A label of 60 × 60 pixels with a speck it takes in, 76 pixels wide in all.
    const sheet = await labelSheet(page, 'tem.png', [[20, 20, 60, 60], [90, 30, 6, 6]]);
    // The sheet loaded again clears the labels; the split then draws them anew.
    const labelWidth = async () => {
      await tool.getByTestId('labels-sheet').setInputFiles(sheet);
      await tool.getByRole('heading', { name: '0 nhãn đã tách' }).waitFor();
      await tool.getByRole('button', { name: 'Tách nhãn', exact: true }).click();
      await tool.getByRole('heading', { name: '1 nhãn đã tách' }).waitFor();
      return tool.locator('.label-results img').evaluate(async (img) => (await img.decode(), img.naturalWidth));
    };
    const box = () => tool.getByLabel('Viền chừa (px)', { exact: true });
    await typeIntoEach(page, [
      // Drawn at 2×, the padding on either side.
      { name: 'label padding', box, min: 0, max: 500, changes: given(box), held: (padding) => Math.trunc(2 * (76 + 2 * padding)), read: labelWidth },
    ]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the quote tool', async () => {
    const { page, context, errors } = await openApp('quote');
    const tool = page.locator('[data-tool="quote"]');
    const legacy = tool.locator('#quote-panel-0');
    const custom = tool.locator('#quote-panel-1');
    // An emptied box holds no number: the sheet says so and shows no figures.
    const quoted = (panel, key, member, missing) => async () =>
      (await panel.getByText(missing, { exact: true }).count()) > 0 ? null : JSON.parse(await stored(page, key)())[member];
    const withMessage = (panel, key, missing) => async () => `${await stored(page, key)()} ${await panel.getByText(missing, { exact: true }).count()}`;
    const MINUTES = 'Kiểm tra thông số; số phút từ 0 đến 59.';
    const HOURS = 'Hãy nhập số hợp lệ, số lượng tối thiểu 1.';
    await typeIntoEach(page, [
      {
        name: 'quote minutes',
        box: () => legacy.getByLabel('Phút in', { exact: true }),
        min: 0,
        max: 59,
        emptiable: true,
        changes: withMessage(legacy, 'kvt-legacy-quote', MINUTES),
        read: quoted(legacy, 'kvt-legacy-quote', 'minutes', MINUTES),
      },
      {
        name: 'stock price',
        open: () => legacy.getByRole('button', { name: 'Thêm vật liệu' }).click(),
        box: () => legacy.getByLabel('Giá / kg', { exact: true }),
        min: 0,
        max: 10_000_000_000,
        changes: stored(page, 'kvt-materials'),
        read: async () => JSON.parse(await stored(page, 'kvt-materials')())[0].pricePerKg,
      },
      {
        name: 'batch hours',
        open: () => tool.getByRole('tab', { name: 'Tính giá tùy chỉnh' }).click(),
        box: () => custom.getByLabel('Thời gian in (giờ)', { exact: true }),
        min: 0,
        emptiable: true,
        changes: withMessage(custom, 'kvt-quote-settings', HOURS),
        read: quoted(custom, 'kvt-quote-settings', 'hours', HOURS),
      },
    ]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the U1 converter: the layer height of the converted project', async () => {
    const { page, context, errors } = await openApp('u1');
    const tool = page.locator('.u1-converter');
    // One tetrahedron: the print-device dialog saves only a project with something to print.
    const model =
      '<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><resources><object id="1" type="model"><mesh>' +
      '<vertices><vertex x="0" y="0" z="0"/><vertex x="20" y="0" z="0"/><vertex x="0" y="20" z="0"/><vertex x="0" y="0" z="20"/></vertices>' +
      '<triangles><triangle v1="0" v2="2" v3="1"/><triangle v1="0" v2="1" v3="3"/><triangle v1="1" v2="2" v3="3"/><triangle v1="0" v2="3" v3="2"/></triangles>' +
      '</mesh></object></resources><build><item objectid="1"/></build></model>';
    const project = zipSync({ '3D/3dmodel.model': strToU8(model), 'Metadata/project_settings.config': strToU8('{}') });
    await tool.getByLabel('Project Bambu 3MF').setInputFiles({ name: 'moc.3mf', mimeType: 'model/3mf', buffer: Buffer.from(project) });
    await tool.getByText('moc.3mf · 1 filament').waitFor();
    // Saved through the print-device dialog, which keeps the project on the U1.
    const converted = async () => {
      await tool.getByRole('button', { name: 'Chuyển đổi và tải 3MF U1' }).click();
      const device = page.getByRole('dialog', { name: 'Xuất file để in' });
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: 15_000 }), device.getByRole('button', { name: 'Tải file' }).click()]);
      await device.waitFor({ state: 'detached' });
      const members = unzipSync(readFileSync(await download.path()));
      return JSON.parse(strFromU8(members['Metadata/project_settings.config'])).layer_height;
    };
    const box = () => tool.getByLabel('Chiều cao lớp (mm)', { exact: true });
    await typeIntoEach(page, [
      { name: 'U1 layer height', box, min: 0.05, max: 0.4, changes: given(box), held: String, read: converted },
    ]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the test-print records: a value out of range is kept and refused when saved', async () => {
    const { page, context, errors } = await openApp('quote');
    // The records of an own template of the quote tool.
    await page.locator('[data-tool="quote"] #quote-panel-0').getByTestId('template-gallery-open').click();
    const gallery = page.getByTestId('template-gallery');
    await gallery.getByRole('button', { name: 'Lưu thiết kế thành mẫu' }).click();
    await gallery.getByLabel('Tên mẫu').fill('Báo giá thử');
    await gallery.getByRole('button', { name: 'Lưu mẫu' }).click();
    await gallery.getByRole('button', { name: 'Mẫu của tôi (1)' }).click();
    await gallery.getByRole('button', { name: 'Hồ sơ in thử' }).click();
    const dialog = page.getByTestId('print-records-dialog');
    await dialog.getByLabel('Máy in').fill('Máy A');
    const refused = 'Thông số hoặc ảnh hồ sơ in không hợp lệ.';
    // "Lưu lần in thử": the new record's member, or the refusal.
    let records = 0;
    const saved = (member) => async () => {
      await dialog.getByRole('button', { name: 'Lưu lần in thử' }).click();
      const alert = await dialog.locator('.print-records-alert').textContent();
      if (alert !== '') return alert;
      const list = JSON.parse(await stored(page, 'brelvo-print-profiles-v1')());
      assert.equal(list.length, (records += 1), 'one record per save');
      return list.at(-1)[member];
    };
    const within = (min, max) => (value) => (value >= min && value <= max ? value : refused);
    const box = (label) => () => dialog.getByLabel(label, { exact: true });
    // The check takes a layer height up to the nozzle: the nozzle row keeps
    // the first layer height (0.2), the layer row has the widest nozzle and
    // the clearance row a layer height of 0.2 again.
    const row = (name, label, min, max, member, open) => {
      const field = box(label);
      return { name, open, box: field, min, max, unchecked: true, changes: given(field), held: within(min, max), read: saved(member) };
    };
    await typeIntoEach(page, [
      row('record nozzle', 'Đầu phun (mm)', 0.2, 2, 'nozzle'),
      row('record layer height', 'Chiều cao lớp (mm)', 0.04, 2, 'layer', () => box('Đầu phun (mm)')().fill('2')),
      row('record clearance', 'Khe hở lắp ghép đã dùng (mm)', 0, 3, 'clearance', () => box('Chiều cao lớp (mm)')().fill('0.2')),
    ]);
    await page.screenshot({ path: join(artifacts, 'number-boxes-records.png') });
    assert.deepEqual(errors, []);
    await context.close();
  });
});
