// @vitest-environment happy-dom
// The maker studio keeps what the user did: turning the clicky's assembly
// test off leaves the switch tray in the build; "Khôi phục mặc định" gives
// a template's settings back only while the design is that template's
// product; undoing a picture brings the older picture back as the source of
// "Xem ảnh gốc" and of a new resolution; the parameter search stays where
// the user is while builds go on; a malformed preview in a build's reply is
// said, and a page that fails to draw is started again on its design. The
// editor's tool keys act only while it is on screen and never with Ctrl,
// Alt or Meta; the export row keeps "SVG" while a build runs and after it
// fails, and only a message that says "Đã hủy" marks a build cancelled; a
// design of more colours than the chosen capacity keeps that capacity and
// its 3MF is refused with the colour-slot message; after "Hủy bộ ảnh" the
// studio's build waits for the batch's native build to answer; a profile
// export that fails says why; a new switch position keeps the last fit shown.
import { act, createElement } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { advance, closeTestPage, openTestPage, settle } from '../studio/testPage';

const calls = vi.hoisted(() => ({
  requests: [] as Record<string, unknown>[],
  // What a full build answers beside its part.
  reply: {} as Record<string, unknown>,
  // Each picture read: the file and the working resolution.
  reads: [] as [string, number][],
  // The 3-D view fails to draw while set.
  viewerFails: false,
  // Full builds wait until cancelled while set.
  holdBuilds: false,
  pending: new Map<string, (failure: Error) => void>(),
  cancels: [] as string[],
  // A cancelled build answers only when the test lets it, while set.
  slowCancel: false,
  // The failure of saving a JSON file, when set.
  jsonSaveFails: '',
  // The failure of every full build, when set.
  failWith: '',
  // The refusal of every picture read, when set.
  refuse: '',
  // The formats the native side was asked to export.
  exports: [] as string[],
  // What the 3-D view was last handed.
  viewer: {} as { onSelectPart?: (part: unknown) => void; selectedPartKey?: string; auxiliaryParts?: { triangles: unknown }[] },
}));

vi.mock('../native/builders', () => ({
  buildLocalMaker: (call: { request: Record<string, unknown>; imageOnly?: boolean; jobId: string }) => {
    if (call.imageOnly) return Promise.resolve({ palette: [{ hex: '#aa0000' }, { hex: '#00bb00' }] });
    calls.requests.push(call.request);
    if (calls.holdBuilds) return new Promise((_, reject) => calls.pending.set(call.jobId, reject));
    if (calls.failWith) return Promise.reject(new Error(calls.failWith));
    return Promise.resolve({ parts: [{ name: 'Nền', color: '#112233', triangles: new Float32Array(9) }], warnings: [], ...calls.reply });
  },
  cancelLocalMaker: (jobId: string) => {
    calls.cancels.push(jobId);
    if (!calls.slowCancel) calls.pending.get(jobId)?.(new Error('Đã hủy'));
    return Promise.resolve();
  },
  releaseLocalMaker: () => Promise.resolve(),
  exportLocalMaker: (call: { format: string }) => {
    calls.exports.push(call.format);
    return Promise.resolve([80, 75, 3, 4]);
  },
  exportStl: () => Promise.resolve(new ArrayBuffer(0)),
}));
// Each file is a picture of its own (its bytes are its name's first
// letter), and each picture has its own address; one with sides below 8
// fails as the real one does.
vi.mock('./picture', () => ({
  readPictureFile: async (file: File, resolution: number) => {
    calls.reads.push([file.name, resolution]);
    if (calls.refuse) throw new Error(calls.refuse);
    return { width: 8, height: 8, rgba: btoa(file.name[0].repeat(256)) };
  },
  pictureUrl: (picture: { width: number; rgba: string }) => {
    if (picture.width < 8) throw new Error('Kích thước ảnh không hợp lệ');
    return `data:image/png;base64,${picture.rgba.slice(0, 8)}`;
  },
  shrinkPicture: (picture: unknown) => picture,
  holdPictureUrl: () => {},
  releasePictureUrl: () => {},
}));
// Saving a JSON file fails while `jsonSaveFails` is set.
vi.mock('../native/bridge', async (original) => {
  const real = await original<typeof import('../native/bridge')>();
  return { ...real, saveJsonFile: (value: unknown, name: string) => (calls.jsonSaveFails ? Promise.reject(new Error(calls.jsonSaveFails)) : real.saveJsonFile(value, name)) };
});
// Designs are stored at once (the batch stores each of its designs).
vi.mock('../designs/designStore', async (original) => ({
  ...(await original<typeof import('../designs/designStore')>()),
  checkpointDesign: () => Promise.resolve(),
}));
vi.mock('../viewer/ModelViewer', () => ({
  ModelViewer: (props: typeof calls.viewer) => {
    if (calls.viewerFails) throw new TypeError('Cannot read properties of undefined');
    calls.viewer = props;
    return null;
  },
}));

import { chooseTemplate, installGalleryFixture, openGallery, systemTemplate } from '../gallery/galleryFixture';
import { StudioBoundary, studioFailedText } from '../studio/StudioBoundary';
import { MakerStudio } from './MakerStudio';
import { newDocument } from './makerDocument';
import { FIELD_BY_ID, MODEPRESET, V } from './makerTable';

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  calls.requests.length = 0;
  calls.reply = {};
  calls.reads.length = 0;
  calls.viewerFails = false;
  calls.refuse = '';
  calls.failWith = '';
  calls.holdBuilds = false;
  calls.pending.clear();
  calls.cancels.length = 0;
  calls.slowCancel = false;
  calls.jsonSaveFails = '';
  calls.exports.length = 0;
  window.localStorage.clear();
  ({ host, root } = openTestPage(true));
});
afterEach(() => closeTestPage({ host, root }));

const studio = () => host.querySelector('[data-studio="maker"]') as HTMLElement;
const find = <T extends Element = HTMLElement>(selector: string, text: string) =>
  [...host.querySelectorAll<T>(selector)].find((e) => e.textContent?.trim() === text) as T;
const field = <T extends HTMLElement = HTMLInputElement>(id: string, input = 'input') => host.querySelector(`[data-maker-field="${id}"] ${input}`) as T;
const rows = () => [...host.querySelectorAll('.build-console-rows li')].map((li) => li.textContent ?? '');

function pick(name: string) {
  const input = host.querySelector('[data-testid="maker-picture"]') as HTMLInputElement;
  Object.defineProperty(input, 'files', { value: [new File([new Uint8Array(4)], name, { type: 'image/png' })], configurable: true });
  input.dispatchEvent(new Event('change', { bubbles: true }));
}

function choose(select: HTMLSelectElement, value: string) {
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
}

function type(input: HTMLInputElement, text: string) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, text);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

const openDesign = (document: unknown) =>
  act(async () => {
    window.dispatchEvent(new CustomEvent('kvt:open-design', { detail: { kind: 'maker', document } }));
  });
const PICTURE = { width: 8, height: 8, rgba: btoa('\0'.repeat(256)) };
const stored = (over: Record<string, unknown>) => ({ ...newDocument('6f1c2a9e-8a1b-4c3d-9e2f-0a1b2c3d4e5f'), source: PICTURE, fileName: 've.png', ...over });

async function show3d() {
  act(() => find('[role="tab"]', '3D · Mô hình').click());
  await advance(400);
}

describe('the clicky assembly test', () => {
  test('off drops the test alone: the switch tray stays on and in the next build', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await openDesign(stored({ mode: 'clicky', values: { ...V, ...MODEPRESET.clicky, housing: true, assemble: false } }));
    const test = () => find<HTMLLabelElement>('label', 'Dựng cảnh lắp ráp có switch tham chiếu').querySelector('input') as HTMLInputElement;
    act(() => test().click());
    expect([field('housing').checked, field('assemble').checked]).toEqual([true, true]);
    act(() => test().click());
    expect(test().checked).toBe(false);
    expect([field('housing').checked, field('assemble').checked]).toEqual([true, true]);
    await show3d();
    const sent = calls.requests.at(-1)!;
    expect(sent).not.toHaveProperty('assembly');
    expect(sent.values).toMatchObject({ housing: true, assemble: true });
  });

  // The reply's assembly is JSON: the 3-D view draws float arrays only (a
  // plain list stopped the page as the switch came into view).
  test('the reference switch of a build reaches the 3-D view as float triangles', async () => {
    const fit = { delta: 1, nhanMax: 3.5, chan: 'vai', lechVai: 0.1, chanKimLoai: 0.2 };
    calls.reply = { assembly: { assembled: true, flipped: false, parts: [{ name: 'Truc', role: 'truc', color: '#333333', triangles: [0, 0, 0, 1, 0, 0, 0, 1, 0] }], fit } };
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await openDesign(stored({ mode: 'clicky', values: { ...V, ...MODEPRESET.clicky }, assembly: { x: 0, y: 0, z: 0, xoay: 0, lat: false } }));
    await show3d();
    const [switchPart] = calls.viewer.auxiliaryParts ?? [];
    expect(switchPart?.triangles).toEqual(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]));
    expect(host.textContent).toContain('3.50 mm');
  });
});

describe('the switch position of the assembly test', () => {
  test('a new position keeps the press slider, the see-through option and the fit text', async () => {
    const fit = { delta: 1, nhanMax: 3.5, chan: 'vai', lechVai: 0.1, chanKimLoai: 0.2 };
    calls.reply = { assembly: { assembled: true, flipped: false, parts: [{ name: 'Truc', role: 'truc', color: '#333333', triangles: [0, 0, 0, 1, 0, 0, 0, 1, 0] }], fit } };
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await openDesign(stored({ mode: 'clicky', values: { ...V, ...MODEPRESET.clicky }, assembly: { x: 0, y: 0, z: 0, xoay: 0, lat: false } }));
    await show3d();
    const shown = () => [host.textContent?.includes('Nhấn thử (mm)'), host.textContent?.includes('Xuyên thấu cap / khay'), host.textContent?.includes('Đỡ tại: vai')];
    expect(shown()).toEqual([true, true, true]);
    calls.holdBuilds = true;
    const shiftX = [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Dịch switch X'))!.querySelector('input') as HTMLInputElement;
    act(() => type(shiftX, '1.5'));
    await advance(400);
    expect(calls.pending.size).toBe(1);
    expect(shown()).toEqual([true, true, true]);
  });
});

describe('"Khôi phục mặc định" after the design left its template', () => {
  const restore = () => act(() => find('button', 'Khôi phục mặc định').click());
  const size = () => Number(field('size', 'input[role="spinbutton"]').value);
  test.each([
    [
      'another product: its own defaults',
      () => act(() => choose([...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Sản phẩm Maker'))!.querySelector('select')!, 'clicky')),
      MODEPRESET.clicky.size,
    ],
    ['a profile: the defaults of its product', () => act(() => find('button', 'Hồ sơ nhỏ').click()), MODEPRESET.keychain.size],
  ])('%s, not the template’s', async (_, leave, expected) => {
    const profile = { name: 'Hồ sơ nhỏ', mode: 'keychain', machine: 'bambu', values: { ...V, size: 35 }, text: newDocument('x').text, layers: {} };
    window.localStorage.setItem('kvt-maker-profiles', JSON.stringify({ profiles: [profile] }));
    const gallery = installGalleryFixture([systemTemplate('maker', 'Móc nhỏ', stored({ values: { ...V, size: 30 } }))]);
    try {
      act(() => root.render(createElement(MakerStudio, { active: true })));
      await openGallery(host, advance);
      await chooseTemplate('Móc nhỏ', advance);
      expect(size()).toBe(30);
      // Still the template's design: its own settings come back.
      act(() => type(field('size', 'input[role="spinbutton"]'), '50'));
      restore();
      expect(size()).toBe(30);
      leave();
      expect(size()).not.toBe(30);
      restore();
      expect(size()).toBe(expected);
    } finally {
      gallery.restore();
    }
  });
});

describe('undoing a picture load', () => {
  const editorImage = () => host.querySelector('[data-testid="maker-editor-image"]')!.getAttribute('src');
  const urlOf = (letter: string) => `data:image/png;base64,${btoa(letter.repeat(256)).slice(0, 8)}`;
  test('brings the older picture back, as "Xem ảnh gốc" and as the source of a new resolution', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('a.png'));
    await advance(150);
    await act(async () => pick('b.png'));
    await advance(150);
    const step = async (title: string) => {
      act(() => (host.querySelector(`button[title="${title}"]`) as HTMLButtonElement).click());
      await advance(150);
    };
    await step('Quay lại cấu hình trước');
    expect(host.querySelector('[data-testid="maker-status"]')!.textContent).toContain('a.png');
    act(() => find('button', 'Xem ảnh gốc').click());
    expect(editorImage()).toBe(urlOf('a'));
    // Redo brings the newer one back the same way.
    await step('Tiến tới cấu hình sau');
    expect(editorImage()).toBe(urlOf('b'));
    await step('Quay lại cấu hình trước');
    calls.reads.length = 0;
    await act(async () => choose(field<HTMLSelectElement>('res', 'select'), '720'));
    await advance(10);
    expect(calls.reads).toEqual([['a.png', 720]]);
    expect(editorImage()).toBe(urlOf('a'));
  });
});

describe('the picked part after a rebuild', () => {
  // A picture part: its layer and the block's own key.
  const block = (layer: number, piece: string) => ({ name: `Mau-${layer + 1}-1`, color: '#ff0000', editKey: piece, pieceKey: piece, layerIndex: layer, art: true, triangles: new Float32Array(9) });
  test.each([
    ['the same block', block(2, '2:40,17'), 'Lớp màu 3'],
    ['another block of the same layer', block(2, '2:41,18'), 'Lớp màu 3'],
    ['no part of its layer: nothing picked', block(1, '1:40,17'), null],
  ])('%s', async (_, rebuilt, heading) => {
    calls.reply = { parts: [block(2, '2:40,17'), block(0, '0:1,1')] };
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('a.png'));
    await advance(150);
    await show3d();
    act(() => calls.viewer.onSelectPart!(block(2, '2:40,17')));
    expect(host.textContent).toContain('Lớp màu 3 · cả lớp');
    calls.reply = { parts: [rebuilt] };
    act(() => field('ringOn').click());
    await advance(400);
    expect(studio().getAttribute('data-built-revision')).toBe(studio().getAttribute('data-revision'));
    expect(host.textContent?.includes('Lớp màu 3 · cả lớp')).toBe(heading !== null);
    expect(calls.viewer.selectedPartKey).toBe(heading ? rebuilt.editKey : '2:40,17');
  });
});

describe('a picture another panel hands over', () => {
  test('a refused emoji is said in the emoji library, not only beside the picture input', async () => {
    calls.refuse = 'Ảnh vượt 32 triệu pixel';
    vi.stubGlobal('fetch', vi.fn(async () => new Response('<svg xmlns="http://www.w3.org/2000/svg"/>')));
    try {
      act(() => root.render(createElement(MakerStudio, { active: true })));
      await act(async () => (host.querySelector('button[aria-label^="Dùng emoji"]') as HTMLButtonElement).click());
      await advance(10);
      expect(host.querySelector('[data-testid="emoji-error"]')?.textContent).toBe('Ảnh vượt 32 triệu pixel');
      expect(studio().getAttribute('data-revision')).toBe('0');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('the export row while a build runs and after it fails', () => {
  const svg = () => host.querySelector('[data-testid="maker-export-svg"]') as HTMLButtonElement | null;
  const lastStatus = () => rows().filter((row) => /(Đang dựng mô hình…|Dựng mô hình hoàn tất|Dựng thất bại|Đã hủy)$/.test(row)).at(-1);
  test('SVG stays offered throughout', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await openDesign(stored({}));
    await show3d();
    expect(svg()?.disabled).toBe(false);
    calls.holdBuilds = true;
    act(() => field('ringOn').click());
    await advance(100);
    expect(calls.pending.size).toBe(1);
    expect(svg()?.disabled).toBe(true);
    calls.holdBuilds = false;
    calls.failWith = 'Bộ dựng hỏng.';
    act(() => field('ringOn').click());
    await settle(() => calls.requests.length === 3);
    expect(lastStatus()).toMatch(/Dựng thất bại$/);
    expect(svg()).not.toBeNull();
  });

  test.each([
    ['Đã hủy dựng Maker.', 'Đã hủy'],
    ['Đã ngừng dựng mô hình', 'Dựng thất bại'],
    ['Không hủy được khối nhập', 'Dựng thất bại'],
  ])('a build failing with "%s" reads "%s"', async (message, status) => {
    calls.failWith = message;
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await openDesign(stored({}));
    await show3d();
    expect(lastStatus()).toMatch(new RegExp(`${status}$`));
  });
});

describe('a design of more colours than the printer has slots', () => {
  test('opens on the capacity chosen; its 3MF says why and nothing is exported', async () => {
    const colours = ['#111111', '#222222', '#333333', '#444444', '#555555'];
    calls.reply = { parts: colours.map((color, i) => ({ name: `Mau-${i + 1}`, color, triangles: new Float32Array(9) })) };
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await openDesign(stored({ values: { ...V, k: 8 } }));
    await show3d();
    expect((host.querySelector('[data-testid="maker-capacity"]') as HTMLSelectElement).value).toBe('4');
    await act(async () => (host.querySelector('[data-testid="maker-export-3mf"]') as HTMLButtonElement).click());
    await advance(10);
    expect(rows().at(-1)).toContain('Mẫu đang dùng 5 màu, nhưng máy chỉ có 4 khe vật liệu. Chọn cùng màu cho các khối để giảm còn tối đa 4 màu.');
    expect(calls.exports).toEqual([]);
  });
});

describe('"Xuất mẫu cấu hình"', () => {
  test('a save that fails says why in the console', async () => {
    calls.jsonSaveFails = 'Không ghi được tệp vào thư mục đã chọn';
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => find('button', 'Xuất mẫu cấu hình').click());
    await advance(500);
    expect(rows().at(-1)).toContain('Không ghi được tệp vào thư mục đã chọn');
  });
});

describe('the editor’s tool keys', () => {
  const pressedTool = () => host.querySelector<HTMLElement>('[data-tool][aria-pressed="true"]')?.dataset.tool;
  const press = (key: string, modifiers: KeyboardEventInit = {}) =>
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...modifiers })));
  test.each<[string, boolean, boolean, string, KeyboardEventInit, string]>([
    ['a plain key on the shown editor', true, false, 'b', {}, 'paint'],
    ['the page hidden behind another studio', false, false, 'b', {}, 'none'],
    ['the 3-D tab shown', true, true, 'v', {}, 'none'],
    ['Ctrl+C', true, false, 'c', { ctrlKey: true }, 'none'],
    ['Alt+K', true, false, 'k', { altKey: true }, 'none'],
    ['Meta+V', true, false, 'v', { metaKey: true }, 'none'],
  ])('%s', async (_, active, on3d, key, modifiers, tool) => {
    act(() => root.render(createElement(MakerStudio, { active })));
    await act(async () => pick('a.png'));
    await advance(150);
    if (on3d) act(() => find('[role="tab"]', '3D · Mô hình').click());
    press(key, modifiers);
    expect(pressedTool()).toBe(tool);
  });

  test('Ctrl+F leaves the zoom; F alone fits the view', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('a.png'));
    await advance(150);
    const view = host.querySelector('.editor-view') as HTMLElement;
    act(() => void view.dispatchEvent(new WheelEvent('wheel', { deltaY: -500, bubbles: true })));
    const status = () => host.querySelector('.editor-status')!.textContent!;
    const zoomed = status();
    expect(zoomed).not.toMatch(/ 100%$/);
    press('f', { ctrlKey: true });
    expect(status()).toBe(zoomed);
    press('f');
    expect(status()).toMatch(/ 100%$/);
  });
});

describe('the colour choices', () => {
  const swatch = (label: string) =>
    ([...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith(label))!.querySelector('.colour-select-swatch') as HTMLElement).style.background;
  const select = (label: string) => [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith(label))!.querySelector('select') as HTMLSelectElement;
  test('"Màu đế" and "Màu đích" show the chosen palette entry as a swatch', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('a.png'));
    await advance(150);
    act(() => find('button', 'Tô màu').click());
    for (const label of ['Màu đế', 'Màu đích']) {
      expect(swatch(label)).toBe('#aa0000');
      act(() => choose(select(label), '1'));
      expect(swatch(label)).toBe('#00bb00');
    }
  });
});

describe('numbers a template configuration leaves open', () => {
  test('are plain boxes; the colour count named by a failure sits with the colours', async () => {
    calls.failWith = `${FIELD_BY_ID.get('k')!.l} quá nhiều cho mẫu này`;
    act(() => root.render(createElement(MakerStudio, { active: true })));
    const templateConfig = { version: 1, groups: [{ label: 'Thông số mẫu', fields: [{ path: 'values.baseH', label: 'Dày', type: 'number', min: 1, max: 10 }] }] };
    await openDesign(stored({ templateConfig }));
    await show3d();
    const tabOf = (id: string) => {
      const panel = host.querySelector(`[data-maker-field="${id}"]`)?.closest('[role="tabpanel"]');
      return panel ? host.querySelector(`#${panel.getAttribute('aria-labelledby')}`)?.textContent?.trim() : undefined;
    };
    expect(tabOf('k')).toBe('Màu & vật liệu');
    for (const id of ['k', 'size']) {
      expect(host.querySelector(`[data-maker-field="${id}"] input[role="spinbutton"]`)).not.toBeNull();
      expect(host.querySelector(`[data-maker-field="${id}"] input[type="range"]`)).toBeNull();
    }
  });
});

describe('a batch of pictures', () => {
  // A batch of one picture whose build the test holds.
  async function runHeldBatch() {
    const input = host.querySelector('[data-testid="batch-pictures"]') as HTMLInputElement;
    Object.defineProperty(input, 'files', { value: [new File([new Uint8Array(4)], 'x.png', { type: 'image/png' })], configurable: true });
    await act(async () => input.dispatchEvent(new Event('change', { bubbles: true })));
    calls.holdBuilds = true;
    await act(async () => (host.querySelector('[data-testid="batch-run"]') as HTMLButtonElement).click());
    await act(async () => {
      await vi.waitFor(() => expect(calls.pending.size).toBe(1));
    });
    return [...calls.pending.keys()][0];
  }

  test('holds the studio’s job: an edit of the design cancels its running build', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    const batchJob = await runHeldBatch();
    act(() => field('ringOn').click());
    expect(calls.cancels).toContain(batchJob);
  });

  test('after "Hủy bộ ảnh" the studio’s build waits until the batch’s build has answered', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('a.png'));
    await advance(150);
    await show3d();
    const batchJob = await runHeldBatch();
    calls.slowCancel = true;
    act(() => find('button', 'Hủy bộ ảnh').click());
    expect(calls.cancels).toContain(batchJob);
    expect((host.querySelector('[data-testid="maker-build"]') as HTMLButtonElement).disabled).toBe(false);
    const asked = calls.requests.length;
    calls.holdBuilds = false;
    act(() => field('ringOn').click());
    await advance(400);
    expect(calls.requests).toHaveLength(asked);
    await act(async () => calls.pending.get(batchJob)!(new Error('Đã hủy')));
    await settle(() => calls.requests.length === asked + 1);
    await settle(() => studio().getAttribute('data-built-revision') === studio().getAttribute('data-revision'));
  });
});

describe('the parameter search while builds go on', () => {
  test('the tab and blocks the user moved to stay as they are', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('a.png'));
    await advance(150);
    const search = host.querySelector('.inspector-search input') as HTMLInputElement;
    act(() => type(search, 'màu'));
    const tabs = [...host.querySelectorAll<HTMLElement>('.inspector-tabs [role="tab"]')];
    expect(tabs.length).toBeGreaterThan(1);
    const other = tabs.find((tab) => tab.getAttribute('aria-selected') !== 'true')!;
    act(() => other.click());
    const panel = host.querySelector(`#${other.getAttribute('aria-controls')}`)!;
    const opened = [...panel.querySelectorAll('details')].filter((block) => block.open);
    for (const block of opened) block.open = false;
    // A change and the build it starts draw the studio again and again.
    act(() => field('ringOn').click());
    await show3d();
    expect(calls.requests.length).toBeGreaterThan(0);
    expect(other.getAttribute('aria-selected')).toBe('true');
    expect(opened.filter((block) => block.open)).toEqual([]);
  });
});

describe('a build reply the page cannot show', () => {
  test('a malformed preview is said in the console; the design and the model stay', async () => {
    calls.reply = { preview: { width: 4, height: 4, rgba: '' } };
    act(() => root.render(createElement(StudioBoundary, { name: 'Maker · Studio ảnh' }, createElement(MakerStudio, { active: true }))));
    await act(async () => pick('a.png'));
    await advance(150);
    await show3d();
    expect(host.querySelector('[data-testid="studio-failure"]')).toBeNull();
    expect(rows().some((row) => row.includes('Kích thước ảnh không hợp lệ'))).toBe(true);
    expect(studio().getAttribute('data-part-count')).toBe('1');
    expect(host.querySelector('[data-testid="maker-status"]')!.textContent).toContain('a.png');
  });

  test('a page that fails to draw says so in its place and starts again on its design', async () => {
    const silence = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      act(() => root.render(createElement('div', null, createElement(StudioBoundary, { name: 'Maker · Studio ảnh' }, createElement(MakerStudio, { active: true })), createElement('p', { id: 'next-door' }, 'Trang bên'))));
      await act(async () => pick('a.png'));
      await advance(150);
      act(() => field('ringOn').click());
      const revision = studio().getAttribute('data-revision');
      calls.viewerFails = true;
      await show3d();
      const failure = host.querySelector('[data-testid="studio-failure"]')!;
      expect(failure.getAttribute('role')).toBe('alert');
      expect(failure.textContent).toContain(studioFailedText('Maker · Studio ảnh'));
      expect(host.querySelector('#next-door')?.textContent).toBe('Trang bên');
      calls.viewerFails = false;
      await act(async () => find('button', 'Mở lại').click());
      await advance(10);
      expect(studio().getAttribute('data-revision')).toBe(revision);
      expect(field('ringOn').checked).toBe(!V.ringOn);
      expect(host.querySelector('[data-testid="maker-status"]')!.textContent).toContain('a.png · 8 × 8 px');
      expect(host.querySelector('[data-testid="maker-editor-image"]')!.getAttribute('src')).toContain('data:image/png');
    } finally {
      silence.mockRestore();
    }
  });
});
