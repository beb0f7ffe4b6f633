// @vitest-environment happy-dom
// The label splitter's template gallery: a template opens its sheet and
// settings with no results, and saving captures the sheet's RGBA bytes.
// The page's canvas is a small stand-in that keeps the pixels put into it.
import 'fake-indexeddb/auto';
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { chooseTemplate, installGalleryFixture, openGallery, saveAsTemplate, systemTemplate } from '../gallery/galleryFixture';
import { listOwnTemplates, readOwnTemplate } from '../gallery/ownTemplates';
import { typeInTurn } from '../testing/typing';
import { LabelSplitter, NOT_A_PICTURE, PICTURE_UNREADABLE, WHOLE_SHEET_HINT, isSheetPicture } from './LabelSplitter';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

class PixelContext {
  private pixels: ImageData | null = null;
  putImageData(data: ImageData) {
    this.pixels = data;
  }
  getImageData(_x: number, _y: number, width: number, height: number) {
    return this.pixels ?? new ImageData(width, height);
  }
  // A stand-in bitmap brings its pixels along; a canvas source draws nothing.
  drawImage(source: { pixels?: ImageData }) {
    if (source.pixels) this.pixels = source.pixels;
  }
}

const contexts = new WeakMap<HTMLCanvasElement, PixelContext>();
let host: HTMLElement;
let root: Root;
beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    if (!contexts.has(this)) contexts.set(this, new PixelContext());
    return contexts.get(this) as unknown as CanvasRenderingContext2D;
  } as never);
  vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue('data:image/png;base64,');
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.restoreAllMocks();
});

describe('label splitter templates', () => {
  test('a template opens its sheet and settings; saving captures the sheet as RGBA bytes', async () => {
    const rgba = btoa(String.fromCharCode(255, 0, 0, 255, 0, 0, 255, 128));
    const gallery = installGalleryFixture([
      systemTemplate('labels', 'Tem đỏ', { source: { width: 2, height: 1, rgba }, prefix: 'tem', o: { padding: 3 }, scale: 4, solid: true }),
    ]);
    try {
      act(() => root.render(createElement(LabelSplitter, { active: true })));
      await openGallery(host);
      expect(gallery.apps).toEqual(['labels']);
      await chooseTemplate('Tem đỏ');
      expect(host.querySelector('img.label-source')).not.toBeNull();
      const padding = [...host.querySelectorAll('label.quote-field')].find((l) => l.textContent?.startsWith('Viền chừa'))!.querySelector('input')!;
      expect(padding.value).toBe('3');
      expect(host.querySelector('select')!.value).toBe('4');
      expect(host.querySelector<HTMLInputElement>('input[type="checkbox"]')!.checked).toBe(true);
      expect(host.textContent).toContain('0 nhãn đã tách');
      // "Quay lại" of the history group, as on every screen, gives back the
      // settings before the template.
      const history = host.querySelector('[role="group"][aria-label="Lịch sử chỉnh sửa"]')!;
      const [undo, redo] = history.querySelectorAll('button');
      expect([undo.textContent?.trim(), redo.textContent?.trim()]).toEqual(['Quay lại', 'Tiến tới']);
      act(() => undo.click());
      expect(padding.value).toBe('12');
      act(() => redo.click());
      expect(padding.value).toBe('3');

      await openGallery(host);
      await saveAsTemplate('Tem của tôi');
      const [own] = await listOwnTemplates('labels');
      const { document: saved } = await readOwnTemplate(own.id);
      expect(saved).toMatchObject({ source: { width: 2, height: 1, rgba }, prefix: 'tem', scale: 4, solid: true, o: { padding: 3, alpha: 24 } });
    } finally {
      gallery.restore();
    }
  });
});

describe('label splitter options', () => {
  const option = (label: string) =>
    [...host.querySelectorAll('label.quote-field')].find((l) => l.textContent?.startsWith(label))!.querySelector('input') as HTMLInputElement;

  // Each box typed one text after another, then left: what it shows, and
  // the options a template saved then holds.
  test('a box keeps what is typed until it is left, then holds it within its limits', async () => {
    const gallery = installGalleryFixture([]);
    try {
      act(() => root.render(createElement(LabelSplitter, { active: true })));
      const typed: [string, string[], string][] = [
        ['Viền chừa', ['-', '-5'], '0'],
        ['Gộp chi tiết rời', ['6', '60', '600'], '500'],
        ['Độ trong suốt tối thiểu', ['0', '0.', '0.5'], '1'],
        ['Lọc mảnh vụn', [''], '20'],
      ];
      for (const [label, texts, shown] of typed) {
        const box = option(label);
        typeInTurn(box, texts);
        expect(box.value).toBe(shown);
      }
      await openGallery(host);
      await saveAsTemplate('Tùy chỉnh');
      const [own] = await listOwnTemplates('labels');
      const { document: saved } = await readOwnTemplate(own.id);
      expect(saved).toMatchObject({ o: { padding: 0, join: 500, alpha: 1, minPixels: 20 } });
    } finally {
      gallery.restore();
    }
  });
});

describe('label splitter sheet file', () => {
  test.each([
    ['sheet.png', 'image/png', true],
    ['sheet.jpg', '', true],
    ['ghi-chu.txt', 'text/plain', false],
    ['tem.png', 'application/pdf', false],
    ['tem', '', false],
  ])('%s (%s) is a sheet picture: %s', (name, type, expected) => {
    expect(isSheetPicture({ name, type })).toBe(expected);
  });

  test.each([
    ['a text file', new File(['xin chào'], 'ghi-chu.txt', { type: 'text/plain' }), NOT_A_PICTURE],
    ['a picture the web view cannot read', new File(['không phải PNG'], 'hong.png', { type: 'image/png' }), PICTURE_UNREADABLE],
  ])('%s is said in the form\'s message line, each time it is chosen', async (_, file, message) => {
    vi.stubGlobal('createImageBitmap', () => Promise.reject(new Error('decode')));
    act(() => root.render(createElement(LabelSplitter, { active: true })));
    const input = host.querySelector<HTMLInputElement>('[data-testid="labels-sheet"]')!;
    for (let i = 0; i < 2; i += 1) {
      Object.defineProperty(input, 'files', { value: [file], configurable: true });
      await act(async () => input.dispatchEvent(new Event('change', { bubbles: true })));
      expect([...host.querySelectorAll('[role="alert"]')].map((alert) => alert.textContent)).toEqual([message]);
      expect(host.querySelector('form [data-testid="labels-message"]')?.textContent).toBe(message);
    }
    vi.unstubAllGlobals();
  });
});

// A sheet of `width` x `height` pixels, transparent except for the opaque
// white rectangles [x0, y0, x1, y1) given.
function sheet(width: number, height: number, rects: [number, number, number, number][]) {
  const pixels = new ImageData(width, height);
  for (const [x0, y0, x1, y1] of rects) {
    for (let y = y0; y < y1; y += 1) pixels.data.fill(255, (y * width + x0) * 4, (y * width + x1) * 4);
  }
  return { width, height, pixels, close() {} };
}

describe('label splitter on an opaque sheet', () => {
  async function split(picture: ReturnType<typeof sheet>, solid: boolean) {
    vi.stubGlobal('createImageBitmap', async () => picture);
    vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done) => done(new Blob([new Uint8Array(4)])));
    act(() => root.render(createElement(LabelSplitter, { active: true })));
    const input = host.querySelector<HTMLInputElement>('[data-testid="labels-sheet"]')!;
    Object.defineProperty(input, 'files', { value: [new File(['x'], 'tam.png', { type: 'image/png' })], configurable: true });
    await act(async () => input.dispatchEvent(new Event('change', { bubbles: true })));
    const plain = host.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    if (plain.checked !== solid) act(() => plain.click());
    const run = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Tách nhãn')!;
    await act(async () => run.click());
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    vi.unstubAllGlobals();
    return {
      heading: host.querySelector('#labels-result-title')!.textContent,
      hint: host.querySelector('[data-testid="labels-hint"]')?.textContent ?? null,
      plain,
    };
  }

  test.each([
    ['a plain white sheet', sheet(80, 60, [[0, 0, 80, 60]]), false, '1 nhãn đã tách', WHOLE_SHEET_HINT],
    ['the same sheet with its corner colour removed', sheet(80, 60, [[0, 0, 80, 60]]), true, '0 nhãn đã tách', null],
    ['two labels on a transparent sheet', sheet(300, 60, [[10, 10, 40, 40], [220, 10, 250, 40]]), false, '2 nhãn đã tách', null],
    ['one small label on a transparent sheet', sheet(300, 200, [[100, 50, 160, 110]]), false, '1 nhãn đã tách', null],
  ])('%s', async (_case, picture, solid, heading, hint) => {
    const shown = await split(picture, solid);
    expect(shown.heading).toBe(heading);
    expect(shown.hint).toBe(hint);
  });

  test('the hint goes once the plain-background switch is ticked', async () => {
    const shown = await split(sheet(80, 60, [[0, 0, 80, 60]]), false);
    expect(shown.hint).toBe(WHOLE_SHEET_HINT);
    act(() => shown.plain.click());
    expect(host.querySelector('[data-testid="labels-hint"]')).toBeNull();
  });
});
