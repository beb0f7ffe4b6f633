// @vitest-environment happy-dom
// The keycap and charm page with the native commands answered in the test:
// a builder failure lands in the console, a reply for an old revision is
// dropped, the 3MF is written from the builder's print objects, and a
// template from the gallery opens with its fields and its baseline.
import 'fake-indexeddb/auto';
import { act, createElement } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { advance, closeTestPage, openTestPage } from '../studio/testPage';

interface Call {
  name: string;
  payload: Record<string, unknown>;
  answer: (value: unknown) => void;
  fail: (failure: unknown) => void;
}

const calls = vi.hoisted(() => ({
  commands: [] as Call[],
  saved: [] as { bytes: Uint8Array; name: string }[],
}));

vi.mock('../native/bridge', async (original) => ({
  ...(await original<typeof import('../native/bridge')>()),
  invokeCommand: (name: string, payload: Record<string, unknown>) => {
    if (name === 'list_installed_fonts') return Promise.resolve([]);
    return new Promise((answer, fail) => calls.commands.push({ name, payload, answer, fail }));
  },
  saveFile: (bytes: Uint8Array, name: string) => {
    calls.saved.push({ bytes, name });
    return Promise.resolve('/tmp/' + name);
  },
}));
vi.mock('../viewer/ModelViewer', () => ({ ModelViewer: () => null }));

import { ManufacturingStudio } from './ManufacturingStudio';
import { defaultCharacters } from './characterDesign';
import { chooseTemplate, installGalleryFixture, openGallery, systemTemplate } from '../gallery/galleryFixture';
import { OPEN_DESIGN_EVENT } from '../designs/useDesignCheckpoint';

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  calls.commands.length = 0;
  calls.saved.length = 0;
  ({ host, root } = openTestPage(true));
});
afterEach(() => closeTestPage({ host, root }, true));


const builds = () => calls.commands.filter((c) => c.name === 'build_local_character_product');
const cancels = () => calls.commands.filter((c) => c.name === 'cancel_local_keycaps').map((c) => c.payload.jobId);
const byTestId = (id: string) => host.querySelector(`[data-testid="${id}"]`) as HTMLButtonElement;
const page = () => host.querySelector('[data-studio="manufacturing"]') as HTMLElement;

function type(textarea: HTMLTextAreaElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  setter.call(textarea, text);
  textarea.dispatchEvent(new Event('input', { bubbles: true }));
}

const triangle = [0, 0, 0, 10, 0, 0, 0, 10, 0];
const reply = (withObjects: boolean | 'empty') => ({
  parts: [{ name: 'Thân A', color: '#e8784c', triangles: triangle }],
  ...(withObjects === 'empty' ? { objects: [] } : withObjects ? { objects: [{ name: 'A', plate: 0, parts: [{ name: 'Thân A', color: '#e8784c', triangles: triangle }] }] } : {}),
  measurements: { rong: 10, cao: 10, day: 5 },
  warnings: [],
});

describe('keycap and charm page', () => {
  test('the first build starts by itself with the request of the page; a builder failure shows in the console', async () => {
    act(() => root.render(createElement(ManufacturingStudio, { active: true })));
    expect(host.querySelector('h2')!.textContent).toBe('Keycap');
    await advance(60);
    expect(builds()).toHaveLength(1);
    const call = builds()[0];
    expect(call.payload).toMatchObject({ product: 'keycap', request: { text: 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789', font: 'BeVietnamProBold', size: 8, mode: 'noi' } });
    expect(Object.keys(call.payload.connection as object)).toEqual(['url', 'token']);
    await act(async () => call.fail({ code: 'unavailable', message: 'Bộ dựng Keycap chưa có trong phiên bản này.' }));
    expect(host.textContent).toContain('Bộ dựng Keycap chưa có trong phiên bản này.');
    expect(byTestId('manufacturing-export-3mf').disabled).toBe(true);
  });

  test('a reply that arrives after the revision changed is not shown, and the old job is cancelled', async () => {
    act(() => root.render(createElement(ManufacturingStudio, { active: true })));
    await advance(60);
    const first = builds()[0];
    act(() => type(host.querySelector('textarea') as HTMLTextAreaElement, 'AB'));
    expect(cancels()).toContain(first.payload.jobId);
    await act(async () => first.answer(reply(true)));
    expect(page().dataset.partCount).toBe('0');
    expect(page().dataset.builtRevision).toBe('-1');
    await advance(800);
    expect(builds()).toHaveLength(2);
    expect((builds()[1].payload.request as { text: string }).text).toBe('AB');
    await act(async () => builds()[1].answer(reply(true)));
    expect(page().dataset.partCount).toBe('1');
    expect(page().dataset.builtRevision).toBe(page().dataset.revision);
  });

  // Each control's edits are named by its label: the native build follows a
  // select or the font picker after 250 ms, as it does a number, and one
  // undo step takes back quick changes of one control.
  test('a select or font change is a value edit of its label: built after 250 ms, merged in one undo step', async () => {
    act(() => root.render(createElement(ManufacturingStudio, { active: true })));
    await advance(60);
    await act(async () => builds()[0].answer(reply(true)));
    const mode = [...host.querySelectorAll('label.text-field')].find((l) => l.textContent?.startsWith('Kiểu chữ'))!.querySelector('select') as HTMLSelectElement;
    const choose = (value: string) => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')!.set!.call(mode, value);
      mode.dispatchEvent(new Event('change', { bubbles: true }));
    };
    act(() => choose('kham'));
    await advance(100);
    act(() => choose('noi'));
    act(() => choose('kham'));
    await advance(240);
    expect(builds()).toHaveLength(1);
    await advance(20);
    expect(builds()).toHaveLength(2);
    await act(async () => builds()[1].answer(reply(true)));
    const undo = host.querySelector('[aria-label="Lịch sử chỉnh sửa"] button') as HTMLButtonElement;
    act(() => undo.click());
    expect(mode.value).toBe('noi');
    expect(undo.disabled).toBe(true);
    // "Mở thiết kế" opens a design file, the input named "Mở bộ sản phẩm".
    const open = host.querySelector('input[type="file"][accept=".kvtmanufacture,.json"]')!.closest('label')!;
    expect(open.querySelector('.file-button-face')?.textContent).toBe('Mở thiết kế');
    expect(open.querySelector('.file-button-label')?.textContent).toBe('Mở bộ sản phẩm');
  });

  test('a build cancelled because the text changed fails quietly: no error line, the next build runs', async () => {
    act(() => root.render(createElement(ManufacturingStudio, { active: true })));
    await advance(60);
    const first = builds()[0];
    act(() => type(host.querySelector('textarea') as HTMLTextAreaElement, 'AB'));
    await act(async () => first.fail({ code: 'cancelled', message: 'Đã huỷ đọc font.' }));
    expect(host.querySelectorAll('.build-console-row.level-error')).toHaveLength(0);
    expect(host.textContent).not.toContain('Đã huỷ đọc font.');
    await advance(800);
    expect(builds()).toHaveLength(2);
  });

  test.each([
    ['with print objects the 3MF project is written and saved', true, 'keycap-r0.3mf', ''],
    ['without print objects nothing is saved', false, '', 'Chưa có dữ liệu ký tự để xuất.'],
    ['an empty list of print objects is none', 'empty', '', 'Chưa có dữ liệu ký tự để xuất.'],
  ])('%s', async (_, withObjects, savedName, message) => {
    act(() => root.render(createElement(ManufacturingStudio, { active: true })));
    await advance(60);
    await act(async () => builds()[0].answer(reply(withObjects as boolean | 'empty')));
    expect(byTestId('manufacturing-export-3mf').disabled).toBe(false);
    await act(async () => byTestId('manufacturing-export-3mf').click());
    await advance(10);
    expect(calls.saved.map((s) => s.name)).toEqual(savedName ? [savedName] : []);
    if (savedName) expect([...calls.saved[0].bytes.slice(0, 2)]).toEqual([0x50, 0x4b]);
    if (message) expect(host.textContent).toContain(message);
  });
  test.each([
    ['a charm design under a keycap-only policy is refused', 'charm', 'Sản phẩm chưa có trong bản trải nghiệm', '0'],
    ['a keycap design replaces the page after the confirmation', 'keycap', '', '7'],
  ])('%s', async (_, product, message, revision) => {
    window.confirm = () => true;
    act(() => root.render(createElement(ManufacturingStudio, { active: false })));
    const design = { schemaVersion: 1, id: '0f8fad5b-d9cb-469f-a165-70867728950e', revision: 7, product, characters: { text: 'QR' }, settings: {} };
    const input = host.querySelector('input[accept=".kvtmanufacture,.json"]') as HTMLInputElement;
    Object.defineProperty(input, 'files', { value: [new File([JSON.stringify(design)], 'x.kvtmanufacture')], configurable: true });
    await act(async () => input.dispatchEvent(new Event('change', { bubbles: true })));
    await advance(10);
    expect(page().dataset.revision).toBe(revision);
    if (message) expect(host.textContent).toContain(message);
    else expect((host.querySelector('textarea') as HTMLTextAreaElement).value).toBe('QR');
  });

  test('a keycap template opens as a new design with its fields; they write by path and restoring defaults gives back the template', async () => {
    const characters = { ...defaultCharacters(), text: 'KVT', size: 12, baseColor: '#112233' };
    const templateDoc = {
      templateConfig: {
        version: 1,
        groups: [
          {
            label: 'Chữ trên keycap',
            fields: [
              { path: 'characters.size', label: 'Cỡ chữ mẫu', type: 'number', min: 3, max: 40, step: 0.5 },
              { path: 'characters.text', label: 'Ký tự mẫu', type: 'text' },
            ],
          },
        ],
      },
      schemaVersion: 1,
      machine: 'bambu',
      stickers: {},
      id: '3c2b1a09-8f7e-4d6c-9b5a-4f3e2d1c0b0a',
      revision: 4,
      product: 'keycap',
      characters,
      settings: {},
    };
    const gallery = installGalleryFixture([systemTemplate('keycap', 'Keycap KVT', templateDoc)]);
    const opened: { id: string; revision: number }[] = [];
    const listen = (event: Event) => opened.push((event as CustomEvent).detail.document);
    window.addEventListener(OPEN_DESIGN_EVENT, listen);
    const lastRequest = () => builds()[builds().length - 1].payload.request as { text: string; size: number; baseColor: string };
    const answerLast = () => act(async () => builds()[builds().length - 1].answer(reply(true)));
    const field = (label: string) => {
      const caption = [...host.querySelectorAll('label')].find((l) => l.textContent === label)!;
      return (caption.htmlFor ? document.getElementById(caption.htmlFor) : caption.querySelector('input')) as HTMLInputElement;
    };
    const setField = (input: HTMLInputElement, value: string) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    try {
      act(() => root.render(createElement(ManufacturingStudio, { active: true })));
      await advance(60);
      await answerLast();
      await openGallery(host, advance);
      expect(gallery.apps).toEqual(['keycap']);
      await chooseTemplate('Keycap KVT', advance);
      expect(opened).toHaveLength(1);
      expect(opened[0].id).not.toBe(templateDoc.id);
      expect(opened[0].revision).toBe(0);
      expect(page().dataset.revision).toBe('0');
      await advance(60);
      expect(lastRequest()).toMatchObject({ text: 'KVT', size: 12, baseColor: '#112233' });
      await answerLast();

      // The template's fields replace the page's controls and write by path.
      expect(host.querySelector('textarea')).toBeNull();
      const count = builds().length;
      act(() => setField(field('Cỡ chữ mẫu'), '20'));
      await advance(300);
      expect(builds()).toHaveLength(count + 1);
      expect(lastRequest()).toMatchObject({ text: 'KVT', size: 20 });
      await answerLast();
      await advance(200);
      expect(host.textContent).toContain('Cập nhật Cỡ chữ mẫu: 20');
      // A text edit waits for the typing pause.
      act(() => setField(field('Ký tự mẫu'), 'ABC'));
      await advance(300);
      expect(builds()).toHaveLength(count + 1);
      await advance(500);
      expect(lastRequest()).toMatchObject({ text: 'ABC', size: 20 });
      await answerLast();

      const revision = Number(page().dataset.revision);
      act(() => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Khôi phục mặc định')!.click());
      await advance(60);
      expect(Number(page().dataset.revision)).toBe(revision + 1);
      expect(lastRequest()).toMatchObject({ text: 'KVT', size: 12, baseColor: '#112233' });
      await answerLast();

      // Another design is not the template's: restoring gives the defaults and keeps its text.
      const other = { ...templateDoc, templateConfig: undefined, id: '5e4d3c2b-1a09-4f8e-8d7c-6b5a4f3e2d1c', characters: { ...characters, text: 'XY', size: 30 } };
      await act(async () => void window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail: { kind: 'manufacturing', document: other } })));
      await advance(60);
      await answerLast();
      expect(host.querySelector('textarea')).not.toBeNull();
      act(() => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Khôi phục mặc định')!.click());
      await advance(60);
      expect(lastRequest()).toMatchObject({ ...defaultCharacters(), text: 'XY' });
    } finally {
      window.removeEventListener(OPEN_DESIGN_EVENT, listen);
      gallery.restore();
    }
  });

  test('a timetable design opened in the page is left to the timetable page', async () => {
    act(() => root.render(createElement(ManufacturingStudio, { active: true })));
    await advance(60);
    const timetable = { schemaVersion: 1, id: '5e4d3c2b-1a09-4f8e-8d7c-6b5a4f3e2d1c', revision: 3, product: 'timetable', characters: defaultCharacters(), settings: {} };
    await act(async () => void window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail: { kind: 'manufacturing', document: timetable } })));
    await advance(60);
    expect(page().dataset.product).toBe('keycap');
    expect(page().dataset.revision).toBe('0');
  });
});
