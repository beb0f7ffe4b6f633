// @vitest-environment happy-dom
// The text studio page with the native text commands answered in the test:
// the build 700 ms after typing, an out-of-range size that blocks saving and
// building, the product switch, exports by the build's job id, emoji that
// no font prints, and the template gallery.
import 'fake-indexeddb/auto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { act, createElement } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { advance, closeTestPage, openTestPage } from '../studio/testPage';

const calls = vi.hoisted(() => ({
  builds: [] as { jobId: string; parameters: Record<string, unknown>; revision: number; at: number }[],
  exports: [] as { jobId: string; format: string }[],
  saved: [] as { bytes: number[]; name: string; type?: string }[],
  // The failure of builds whose main text holds this, when set.
  failOn: null as { text: string; failure: string } | null,
  // While set, builds answer only once it resolves.
  hold: null as Promise<void> | null,
}));

vi.mock('../native/builders', () => ({
  buildLocalText: async (call: { jobId: string; request: { parameters: Record<string, unknown>; revision: number } }) => {
    calls.builds.push({ jobId: call.jobId, parameters: call.request.parameters, revision: call.request.revision, at: Date.now() });
    if (calls.hold) await calls.hold;
    if (calls.failOn && String(call.request.parameters.chu).includes(calls.failOn.text)) return Promise.reject(new Error(calls.failOn.failure));
    return Promise.resolve({ parts: [{ name: 'Chữ', color: '#ffd93b', triangles: [0, 0, 0, 1, 0, 0, 0, 1, 0] }], warnings: [], measurements: { rong: 1, cao: 1, day: 1 } });
  },
  cancelLocalText: () => Promise.resolve(),
  releaseLocalText: () => Promise.resolve(),
  exportLocalText: (call: { jobId: string; format: string }) => {
    calls.exports.push({ jobId: call.jobId, format: call.format });
    return Promise.resolve([1, 2, 3]);
  },
}));
vi.mock('../native/bridge', async (original) => ({
  ...(await original<typeof import('../native/bridge')>()),
  invokeCommand: () => Promise.resolve([]),
  saveFile: (bytes: Uint8Array, name: string, type?: string) => {
    calls.saved.push({ bytes: [...bytes], name, type });
    return Promise.resolve('/tmp/' + name);
  },
}));
vi.mock('../viewer/ModelViewer', () => ({ ModelViewer: () => null }));

import { TextStudio } from './TextStudio';
import { PRESETS } from './textCatalog';
import { newTextDocument } from './textDocument';
import { chooseTemplate, installGalleryFixture, openGallery, systemTemplate } from '../gallery/galleryFixture';
import { OPEN_DESIGN_EVENT } from '../designs/useDesignCheckpoint';

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  calls.builds.length = 0;
  calls.exports.length = 0;
  calls.saved.length = 0;
  calls.failOn = null;
  calls.hold = null;
  ({ host, root } = openTestPage(true));
});
afterEach(() => closeTestPage({ host, root }));


function setInput(element: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement, value: string) {
  const prototype = Object.getPrototypeOf(element);
  Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(element, value);
  element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
}

const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
const studio = () => host.querySelector('[data-studio="text"]') as HTMLElement;

// The whole form is mounted (about 130 controls), which happy-dom takes a while to draw.
describe('text studio', { timeout: 30_000 }, () => {
  test('builds the new design, then 700 ms after the last key of a typed name', async () => {
    act(() => root.render(createElement(TextStudio, { active: true })));
    await advance(300);
    expect(calls.builds).toHaveLength(1);
    expect(calls.builds[0].revision).toBe(0);

    const text = host.querySelector('[data-testid="text-main"]') as HTMLTextAreaElement;
    act(() => setInput(text, 'Nguyễn'));
    await advance(300);
    act(() => setInput(text, 'Nguyễn Văn An'));
    const lastKey = Date.now();
    await advance(690);
    expect(calls.builds).toHaveLength(1);
    await advance(20);
    expect(calls.builds).toHaveLength(2);
    expect(calls.builds[1].at - lastKey).toBeGreaterThanOrEqual(700);
    expect(calls.builds[1].parameters.chu).toBe('Nguyễn Văn An');
    expect(studio().getAttribute('data-built-revision')).toBe(studio().getAttribute('data-revision'));
  });

  test('a size of 301 blocks saving and building and says which field; correcting it builds again', async () => {
    act(() => root.render(createElement(TextStudio, { active: true })));
    await advance(300);
    const size = host.querySelector('[data-text-field="caoChu"] input') as HTMLInputElement;
    act(() => setInput(size, '301'));
    await advance(1000);
    expect(calls.builds).toHaveLength(1);
    expect(button('Lưu').disabled).toBe(true);
    expect(button('Dựng mô hình').disabled).toBe(true);
    expect(host.querySelector('.text-form-alert')?.textContent).toBe('Có thông số ngoài giới hạn. Chỉnh lại trước khi lưu hoặc dựng.');
    expect(host.textContent).toContain('Thông số ngoài giới hạn: Size chữ');
    act(() => setInput(size, ''));
    await advance(1000);
    expect(button('Lưu').disabled).toBe(true);
    act(() => setInput(size, '30'));
    await advance(300);
    expect(button('Lưu').disabled).toBe(false);
    expect(calls.builds).toHaveLength(2);
    expect(calls.builds[1].parameters.caoChu).toBe(30);
  });

  // An emoji that no offered font prints: the page does not offer a font
  // switch that would fail the same way, not even in the first message of
  // the failure; it names the characters, offers to remove them, and marks
  // the model still in view as the earlier build.
  test('emoji in the name are named and can be removed instead of switching fonts in a loop', async () => {
    const font = readFileSync(join(process.cwd(), '../deps/fonts/BeVietnamProBold.ttf'));
    vi.stubGlobal('fetch', vi.fn(async () => new Response(font)));
    try {
      calls.failOn = { text: '😀', failure: 'UNSUPPORTED_GLYPH: 😀' };
      act(() => root.render(createElement(TextStudio, { active: true })));
      await advance(300);
      expect(Number(studio().getAttribute('data-part-count'))).toBe(1);
      const text = host.querySelector('[data-testid="text-main"]') as HTMLTextAreaElement;
      act(() => setInput(text, 'Hằng 😀🐱'));
      await advance(800);
      await advance(10);
      expect(host.textContent).toContain('Không font nào có sẵn in được “😀”, “🐱”');
      expect(button('Dùng Be Vietnam Pro')).toBeUndefined();
      const errors = [...host.querySelectorAll('.build-console-row.level-error .build-console-message')].map((row) => row.textContent);
      expect(errors.filter((row) => row !== 'Dựng thất bại')).toEqual([expect.stringContaining('Bấm “Bỏ ký tự không in được”')]);
      expect(host.querySelector('[data-testid="text-model-stale"]')).not.toBeNull();
      act(() => button('Bỏ ký tự không in được').click());
      expect(text.value).toBe('Hằng ');
      await advance(800);
      expect(calls.builds.at(-1)!.parameters.chu).toBe('Hằng ');
      expect(host.querySelector('[data-testid="text-model-stale"]')).toBeNull();
      expect(button('Bỏ ký tự không in được')).toBeUndefined();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  test('the curved logo keeps the name and takes its preset', async () => {
    act(() => root.render(createElement(TextStudio, { active: true })));
    await advance(300);
    act(() => setInput(host.querySelector('[data-testid="text-main"]') as HTMLTextAreaElement, 'Cà phê'));
    act(() => setInput(host.querySelector('[data-testid="text-product"]') as HTMLSelectElement, 'logo-cong'));
    await advance(300);
    const last = calls.builds[calls.builds.length - 1];
    expect(last.parameters).toEqual({ ...PRESETS['logo-cong'], chu: 'Cà phê' });
    expect(host.querySelector('[data-text-field="kieuDe"]')).toBeNull();
    expect(host.querySelector('[data-text-field="banKinhCong"]')).not.toBeNull();
  });

  test('STL and 3MF ask for the build by its job id and are saved as name-r<revision>', async () => {
    act(() => root.render(createElement(TextStudio, { active: true })));
    await advance(300);
    const jobId = calls.builds[0].jobId;
    await act(async () => (host.querySelector('[data-testid="text-export-stl"]') as HTMLButtonElement).click());
    await advance(10);
    await act(async () => (host.querySelector('[data-testid="text-export-3mf"]') as HTMLButtonElement).click());
    await advance(10);
    expect(calls.exports).toEqual([
      { jobId, format: 'stl' },
      { jobId, format: '3mf' },
    ]);
    expect(calls.saved.map((f) => [f.name, f.type])).toEqual([
      ['Móc khóa chữ-r0.stl', 'model/stl'],
      ['Móc khóa chữ-r0.3mf', 'model/3mf'],
    ]);
  });

  test('"Kho mẫu" opens the text gallery; a template opens as a new design and restoring defaults gives back its settings', async () => {
    const templateDoc = newTextDocument('0d6f4c1e-2b3a-4c5d-8e9f-0a1b2c3d4e5f');
    templateDoc.parameters = { ...PRESETS['de-ban'], chu: 'Bàn làm việc', caoChu: 14 };
    const gallery = installGalleryFixture([systemTemplate('text', 'Biển bàn', templateDoc as unknown as Record<string, unknown>)]);
    const opened: { id: string; revision: number }[] = [];
    const listen = (event: Event) => opened.push((event as CustomEvent).detail.document);
    window.addEventListener(OPEN_DESIGN_EVENT, listen);
    try {
      act(() => root.render(createElement(TextStudio, { active: true })));
      await advance(300);
      await openGallery(host, advance);
      expect(gallery.apps).toEqual(['text']);
      await chooseTemplate('Biển bàn', advance);
      expect(document.querySelector('[data-testid="template-gallery"]')).toBeNull();
      expect(opened).toHaveLength(1);
      expect(opened[0].id).not.toBe(templateDoc.id);
      expect(opened[0].revision).toBe(0);
      expect((host.querySelector('[data-testid="text-main"]') as HTMLTextAreaElement).value).toBe('Bàn làm việc');
      expect(studio().dataset.revision).toBe('0');

      // Edits, then "Khôi phục mặc định": the template's settings with the current text.
      act(() => setInput(host.querySelector('[data-text-field="caoChu"] input') as HTMLInputElement, '30'));
      act(() => setInput(host.querySelector('[data-testid="text-main"]') as HTMLTextAreaElement, 'Phòng họp'));
      await advance(1000);
      act(() => button('Khôi phục mặc định').click());
      await advance(300);
      expect(calls.builds[calls.builds.length - 1].parameters).toEqual({ ...templateDoc.parameters, chu: 'Phòng họp' });

      // Another design is not the template's: restoring gives the defaults.
      const other = newTextDocument('7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d');
      act(() => void window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail: { kind: 'text', document: { ...other, parameters: { ...other.parameters, caoChu: 20 } } } })));
      await advance(300);
      act(() => button('Khôi phục mặc định').click());
      await advance(300);
      expect(calls.builds[calls.builds.length - 1].parameters).toEqual(other.parameters);
    } finally {
      window.removeEventListener(OPEN_DESIGN_EVENT, listen);
      gallery.restore();
    }
  });

  test('"2 cầu, lấp kín ở giữa (bản rộng)" is stored as chosen: the design stays valid, builds with it, and a file holding it opens', async () => {
    act(() => root.render(createElement(TextStudio, { active: true })));
    await advance(300);
    const bridges = host.querySelector('[data-text-field="soCau"] select') as HTMLSelectElement;
    act(() => setInput(bridges, '2-lap'));
    await advance(300);
    expect(studio().dataset.valid).toBe('true');
    expect(button('Lưu').disabled).toBe(false);
    expect(calls.builds.at(-1)!.parameters.soCau).toBe('2-lap');

    const saved = newTextDocument('5b0c2d1e-3f4a-4b5c-8d6e-7f8091a2b3c4');
    saved.revision = 3;
    saved.parameters = { ...saved.parameters, soCau: '2-lap' };
    vi.stubGlobal('confirm', () => true);
    try {
      await openFile(JSON.stringify(saved));
    } finally {
      vi.unstubAllGlobals();
    }
    expect(studio().dataset.revision).toBe('3');
    expect(studio().dataset.valid).toBe('true');
    expect((host.querySelector('[data-text-field="soCau"] select') as HTMLSelectElement).value).toBe('2-lap');
  });

  test.each([
    ['a file that is no JSON', '{"schemaVersion": 1,', 'Sai schema hoặc metadata dự án'],
    ['a hand-edited font that is no Base64', JSON.stringify({ ...newTextDocument('5b0c2d1e-3f4a-4b5c-8d6e-7f8091a2b3c4'), parameters: { fontData: 'không phải font' } }), 'Nội dung không hợp lệ: fontData'],
  ])('"Mở" refuses %s in Vietnamese and keeps the design', async (_, text, message) => {
    act(() => root.render(createElement(TextStudio, { active: true })));
    await advance(300);
    const id = studio().dataset.revision;
    await openFile(text);
    expect(host.querySelector('.build-console')?.textContent).toContain(message);
    expect(studio().dataset.revision).toBe(id);
    expect(studio().dataset.valid).toBe('true');
  });

  test('the console names each edit after the quiet period, with its label and value', async () => {
    act(() => root.render(createElement(TextStudio, { active: true })));
    await advance(300);
    act(() => setInput(host.querySelector('[data-text-field="caoChu"] input') as HTMLInputElement, '30'));
    act(() => setInput(host.querySelector('[data-text-field="soCau"] select') as HTMLSelectElement, '2-lap'));
    await advance(500);
    const rows = [...host.querySelectorAll('.build-console-message')].map((row) => row.textContent);
    expect(rows).toContain('Cập nhật Size chữ: 30');
    expect(rows).toContain('Cập nhật Số cầu mỗi mảnh: 2 cầu, lấp kín ở giữa (bản rộng)');
  });

  test('"Quay lại" and "Tiến tới" sit in their group and wait while a build runs; the reset button says what it does', async () => {
    act(() => root.render(createElement(TextStudio, { active: true })));
    await advance(300);
    const history = host.querySelector('[role="group"][aria-label="Lịch sử chỉnh sửa"]') as HTMLElement;
    const [undo] = [...history.querySelectorAll('button')];
    expect(button('Khôi phục mặc định').title).toBe('Đưa thông số về mặc định. Có thể dùng Quay lại để khôi phục.');
    let release = () => {};
    calls.hold = new Promise<void>((resolve) => (release = resolve));
    act(() => setInput(host.querySelector('[data-testid="text-main"]') as HTMLTextAreaElement, 'Lan'));
    await advance(800);
    expect(button('Đang dựng…')).toBeDefined();
    expect(undo.disabled).toBe(true);
    await act(async () => release());
    await advance(10);
    expect(button('Dựng mô hình')).toBeDefined();
    expect(undo.disabled).toBe(false);
  });

  test('a failed build leaves the toolbar saying the page can build; the status line always has its checkpoint part; a batch archive has a file-safe name', async () => {
    act(() => root.render(createElement(TextStudio, { active: true })));
    await advance(300);
    calls.failOn = { text: 'Hỏng', failure: 'Bộ dựng dừng.' };
    act(() => setInput(host.querySelector('[data-testid="text-main"]') as HTMLTextAreaElement, 'Hỏng'));
    await advance(800);
    expect(host.querySelector('.build-console')?.textContent).toContain('Bộ dựng dừng.');
    expect(host.querySelector('.text-stage-status')?.textContent).toBe('Sẵn sàng dựng mô hình');
    expect(host.querySelector('[data-testid="text-status"]')?.textContent).toBe('thiết kế offline · Chưa lưu · revision 1');

    calls.failOn = null;
    act(() => setInput(host.querySelector('input[aria-label="Tên thiết kế đầy đủ"]') as HTMLInputElement, 'Quà/Tết: lớp 5'));
    act(() => setInput(host.querySelector('textarea[placeholder^="Minh Anh"]') as HTMLTextAreaElement, 'An'));
    await act(async () => button('Dựng và tải ZIP STL + 3MF').click());
    await advance(50);
    expect(calls.saved.at(-1)?.name).toBe('Quà_Tết_ lớp 5-hang-loat.zip');
  });
});

async function openFile(text: string) {
  const input = host.querySelector('input[type="file"][accept=".kvttext,.json"]') as HTMLInputElement;
  Object.defineProperty(input, 'files', { value: [new File([text], 'thiet-ke.kvttext')], configurable: true });
  await act(async () => input.dispatchEvent(new Event('change', { bubbles: true })));
  await advance(10);
}
