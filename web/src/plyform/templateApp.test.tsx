// @vitest-environment happy-dom
// The template app page: the start page, "Mở thiết kế" of another kind,
// saving before a template is chosen, and an own template of the kind
// chosen in the library opening the embedded editor.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { until } from '../testing/until';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('../viewer/ModelViewer', () => ({ ModelViewer: () => null }));

import { TEMPLATE_APPS } from '../frame/registry';
import { listOwnTemplates, readOwnTemplate, saveOwnTemplate, setOwnTemplateFactory } from '../gallery/ownTemplates';
import { TemplateGalleryButton } from '../gallery/TemplateGallery';
import { setSystemTemplateLoader, type SystemTemplateLoader } from '../gallery/systemTemplates';
import { colourTable, templateResult } from './adapterCore';
import type { PlyformTemplate } from './plyformTemplate';
import { setPlyformRuntime, type PlyformRuntime } from './runtime';
import { fixtureTemplate } from './runtimeFixture.test-util';
import { CHOOSE_FIRST, OTHER_APP_TEMPLATE, START_LINE, TemplateAppPage } from './TemplateAppPage';
// @ts-expect-error the pack builder is a plain Node.js script
import { scadTemplates } from '../../../tools/template_packs/make-packs.mjs';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

const poster = TEMPLATE_APPS.find((entry) => entry.kind === 'poster')!;
const builds: PlyformTemplate[] = [];
const square = new Float32Array([0, 0, 0, 1, 0, 0, 1, 1, 0]);

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  const factory = new IDBFactory();
  setOwnTemplateFactory(() => factory);
  setSystemTemplateLoader({ load: () => Promise.reject(new Error('Chưa tải được kho mẫu.')) } as unknown as SystemTemplateLoader);
  setPlyformRuntime({
    build: async (d: PlyformTemplate) => {
      builds.push(d);
      return templateResult([{ name: 'Bảng', color: '#010002', positions: square }], false, colourTable(d.parameters.values, {}));
    },
    fonts: () => [],
  } as unknown as PlyformRuntime);
  builds.length = 0;
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  setOwnTemplateFactory(null);
  setSystemTemplateLoader(null);
  setPlyformRuntime(null);
});

const settle = async (rounds = 20) => {
  for (let i = 0; i < rounds; i += 1) await act(async () => new Promise((r) => setTimeout(r, 0)));
};
const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim().startsWith(text)) as HTMLButtonElement;

function chooseFile(input: HTMLInputElement, text: string) {
  Object.defineProperty(input, 'files', { value: [new File([text], 'thiet-ke.kvtform')], configurable: true });
  input.dispatchEvent(new Event('change', { bubbles: true }));
}

describe('template app page', () => {
  test('the start page refuses a design of another kind and opens one of its own', async () => {
    act(() => root.render(createElement(TemplateAppPage, { entry: poster, active: true })));
    expect(host.textContent).toContain(START_LINE);
    expect(host.textContent).toContain(poster.description);
    expect(button('Dựng sản phẩm').disabled).toBe(true);
    const vase = fixtureTemplate() as { parameters: Record<string, unknown> };
    vase.parameters.kind = 'vase';
    await act(async () => chooseFile(host.querySelector('[data-testid="plyform-open"]')!, JSON.stringify(vase)));
    await settle();
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(OTHER_APP_TEMPLATE);
    await act(async () => chooseFile(host.querySelector('[data-testid="plyform-open"]')!, JSON.stringify(fixtureTemplate())));
    await settle();
    expect(host.querySelector('[data-testid="plyform-editor"]')?.getAttribute('data-kind')).toBe('poster');
  });

  test('saving a template before one is chosen fails; an own template of the kind opens the editor', async () => {
    await saveOwnTemplate('maker', 'Bảng của tôi', '', fixtureTemplate());
    act(() => root.render(createElement(TemplateAppPage, { entry: poster, active: true })));
    act(() => button('Kho mẫu').click());
    await settle();
    act(() => button('Lưu thiết kế thành mẫu').click());
    const name = host.querySelector('.template-save input') as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(name, 'Mẫu mới');
      name.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => (host.querySelector('.template-save') as HTMLFormElement).requestSubmit());
    await settle();
    expect([...host.querySelectorAll('[role="alert"]')].map((a) => a.textContent)).toContain(CHOOSE_FIRST);

    act(() => button('Mẫu của tôi').click());
    await settle();
    act(() => (host.querySelector('[aria-label="Dùng mẫu Bảng của tôi"]') as HTMLButtonElement).click());
    await settle();
    expect(host.querySelector('[data-testid="template-gallery"]')).toBeNull();
    const editor = host.querySelector('[data-testid="plyform-editor"]')!;
    expect(editor.getAttribute('data-kind')).toBe('poster');
    expect(editor.textContent).toContain(poster.name);
    await until(() => builds.length > 0, 'the first build');
    await settle();
    expect(builds).toHaveLength(1);
    // the copy is a design of its own
    expect(builds[0].id).not.toBe(fixtureTemplate().id);
  });

  test("a studio's library opens a template design in the editor dialog, and saves the edited design as a template", async () => {
    await saveOwnTemplate('maker', 'Bảng của tôi', '', fixtureTemplate());
    const apply = vi.fn();
    act(() => root.render(createElement(TemplateGalleryButton, { app: 'maker', capture: () => ({ studio: true }), apply })));
    act(() => button('Kho mẫu').click());
    await settle();
    act(() => button('Mẫu của tôi').click());
    await settle();
    act(() => (host.querySelector('[aria-label="Dùng mẫu Bảng của tôi"]') as HTMLButtonElement).click());
    await settle();
    expect(apply).not.toHaveBeenCalled();
    const dialog = host.querySelector('[role="dialog"] [data-testid="plyform-editor"]')!;
    expect(dialog.getAttribute('data-kind')).toBe('poster');
    const text = [...host.querySelectorAll('.template-field')].find((f) => f.textContent?.includes('Chữ'))!.querySelector('input')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(text, 'Lan Anh');
      text.dispatchEvent(new Event('input', { bubbles: true }));
    });
    // the dialog's own "Kho mẫu" saves the edited design
    act(() => (dialog.querySelector('[data-testid="template-gallery-open"]') as HTMLButtonElement).click());
    await settle();
    act(() => button('Lưu thiết kế thành mẫu').click());
    const name = host.querySelector('.template-save input') as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(name, 'Bảng Lan Anh');
      name.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => (host.querySelector('.template-save') as HTMLFormElement).requestSubmit());
    await settle();
    const saved = (await listOwnTemplates('maker')).find((t) => t.name === 'Bảng Lan Anh')!;
    const { document } = await readOwnTemplate(saved.id);
    expect((document.parameters as { values: Record<string, unknown> }).values.text).toBe('Lan Anh');
    // "Đóng" closes the editor
    act(() => button('×').click());
    await settle();
    act(() => button('Đóng').click());
    expect(host.querySelector('[data-testid="plyform-editor"]')).toBeNull();
  });

  test("a template design chosen in the SCAD editor's own library opens in its editor, not in the studio", async () => {
    const [scad] = scadTemplates() as { document: Record<string, unknown> }[];
    await saveOwnTemplate('maker', 'Bảng SCAD', '', scad.document);
    await saveOwnTemplate('maker', 'Bảng tham số', '', fixtureTemplate());
    const apply = vi.fn();
    act(() => root.render(createElement(TemplateGalleryButton, { app: 'maker', capture: () => ({ studio: true }), apply })));
    const choose = async (name: string) => {
      act(() => button('Mẫu của tôi').click());
      await settle();
      act(() => (host.querySelector(`[aria-label="Dùng mẫu ${name}"]`) as HTMLButtonElement).click());
      await settle();
    };
    act(() => button('Kho mẫu').click());
    await settle();
    await choose('Bảng SCAD');
    const scadEditor = host.querySelector('[data-testid="scad-editor"]')!;
    expect(scadEditor).not.toBeNull();
    act(() => [...scadEditor.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Kho mẫu')!.click());
    await settle();
    await choose('Bảng tham số');
    expect(apply).not.toHaveBeenCalled();
    expect(host.querySelector('[data-testid="scad-editor"]')).toBeNull();
    expect(host.querySelector('[data-testid="plyform-editor"]')?.getAttribute('data-kind')).toBe('poster');
  });
});
