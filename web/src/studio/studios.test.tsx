// @vitest-environment happy-dom
// What the studio core gives every studio, tried on the text, keycap and
// timetable pages against the desktop commands answered from memory (the
// design store keeps what `checkpoint_design` writes): the checkpoint of an
// edited design and its status in the header, the newest design of the
// page's own products restored at start, designs handed between the keycap
// and the timetable pages, the timetable's template fields and baseline,
// and the messages of a failed build.
import 'fake-indexeddb/auto';
import { act, createElement } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { advance, closeTestPage, openTestPage } from './testPage';

interface Call {
  name: string;
  args: Record<string, unknown>;
}

const native = vi.hoisted(() => ({
  calls: [] as Call[],
  designs: new Map<string, Record<string, unknown>>(),
  fail: null as null | ((call: Call) => unknown),
  saved: [] as { name: string; text: string }[],
}));

const triangle = [0, 0, 0, 1, 0, 0, 0, 1, 0];

vi.mock('../native/bridge', async (original) => ({
  ...(await original<typeof import('../native/bridge')>()),
  invokeCommand: async (name: string, args: Record<string, unknown> = {}) => {
    const call = { name, args };
    native.calls.push(call);
    const failure = native.fail?.(call);
    if (failure !== undefined) throw failure;
    switch (name) {
      case 'checkpoint_design': {
        const record = args.record as Record<string, unknown>;
        native.designs.set(`${record.kind}:${record.id}`, structuredClone(record));
        return null;
      }
      case 'list_designs':
        return [...native.designs.values()]
          .map(({ document: _document, ...summary }) => summary)
          .sort((a, b) => String(b.updatedAt).localeCompare(String(a.updatedAt)));
      case 'load_design':
        return native.designs.get(`${args.kind}:${args.id}`) ?? null;
      case 'build_local_text':
        return { parts: [{ name: 'Chữ', color: '#ffd93b', triangles: triangle }], warnings: [], measurements: { rong: 1, cao: 1, day: 1 } };
      case 'build_local_character_product':
        return { parts: [{ name: 'Thân', color: '#e8784c', triangles: triangle }], objects: [], measurements: { rong: 1, cao: 1, day: 1 }, warnings: [] };
      case 'build_local_timetable':
        return { parts: [{ name: 'Nền bảng', color: '#f4efe6', triangles: new Float32Array(9) }], warnings: [], measurements: { rong: 1, cao: 1, day: 4 } };
      case 'list_installed_fonts':
        return [];
      default:
        return null;
    }
  },
  saveJsonFile: async (value: unknown, name: string) => {
    native.saved.push({ name, text: JSON.stringify(value) });
    return `/tmp/${name}`;
  },
}));
vi.mock('../viewer/ModelViewer', () => ({ ModelViewer: () => null }));
// A policy that offers every character product and the timetable.
vi.mock('../policy/experience', async (original) => ({
  ...(await original<typeof import('../policy/experience')>()),
  productAllowed: () => true,
}));

import { chooseTemplate, installGalleryFixture, openGallery, systemTemplate } from '../gallery/galleryFixture';
import { OPEN_DESIGN_EVENT, OPENED_TEXT, RESTORED_TEXT, SAVED_TEXT } from '../designs/useDesignCheckpoint';
import { defaultCharacters } from '../manufacturing/characterDesign';
import { ManufacturingStudio } from '../manufacturing/ManufacturingStudio';
import { PRUSA_SLICER_NOTE } from '../print/PrusaSlicerNote';
import { TextStudio } from '../text/TextStudio';
import { newTextDocument } from '../text/textDocument';
import { TimetableStudio } from '../timetable/TimetableStudio';
import { defaultSettings } from '../timetable/timetableTable';

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  native.calls.length = 0;
  native.designs.clear();
  native.fail = null;
  native.saved.length = 0;
  ({ host, root } = openTestPage(true));
});
afterEach(() => closeTestPage({ host, root }, true));

const page = (studio: string) => host.querySelector(`[data-studio="${studio}"]`) as HTMLElement;
const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;

function setValue(element: HTMLInputElement | HTMLTextAreaElement, value: string) {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')!.set!.call(element, value);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

// The input of a template field, by its label.
function fieldInput(label: string): HTMLInputElement {
  const caption = [...host.querySelectorAll('label')].find((l) => l.textContent === label);
  if (!caption) throw new Error(`no field ${label}`);
  return (caption.htmlFor ? document.getElementById(caption.htmlFor) : caption.querySelector('input')) as HTMLInputElement;
}

function store(kind: string, document: Record<string, unknown>, updatedAt: string, name: string) {
  native.designs.set(`${kind}:${document.id}`, { kind, id: document.id, revision: document.revision, name, updatedAt, document });
}

const ID = (n: number) => `00000000-0000-4000-8000-00000000000${n}`;
const manufacturing = (n: number, product: string, patch: Record<string, unknown> = {}) => ({
  schemaVersion: 1,
  id: ID(n),
  revision: 5,
  product,
  characters: { ...defaultCharacters(), text: `K${n}` },
  settings: defaultSettings(),
  machine: 'bambu',
  stickers: {},
  ...patch,
});

function chooseFile(selector: string, document: unknown) {
  const input = host.querySelector(selector) as HTMLInputElement;
  Object.defineProperty(input, 'files', { value: [new File([JSON.stringify(document)], 'thiet-ke.kvtmanufacture')], configurable: true });
  return act(async () => void input.dispatchEvent(new Event('change', { bubbles: true })));
}

// Every page draws its whole form, which takes a while on a busy machine.
describe('checkpoints of every studio', { timeout: 30_000 }, () => {
  test.each([
    ['text', () => createElement(TextStudio, { active: true }), 'text-status', '[data-testid="text-main"]', 'Nguyễn Thị'],
    ['timetable', () => createElement(TimetableStudio, { active: true }), 'timetable-status', '[data-setting="tieuDe.chu"] input', 'Minh Khai'],
  ])('the %s page stores its design 3 s after an edit and says so in its header', async (kind, studio, status, field, text) => {
    act(() => root.render(studio()));
    await advance(400);
    const before = native.calls.filter((c) => c.name === 'checkpoint_design').length;
    act(() => setValue(host.querySelector(field) as HTMLInputElement, text));
    await advance(2_900);
    expect(native.calls.filter((c) => c.name === 'checkpoint_design')).toHaveLength(before);
    await advance(300);
    const writes = native.calls.filter((c) => c.name === 'checkpoint_design');
    expect(writes).toHaveLength(before + 1);
    const record = writes[writes.length - 1].args.record as Record<string, unknown>;
    expect(record.kind).toBe(kind === 'text' ? 'text' : 'manufacturing');
    expect(JSON.stringify(record.document)).toContain(text);
    expect(host.querySelector(`[data-testid="${status}"]`)?.textContent).toContain(SAVED_TEXT);
  });

  test('a text design comes back at start with its name and parameters, and the header says so', async () => {
    store('text', { ...newTextDocument(ID(1)), revision: 7, parameters: { ...newTextDocument(ID(1)).parameters, chu: 'Nguyễn Thị' } }, '2026-01-01T00:00:00.000Z', 'Móc khóa chữ');
    act(() => root.render(createElement(TextStudio, { active: true })));
    await advance(400);
    expect((host.querySelector('[data-testid="text-main"]') as HTMLTextAreaElement).value).toBe('Nguyễn Thị');
    expect(page('text').dataset.revision).toBe('7');
    expect(host.querySelector('[data-testid="text-status"]')?.textContent).toBe(`${RESTORED_TEXT} · Chưa lưu · revision 7`);
  });

  test('the keycap and the timetable pages each restore the newest design of their own products', async () => {
    store('manufacturing', manufacturing(1, 'charm'), '2026-01-01T00:00:00.000Z', 'charm');
    store('manufacturing', manufacturing(2, 'timetable', { settings: { ...defaultSettings(), tieuDe: { ...defaultSettings().tieuDe as object, chu: 'Minh Khai' } } }), '2026-02-01T00:00:00.000Z', 'timetable');
    act(() =>
      root.render(
        createElement('div', null, createElement(ManufacturingStudio, { active: true }), createElement(TimetableStudio, { active: false })),
      ),
    );
    await advance(400);
    expect(page('manufacturing').dataset.product).toBe('charm');
    expect((page('manufacturing').querySelector('textarea') as HTMLTextAreaElement).value).toBe('K1');
    expect(page('timetable').querySelector<HTMLInputElement>('[data-setting="tieuDe.chu"] input')!.value).toBe('Minh Khai');
    expect(host.querySelector('[data-testid="manufacturing-status"]')?.textContent).toBe(`Revision 5 · ${RESTORED_TEXT}`);
    expect(host.querySelector('[data-testid="timetable-status"]')?.textContent).toBe(`Revision 5 · ${RESTORED_TEXT}`);
  });
});

// The studios share their export row: PrusaSlicer users are told beside
// the 3MF button that the STL is their file.
describe('the 3MF export of every studio', { timeout: 30_000 }, () => {
  test.each([
    ['text', () => createElement(TextStudio, { active: true })],
    ['manufacturing', () => createElement(ManufacturingStudio, { active: true })],
    ['timetable', () => createElement(TimetableStudio, { active: true })],
  ])('the %s page tells PrusaSlicer users beside its 3MF button to take the STL', async (studio, render) => {
    act(() => root.render(render()));
    await advance(400);
    const exportButton = host.querySelector(`[data-testid="${studio}-export-3mf"]`) as HTMLButtonElement;
    expect(exportButton.parentElement?.querySelector('[data-testid="prusa-slicer-note"]')?.textContent).toBe(PRUSA_SLICER_NOTE);
  });
});

describe('designs between the keycap and the timetable pages', { timeout: 30_000 }, () => {
  const both = () =>
    act(() =>
      root.render(
        createElement('div', null, createElement(ManufacturingStudio, { active: true, onProductChange: (p: string) => moved.push(p) }), createElement(TimetableStudio, { active: false })),
      ),
    );
  let moved: string[] = [];
  beforeEach(() => {
    moved = [];
  });

  test('a timetable file opened in the keycap page opens in the timetable page, which comes on screen', async () => {
    window.confirm = () => true;
    both();
    await advance(400);
    const title = 'Thời khóa biểu 5A';
    await chooseFile('[data-studio="manufacturing"] input[accept=".kvtmanufacture,.json"]', manufacturing(3, 'timetable', { settings: { ...defaultSettings(), tieuDe: { ...defaultSettings().tieuDe as object, chu: title } } }));
    await advance(100);
    expect(moved).toEqual(['timetable']);
    expect(page('manufacturing').dataset.product).toBe('keycap');
    expect(page('manufacturing').dataset.revision).toBe('0');
    expect(page('timetable').querySelector<HTMLInputElement>('[data-setting="tieuDe.chu"] input')!.value).toBe(title);
    expect(page('timetable').dataset.revision).toBe('5');
    // The file was no library design: neither header says so.
    expect(host.textContent).not.toContain(OPENED_TEXT);
  });

  test('the timetable asked of the keycap page leaves its design alone', async () => {
    act(() => root.render(createElement(ManufacturingStudio, { active: true, requestedProduct: 'keycap' })));
    await advance(400);
    act(() => setValue(page('manufacturing').querySelector('textarea')!, 'KVT'));
    await advance(400);
    const revision = page('manufacturing').dataset.revision;
    act(() => root.render(createElement(ManufacturingStudio, { active: false, requestedProduct: 'timetable' })));
    await advance(3_500);
    expect(page('manufacturing').dataset.product).toBe('keycap');
    expect(page('manufacturing').dataset.revision).toBe(revision);
    const stored = [...native.designs.values()].map((record) => record.name);
    expect(stored).toEqual(['keycap']);
  });

  test('a timetable template opened in the timetable page is not claimed by the keycap header', async () => {
    both();
    await advance(400);
    await act(async () => void window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail: { kind: 'manufacturing', document: manufacturing(4, 'timetable') } })));
    await advance(100);
    expect(host.querySelector('[data-testid="timetable-status"]')?.textContent).toContain(OPENED_TEXT);
    expect(host.querySelector('[data-testid="manufacturing-status"]')?.textContent).not.toContain(OPENED_TEXT);
    expect(page('manufacturing').dataset.revision).toBe('0');
  });
});

describe('the timetable keeps its template', { timeout: 30_000 }, () => {
  const template = () =>
    manufacturing(6, 'timetable', {
      templateConfig: { version: 1, groups: [{ label: 'Lớp của bé', fields: [{ path: 'settings.tieuDe.chu', label: 'Tiêu đề lớp', type: 'text' }] }] },
      settings: { ...defaultSettings(), tieuDe: { ...defaultSettings().tieuDe as object, chu: 'Lớp 1A' } },
    });

  test('its fields show and write by path, "Lưu thiết kế" keeps the configuration and "Khôi phục mặc định" gives back the template', async () => {
    const gallery = installGalleryFixture([systemTemplate('timetable', 'Lớp của bé', template())]);
    try {
      act(() => root.render(createElement(TimetableStudio, { active: true })));
      await advance(400);
      await openGallery(host, advance);
      await chooseTemplate('Lớp của bé', advance);
      await advance(100);
      expect(fieldInput('Tiêu đề lớp').value).toBe('Lớp 1A');
      act(() => setValue(fieldInput('Tiêu đề lớp'), 'Lớp 2B'));
      await advance(800);
      const built = native.calls.filter((c) => c.name === 'build_local_timetable');
      expect((built[built.length - 1].args.request as { settings: { tieuDe: { chu: string } } }).settings.tieuDe.chu).toBe('Lớp 2B');

      await act(async () => button('Lưu thiết kế')!.click());
      const saved = JSON.parse(native.saved[native.saved.length - 1].text);
      expect(saved.templateConfig.groups[0].fields[0].path).toBe('settings.tieuDe.chu');
      expect(saved.settings.tieuDe.chu).toBe('Lớp 2B');

      // The baseline is the template's own settings, not the board's defaults.
      act(() => button('Khôi phục mặc định')!.click());
      await advance(800);
      const last = native.calls.filter((c) => c.name === 'build_local_timetable').pop()!;
      expect((last.args.request as { settings: { tieuDe: { chu: string } } }).settings.tieuDe.chu).toBe('Lớp 1A');
    } finally {
      gallery.restore();
    }
  });
});

describe('"Mở" with a file that is not JSON', { timeout: 30_000 }, () => {
  test.each([
    ['text', () => createElement(TextStudio, { active: true }), '[data-studio="text"] input[accept=".kvttext,.json"]', 'Sai schema hoặc metadata dự án'],
    ['keycap', () => createElement(ManufacturingStudio, { active: true }), '[data-studio="manufacturing"] input[accept=".kvtmanufacture,.json"]', 'Thiết kế không hợp lệ'],
  ])('the %s page says the design is invalid, in its own words, and keeps its design', async (_page, studio, selector, sentence) => {
    act(() => root.render(studio()));
    await advance(400);
    const input = host.querySelector(selector) as HTMLInputElement;
    const revision = (input.closest('[data-studio]') as HTMLElement).dataset.revision;
    Object.defineProperty(input, 'files', { value: [new File(['PK\u0003\u0004 not a design'], 'thiet-ke.kvttext')], configurable: true });
    await act(async () => void input.dispatchEvent(new Event('change', { bubbles: true })));
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(sentence);
    expect((input.closest('[data-studio]') as HTMLElement).dataset.revision).toBe(revision);
  });
});

describe('messages of a failed text build', { timeout: 30_000 }, () => {
  test('a glyph the font lacks shows the font message and "Dùng Be Vietnam Pro", which switches both lines to it', async () => {
    native.fail = (call) => (call.name === 'build_local_text' && (call.args.request as { parameters: { font: string } }).parameters.font !== 'BeVietnamProBold' ? 'UNSUPPORTED_GLYPH: 🦄' : undefined);
    act(() => root.render(createElement(TextStudio, { active: true })));
    await advance(400);
    act(() => setValue(host.querySelector('[data-testid="text-main"]') as HTMLTextAreaElement, 'Bé Na 🦄'));
    // A font without the glyph, through the form's picker value.
    await act(async () => void window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail: { kind: 'text', document: { ...newTextDocument(ID(8)), revision: 1, parameters: { ...newTextDocument(ID(8)).parameters, chu: 'Bé Na 🦄', font: 'Lobster', fontPhu: 'Pacifico' } } } })));
    await advance(400);
    expect(host.textContent).toContain('Font đang chọn không có ký tự “🦄”. Chọn font hỗ trợ tiếng Việt hoặc bấm “Dùng Be Vietnam Pro”.');
    expect(host.textContent).not.toContain('UNSUPPORTED_GLYPH');
    expect(host.querySelector('.text-stage-status')?.textContent).toBe('Sẵn sàng dựng mô hình');
    await act(async () => button('Dùng Be Vietnam Pro')!.click());
    await advance(400);
    const last = native.calls.filter((c) => c.name === 'build_local_text').pop()!;
    expect((last.args.request as { parameters: Record<string, unknown> }).parameters).toMatchObject({ font: 'BeVietnamProBold', fontPhu: '' });
    expect(host.querySelector('.text-stage-status')?.textContent).toBe('Sẵn sàng dựng mô hình');
    expect(button('Dùng Be Vietnam Pro')).toBeUndefined();
  });
});
