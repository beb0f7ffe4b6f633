// @vitest-environment happy-dom
// The template editor with a counting stand-in for the runtime (its results
// made by the adapter's own collection): the first build 350 ms after
// opening, a colour change shown and exported without a rebuild, a change
// of a size rebuilding after 350 ms, results served from the cache, the
// runtime's fonts with their own samples, and the design file refused for
// another kind.
import { act, createElement } from 'react';
import type { Root } from 'react-dom/client';
import { unzipSync } from 'fflate';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { advance, closeTestPage, openTestPage } from '../studio/testPage';

const saved = vi.hoisted(() => [] as { bytes: Uint8Array; name: string }[]);
vi.mock('../native/bridge', async (original) => ({
  ...(await original<typeof import('../native/bridge')>()),
  saveFile: (bytes: Uint8Array, name: string) => {
    saved.push({ bytes, name });
    return Promise.resolve('/tmp/' + name);
  },
}));
vi.mock('../viewer/ModelViewer', () => ({ ModelViewer: () => null }));

import { colourTable, templateResult } from './adapterCore';
import { PlyformEditor, OTHER_APP_DESIGN } from './PlyformEditor';
import { checkPlyformTemplate, type PlyformTemplate } from './plyformTemplate';
import type { PlyformRuntime } from './runtime';
import { fixtureTemplate } from './runtimeFixture.test-util';
import { PRUSA_SLICER_NOTE } from '../print/PrusaSlicerNote';

const square = (x: number, w: number) => new Float32Array([x, 0, 0, x + w, 0, 0, x + w, w, 0, x, 0, 0, x + w, w, 0, x, w, 0]);
const builds: PlyformTemplate[] = [];
const runtime = {
  build: async (document: PlyformTemplate) => {
    builds.push(document);
    const { values, colorMap } = document.parameters;
    const table = colourTable(values, colorMap);
    const w = values.width as number;
    return templateResult([{ name: 'Bảng', parts: [{ name: 'Đế', color: '#010002', positions: square(0, w) }, { name: 'Chữ', color: '#010001', positions: square(w, w) }] }], false, table);
  },
} as unknown as PlyformRuntime;

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  builds.length = 0;
  saved.length = 0;
  ({ host, root } = openTestPage());
});
afterEach(() => closeTestPage({ host, root }));


function setInput(element: HTMLInputElement, value: string) {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')!.set!.call(element, value);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

const field = (label: string) => [...host.querySelectorAll('.template-field')].find((f) => f.textContent?.includes(label))!.querySelector('input') as HTMLInputElement;
const button = (testId: string) => host.querySelector(`[data-testid="${testId}"]`) as HTMLButtonElement;
const editor = () => host.querySelector('[data-testid="plyform-editor"]') as HTMLElement;

function open(embedded = true, kind?: string) {
  act(() => root.render(createElement(PlyformEditor, { template: checkPlyformTemplate(fixtureTemplate()), embedded, kind, runtime })));
}

describe('template editor', () => {
  test('a colour change does not rebuild, and the 3MF carries the new colour', async () => {
    open();
    await advance(340);
    expect(builds).toHaveLength(0);
    await advance(20);
    expect(builds).toHaveLength(1);
    expect(editor().dataset.built).toBe('true');

    act(() => setInput(field('Màu nền'), '#00ff00'));
    await advance(1000);
    expect(builds).toHaveLength(1);
    expect(editor().dataset.revision).toBe('1');
    expect(button('plyform-export-3mf').disabled).toBe(false);
    expect(button('plyform-export-3mf').parentElement!.querySelector('[data-testid="prusa-slicer-note"]')!.textContent).toBe(PRUSA_SLICER_NOTE);
    act(() => button('plyform-export-3mf').click());
    await advance(10);
    expect(saved.map((s) => s.name)).toEqual(['Bảng tên thử.3mf']);
    const model = new TextDecoder().decode(unzipSync(saved[0].bytes)['3D/3dmodel.model']);
    expect(model).toContain('<base name="base_color:Đế" displaycolor="#00FF00FF"/>');
    expect(model).toContain('<base name="accent_color:Chữ" displaycolor="#D62828FF"/>');
  });

  test('a size change rebuilds after 350 ms; going back shows the cached result at once', async () => {
    open();
    await advance(400);
    act(() => setInput(field('Rộng'), '30'));
    await advance(100);
    expect(button('plyform-export-stl').disabled).toBe(true);
    await advance(300);
    expect(builds.map((b) => b.parameters.values.width)).toEqual([20, 30]);
    act(() => setInput(field('Rộng'), '20'));
    await advance(0);
    expect(builds).toHaveLength(2);
    expect(button('plyform-export-stl').disabled).toBe(false);
    act(() => button('plyform-export-stl').click());
    await advance(10);
    expect(saved[0].name).toBe('Bảng tên thử.stl');
    expect(new DataView(saved[0].bytes.buffer, saved[0].bytes.byteOffset).getUint32(80, true)).toBe(4);
    // "Dựng sản phẩm" drops the cached result and builds again, 350 ms later
    // like every build; a second press meanwhile starts no second build.
    act(() => button('plyform-build').click());
    await advance(200);
    act(() => button('plyform-build').click());
    await advance(340);
    expect(builds).toHaveLength(2);
    await advance(20);
    expect(builds).toHaveLength(3);
  });

  test('undo restores the previous values', async () => {
    open();
    await advance(400);
    act(() => setInput(field('Chữ'), 'Lan'));
    await advance(800);
    const undo = [...host.querySelectorAll('button')].find((b) => b.textContent?.includes('Quay lại'))!;
    act(() => undo.click());
    await advance(400);
    expect((field('Chữ') as HTMLInputElement).value).toBe('Xin chào');
    expect(builds.map((b) => b.parameters.values.text)).toEqual(['Xin chào', 'Lan']);
  });

  test('"Khôi phục mặc định" sets the defaults but keeps the photos', async () => {
    const template = fixtureTemplate({ photos: '10,10,AAAA' }) as { parameters: { defaultValues: Record<string, unknown> } };
    template.parameters.defaultValues.photos = '';
    template.parameters.defaultValues.text = 'Mặc định';
    const changes: PlyformTemplate[] = [];
    act(() => root.render(createElement(PlyformEditor, { template: checkPlyformTemplate(template), runtime, onChange: (d) => changes.push(d) })));
    await advance(400);
    act(() => [...host.querySelectorAll('button')].find((b) => b.textContent?.includes('Khôi phục mặc định'))!.click());
    await advance(400);
    expect(changes.at(-1)!.parameters.values).toMatchObject({ text: 'Mặc định', photos: '10,10,AAAA' });
    expect(changes.at(-1)!.revision).toBe(1);
    expect(host.querySelector('[data-testid="plyform-photos"]')).not.toBeNull();
  });

  // The samples are the page's pictures of the runtime's own fonts, not
  // those of a text-studio font whose id happens to look alike.
  test('a font field without options offers the runtime fonts, each with its own sample', async () => {
    const template = fixtureTemplate({ font: 'noto' }) as { templateConfig: { groups: { fields: unknown[] }[] } };
    template.templateConfig.groups[0].fields.push({ path: 'parameters.values.font', label: 'Font chữ', type: 'font' });
    const fonts = () => [{ id: 'baloo', name: 'Baloo 2' }, { id: 'noto-serif-italic', name: 'Noto Serif · Nghiêng' }];
    act(() => root.render(createElement(PlyformEditor, { template: checkPlyformTemplate(template), embedded: true, runtime: { ...runtime, fonts } as unknown as PlyformRuntime })));
    await advance(400);
    const picker = [...host.querySelectorAll('.template-field')].find((f) => f.textContent?.includes('Font chữ'))!;
    act(() => picker.querySelector<HTMLButtonElement>('.font-picker-button')!.click());
    const samples = [...document.querySelectorAll('img.font-sample')].map((img) => img.getAttribute('src'));
    expect(samples).toEqual(['/fonts/previews/plyform-baloo.svg', '/fonts/previews/plyform-noto-serif-italic.svg']);
  });

  test('a design of another kind is refused by the template app', async () => {
    open(true, 'vase');
    await advance(400);
    const other = JSON.stringify(fixtureTemplate());
    const input = button('plyform-open') as unknown as HTMLInputElement;
    const file = new File([other], 'x.kvtform');
    Object.defineProperty(input, 'files', { value: [file], configurable: true });
    await act(async () => {
      input.dispatchEvent(new Event('change', { bubbles: true }));
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(host.querySelector('[data-testid="plyform-error"]')?.textContent).toBe(OTHER_APP_DESIGN);
  });
});
