// @vitest-environment happy-dom
// The font picker on the desktop with 300 installed fonts: the list is asked
// once for the whole page, samples only for the options near the visible
// part of the list, each once; keys move, Enter chooses, Escape closes.
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';

const asked = vi.hoisted(() => ({ lists: 0, samples: [] as string[] }));
const FONTS = vi.hoisted(() =>
  Array.from({ length: 300 }, (_, i) => ({ id: `system:${i.toString(16).padStart(64, '0')}`, family: `Họ ${i}`, style: 'Regular', label: `Họ ${i} Regular` })),
);

vi.mock('../native/bridge', async (original) => ({
  ...(await original<typeof import('../native/bridge')>()),
  invokeCommand: (name: string, args?: { id: string }) => {
    if (name === 'list_installed_fonts') {
      asked.lists += 1;
      return Promise.resolve(FONTS);
    }
    asked.samples.push(args!.id);
    return Promise.resolve('<svg xmlns="http://www.w3.org/2000/svg"/>');
  },
}));

import { FontPicker } from './FontPicker';
import { CATALOG_FONTS } from '../text/textCatalog';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

// Only the first eight installed options are "in view".
class FakeObserver {
  constructor(private readonly report: (entries: { isIntersecting: boolean }[]) => void) {}
  observe(node: Element) {
    const option = node.closest('[data-index]');
    const index = Number(option?.getAttribute('data-index')) - CATALOG_FONTS.length;
    if (index < 8) queueMicrotask(() => this.report([{ isIntersecting: true }]));
  }
  disconnect() {}
}

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  (window as unknown as Record<string, unknown>).__BRELVO_DESKTOP__ = true;
  (globalThis as Record<string, unknown>).IntersectionObserver = FakeObserver;
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

test('300 installed fonts: one list request, samples only for the options in view', async () => {
  const chosen: string[] = [];
  await act(async () => {
    root.render(
      createElement('div', null, [
        createElement(FontPicker, { key: 'a', fonts: CATALOG_FONTS, value: 'BeVietnamProBold', name: 'font A', onChange: (id: string) => chosen.push(id) }),
        createElement(FontPicker, { key: 'b', fonts: CATALOG_FONTS, value: FONTS[5].id, name: 'font B', onChange: () => {} }),
      ]),
    );
  });
  expect(asked.lists).toBe(1);
  const [first, second] = [...host.querySelectorAll<HTMLButtonElement>('.font-picker-button')];
  expect(second.textContent).toContain('Họ 5 Regular');

  await act(async () => first.click());
  const options = document.querySelectorAll('[role="option"]');
  expect(options).toHaveLength(CATALOG_FONTS.length + 300);
  expect(document.activeElement?.getAttribute('aria-label')).toBe('Tìm font theo tên');
  expect(document.querySelector('[role="option"][aria-selected="true"]')?.getAttribute('data-font')).toBe('BeVietnamProBold');
  expect(asked.samples).toEqual(FONTS.slice(0, 8).map((f) => f.id));

  const list = () => document.querySelector('.font-picker-list') as HTMLElement;
  const key = (k: string) => act(() => list().dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true })));
  key('End');
  key('ArrowDown');
  await act(async () => {
    list().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });
  expect(chosen).toEqual([FONTS[299].id]);
  expect(document.querySelector('.font-picker-list')).toBeNull();
  expect(document.activeElement).toBe(first);

  // A second opening asks for no sample twice.
  await act(async () => first.click());
  expect(asked.samples).toHaveLength(8);
  key('Escape');
  expect(document.querySelector('.font-picker-list')).toBeNull();
});

test('a font the pack lacks is greyed with its reason and cannot be chosen', async () => {
  const chosen: string[] = [];
  const fonts = [
    { value: 'Lobster', label: 'Lobster' },
    { value: 'Chewy', label: 'Chewy', missing: 'Chưa cài: gói font của chương trình không có font này.' },
  ];
  await act(async () => {
    root.render(createElement(FontPicker, { fonts, allowInstalled: false, value: 'Chewy', onChange: (id: string) => chosen.push(id) }));
  });
  const button = host.querySelector<HTMLButtonElement>('.font-picker-button')!;
  expect(button.textContent).toContain('Chewy (chưa cài)');
  expect(host.querySelector<HTMLOptionElement>('option[value="Chewy"]')!.disabled).toBe(true);
  // The mirror select serves assistive tools: named, not hidden from them.
  const mirror = host.querySelector('select')!;
  expect(mirror.getAttribute('aria-hidden')).toBeNull();
  expect(mirror.getAttribute('aria-label')).toBe('Chọn font chữ');
  await act(async () => button.click());
  const missing = document.querySelector<HTMLElement>('[role="option"][data-font="Chewy"]')!;
  expect(missing.getAttribute('aria-disabled')).toBe('true');
  expect(missing.classList.contains('is-missing')).toBe(true);
  expect(missing.textContent).toContain('gói font của chương trình không có font này');
  await act(async () => missing.click());
  await act(async () => {
    document.querySelector('.font-picker-list')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });
  expect(chosen).toEqual([]);
  expect(document.querySelector('.font-picker-list')).not.toBeNull();
  await act(async () => document.querySelector<HTMLElement>('[role="option"][data-font="Lobster"]')!.click());
  expect(chosen).toEqual(['Lobster']);
});

// The timetable's font fields offer its own fonts, then the installed ones.
test("the timetable's font picker lists the installed fonts after the board's own", async () => {
  const { SettingsEditor } = await import('../timetable/SettingsEditor');
  const { TIMETABLE_FONTS } = await import('../timetable/timetableTable');
  const changes: unknown[] = [];
  await act(async () => {
    root.render(createElement(SettingsEditor, { path: ['tieuDe'], value: { font: 'baloo2' }, onChange: (_path: unknown, value: unknown) => changes.push(value) }));
  });
  await act(async () => host.querySelector<HTMLButtonElement>('.font-picker-button')!.click());
  const options = [...document.querySelectorAll('[role="option"]')];
  expect(options).toHaveLength(TIMETABLE_FONTS.length + 300);
  expect(options[TIMETABLE_FONTS.length].textContent).toContain('Trên máy');
  await act(async () => (options[TIMETABLE_FONTS.length] as HTMLElement).click());
  expect(changes).toEqual([FONTS[0].id]);
});

// A template's font field: its own fonts with their sample pictures when it
// lists some, else the catalogue's followed by the installed ones.
test.each([
  ['its own fonts', true],
  ['the catalogue and the installed fonts', false],
])('a template font field offers %s in the font picker', async (_, own) => {
  const { TemplateFields } = await import('../template/TemplateFields');
  const options = [
    { label: 'Pacifico · Latin', value: 'pacifico', previewUrl: '/fonts/previews/plyform-pacifico.svg' },
    { label: 'Baloo', value: 'baloo', previewUrl: '/fonts/previews/plyform-baloo.svg' },
  ];
  const field = { path: 'parameters.values.font', label: 'Font chữ', type: 'font' as const, ...(own ? { options } : {}) };
  const changes: unknown[] = [];
  const document_ = { parameters: { values: { font: own ? 'pacifico' : 'Lobster' } } };
  await act(async () => {
    root.render(createElement(TemplateFields, { fields: [field], document: document_, onChange: (_path: string, value: unknown) => changes.push(value) }));
  });
  const button = host.querySelector<HTMLButtonElement>('.font-picker-button')!;
  expect(button.textContent).toContain(own ? 'Pacifico · Latin' : 'Lobster');
  await act(async () => button.click());
  const shown = [...document.querySelectorAll<HTMLElement>('[role="option"]')];
  if (own) {
    expect(shown.map((option) => option.dataset.font)).toEqual(['pacifico', 'baloo']);
    expect(shown.map((option) => option.querySelector('img')?.getAttribute('src'))).toEqual(options.map((option) => option.previewUrl));
  } else {
    expect(shown).toHaveLength(CATALOG_FONTS.length + 300);
  }
  await act(async () => shown[1].click());
  expect(changes).toEqual([own ? 'baloo' : CATALOG_FONTS[1].value]);
});
