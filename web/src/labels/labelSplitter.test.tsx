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
import { LabelSplitter } from './LabelSplitter';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

class PixelContext {
  private pixels: ImageData | null = null;
  putImageData(data: ImageData) {
    this.pixels = data;
  }
  getImageData(_x: number, _y: number, width: number, height: number) {
    return this.pixels ?? new ImageData(width, height);
  }
  drawImage() {}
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
