// @vitest-environment happy-dom
// The SCAD editor with the build replaced by a recorder: a colour change
// recolours without a build, a text change builds after the delay, the 3MF
// export recolours the kept 3MF, and Escape closes.
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { ScadMeshResult } from './scadMesh';

const builds = vi.hoisted(() => ({ calls: [] as { values: Record<string, unknown>; format: string }[] }));
const saved = vi.hoisted(() => ({ files: [] as { bytes: Uint8Array; name: string }[] }));

vi.mock('./scadBuild', async (original) => {
  const actual = await original<typeof import('./scadBuild')>();
  return {
    ...actual,
    buildScad: vi.fn(async (template: { scad: { values: Record<string, unknown> } }, format: string) => {
      builds.calls.push({ values: structuredClone(template.scad.values), format });
      return result();
    }),
  };
});
vi.mock('../print/printFiles', () => ({
  saveWithLayout: vi.fn(async (bytes: Uint8Array, name: string) => {
    saved.files.push({ bytes, name });
    return name;
  }),
}));

// @ts-expect-error the pack builder is a plain Node.js script
import { scadTemplates } from '../../../tools/template_packs/make-packs.mjs';
import { FIXED_SHAPE, ScadEditor } from './ScadEditor';
import { checkScadTemplate } from './scadTemplate';
import { PRUSA_SLICER_NOTE } from '../print/PrusaSlicerNote';

function result(): ScadMeshResult {
  const model =
    '<model><resources><basematerials id="1"><base displaycolor="#010001FF"/><base displaycolor="#010002FF"/></basematerials>' +
    '<object id="2" pid="1"><mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/></vertices>' +
    '<triangles><triangle v1="0" v2="1" v3="2" p1="0"/><triangle v1="0" v2="2" v3="1" p1="1"/></triangles></mesh></object></resources></model>';
  const triangles = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]);
  return {
    parts: [
      { name: 'mau_chu', color: '#ffffff', triangles },
      { name: 'mau_nen', color: '#2f6fb0', triangles },
    ],
    bytes: new Uint8Array(84 + 50),
    raw3mf: zipSync({ '3D/3dmodel.model': strToU8(model) }),
    measurements: { rong: 80, cao: 20.8, day: 4.2 },
  };
}

const [plate, tag] = (scadTemplates() as { document: unknown }[]).map((entry) => checkScadTemplate(entry.document, 'maker'));

describe('SCAD editor', () => {
  let host: HTMLDivElement;
  beforeEach(() => {
    builds.calls = [];
    saved.files = [];
    // The build waits out its delay on the page's clock: the test moves
    // that clock itself, so a busy machine cannot let the delay run out early.
    vi.useFakeTimers();
    host = document.createElement('div');
    document.body.append(host);
  });
  afterEach(() => {
    host.remove();
    vi.useRealTimers();
  });

  const wait = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  const editor = () => host.querySelector<HTMLElement>('[data-testid="scad-editor"]')!;
  const input = (label: string) => [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith(label))!.querySelector('input')!;
  const type = async (element: HTMLInputElement, value: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(element, value);
      element.dispatchEvent(new Event('input', { bubbles: true }));
    });

  test('a colour change recolours without a build; a text change builds after the delay; 3MF carries the colours', async () => {
    const onClose = vi.fn();
    const root = createRoot(host);
    await act(async () => root.render(<ScadEditor template={plate} onClose={onClose} />));
    expect(builds.calls).toHaveLength(0);
    await wait(400);
    expect(builds.calls).toHaveLength(1);
    expect(editor().getAttribute('data-part-colours')).toBe('#ffffff #2f6fb0');
    expect(host.textContent).toContain('Chữ trên bảng');

    await type(input('Màu nền'), '#ff8800');
    await wait(400);
    expect(builds.calls).toHaveLength(1);
    expect(editor().getAttribute('data-part-colours')).toBe('#ffffff #ff8800');
    expect(editor().getAttribute('data-revision')).toBe('1');

    const exportButton = host.querySelector<HTMLButtonElement>('[data-testid="scad-export-3mf"]')!;
    expect(exportButton.parentElement!.querySelector('[data-testid="prusa-slicer-note"]')!.textContent).toBe(PRUSA_SLICER_NOTE);
    await act(async () => exportButton.click());
    await wait(0);
    expect(saved.files.map((file) => file.name)).toEqual(['Bảng tên hai màu (SCAD).3mf']);
    const text = strFromU8(unzipSync(saved.files[0].bytes)['3D/3dmodel.model']);
    expect([...text.matchAll(/displaycolor="([^"]*)"/g)].map((m) => m[1])).toEqual(['#FFFFFFFF', '#FF8800FF']);
    expect(builds.calls).toHaveLength(1);

    await type(input('Chữ trên bảng'), 'Lan');
    expect(host.querySelector<HTMLButtonElement>('[data-testid="scad-export-stl"]')!.disabled).toBe(true);
    await wait(100);
    expect(builds.calls).toHaveLength(1);
    await wait(400);
    expect(builds.calls.map((call) => call.values.ten)).toEqual(['Bảng tên', 'Lan']);

    // Back to the first text: the kept result shows at once, without a build.
    await type(input('Chữ trên bảng'), 'Bảng tên');
    await wait(400);
    expect(builds.calls).toHaveLength(2);

    await act(async () => editor().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(onClose).toHaveBeenCalledOnce();
    await act(async () => root.unmount());
  });

  test('a fixed shape says it has nothing to set', async () => {
    const root = createRoot(host);
    await act(async () => root.render(<ScadEditor template={tag} onClose={() => {}} />));
    expect(host.textContent).toContain(FIXED_SHAPE);
    await act(async () => root.unmount());
  });
});
