// @vitest-environment happy-dom
// The timetable studio page with the native commands answered in the test:
// the default board builds at once, a subject edit rebuilds after 700 ms, a
// session colour recolours the shown layers before any rebuild, a reply of a
// superseded build is dropped, and the 3MF export names the build it used.
import { act, createElement } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { advance, closeTestPage, openTestPage } from '../studio/testPage';

const calls = vi.hoisted(() => ({
  builds: [] as { jobId: string; request: any; resolve: (reply: unknown) => void; reject: (failure: unknown) => void; at: number }[],
  cancels: [] as string[],
  exports: [] as { jobId: string; projectId: string }[],
  saved: [] as { name: string; type?: string }[],
  viewer: [] as string[][],
}));

vi.mock('../native/builders', () => ({
  buildLocalTimetable: (call: { jobId: string; request: unknown }) =>
    new Promise((resolve, reject) => calls.builds.push({ jobId: call.jobId, request: call.request, resolve, reject, at: Date.now() })),
  cancelLocalTimetable: (jobId: string) => {
    calls.cancels.push(jobId);
    return Promise.resolve();
  },
  releaseLocalTimetable: () => Promise.resolve(),
  exportLocalTimetable: (call: { jobId: string; projectId: string }) => {
    calls.exports.push(call);
    return Promise.resolve(new Uint8Array([80, 75, 3, 4]).buffer);
  },
  exportStl: () => Promise.resolve(new ArrayBuffer(0)),
}));
vi.mock('../native/bridge', async (original) => ({
  ...(await original<typeof import('../native/bridge')>()),
  saveFile: (_bytes: Uint8Array, name: string, type?: string) => {
    calls.saved.push({ name, type });
    return Promise.resolve('/tmp/' + name);
  },
}));
// A policy that offers the timetable and no other product.
vi.mock('../policy/experience', async (original) => ({
  ...(await original<typeof import('../policy/experience')>()),
  productAllowed: (product: string) => product === 'timetable',
}));
vi.mock('../viewer/ModelViewer', () => ({
  ModelViewer: (props: { parts: { color: string }[] }) => {
    calls.viewer.push(props.parts.map((p) => p.color));
    return null;
  },
}));

import { TimetableStudio } from './TimetableStudio';

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  calls.builds.length = 0;
  calls.cancels.length = 0;
  calls.exports.length = 0;
  calls.saved.length = 0;
  calls.viewer.length = 0;
  ({ host, root } = openTestPage(true));
});
afterEach(() => closeTestPage({ host, root }));

const studio = () => host.querySelector('[data-studio="timetable"]') as HTMLElement;
const attr = (name: string) => Number(studio().getAttribute(name));
const reply = (colours: string[]) => ({
  parts: [
    { name: 'Nền bảng', color: colours[0], triangles: new Float32Array(9) },
    { name: 'Mảng Buổi sáng', color: colours[1], triangles: new Float32Array(9) },
  ],
  warnings: [],
  measurements: { rong: 230, cao: 160, day: 4 },
});

function typeInto(input: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(input, text);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

async function openWithBoard() {
  act(() => root.render(createElement(TimetableStudio, { active: true })));
  await advance(60);
  expect(calls.builds).toHaveLength(1);
  await act(async () => calls.builds[0].resolve(reply(['#f4efe6', '#9ccfb0'])));
  expect(attr('data-built-revision')).toBe(attr('data-revision'));
}

// The page draws every tab's editor at once, which takes a while on a busy machine.
describe('timetable studio builds', { timeout: 30_000 }, () => {
  test('the default board builds at once with the request of settings, machine and stickers', async () => {
    await openWithBoard();
    const request = calls.builds[0].request;
    expect(Object.keys(request)).toEqual(['settings', 'machine', 'stickers']);
    expect(request.machine).toBe('bambu');
    expect(request.settings.tieuDe.chu).toBe('THỜI KHOÁ BIỂU');
    expect(attr('data-part-count')).toBe(2);
  });

  test('a subject edit cancels nothing finished, rebuilds 700 ms after the last key and drops a superseded reply', async () => {
    await openWithBoard();
    const subject = host.querySelector('[data-setting="monHoc.ds.ten"] input') as HTMLInputElement;
    expect(subject.value).toBe('Toán');
    act(() => typeInto(subject, 'Văn'));
    const lastKey = Date.now();
    await advance(690);
    expect(calls.builds).toHaveLength(1);
    await advance(20);
    expect(calls.builds).toHaveLength(2);
    expect(calls.builds[1].at - lastKey).toBeGreaterThanOrEqual(700);
    expect(calls.builds[1].request.settings.monHoc.ds[0].ten).toBe('Văn');

    // Typing again while that build runs cancels it; its late reply is not shown.
    act(() => typeInto(subject, 'Văn học'));
    expect(calls.cancels).toEqual([calls.builds[1].jobId]);
    await act(async () => calls.builds[1].resolve(reply(['#000000', '#000000'])));
    expect(attr('data-built-revision')).toBeLessThan(attr('data-revision'));
  });

  test('a session colour recolours the shown layer before any rebuild', async () => {
    await openWithBoard();
    const before = calls.builds.length;
    const colour = host.querySelector('[data-setting="mau.buoi"] input[type="color"]') as HTMLInputElement;
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(colour, '#ff0000');
      colour.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(calls.builds).toHaveLength(before);
    expect(calls.viewer[calls.viewer.length - 1]).toEqual(['#f4efe6', '#ff0000']);
  });

  test('a failed build shows the message of the native command', async () => {
    act(() => root.render(createElement(TimetableStudio, { active: true })));
    await advance(60);
    await act(async () => calls.builds[0].reject({ code: 'TIMETABLE_INVALID', message: 'Bảng vượt quá khổ in của máy.' }));
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Bảng vượt quá khổ in của máy.');
    expect(attr('data-part-count')).toBe(0);
  });

  test('the 3MF export asks for the succeeded build and saves it under its revision', async () => {
    await openWithBoard();
    const button = host.querySelector('[data-testid="timetable-export-3mf"]') as HTMLButtonElement;
    expect(button.disabled).toBe(false);
    await act(async () => button.click());
    await advance(10);
    expect(calls.exports).toEqual([{ connection: expect.anything(), projectId: expect.any(String), jobId: calls.builds[0].jobId }]);
    expect(calls.saved).toEqual([{ name: `timetable-r${attr('data-revision')}.3mf`, type: 'model/3mf' }]);
  });

  test('stickers from the maker add a placement and count in the line', async () => {
    await openWithBoard();
    const triangles = Array.from({ length: 9 }, (_, i) => i);
    act(() => {
      window.dispatchEvent(new CustomEvent('kvt:maker-sticker', { detail: { tim: [{ color: '#ff0000', triangles }] } }));
    });
    expect(host.querySelector('.timetable-stickers')!.textContent).toBe('1 sticker từ Maker. Chỉnh vị trí, xoay và tỷ lệ trong mục Trang trí.');
    act(() => {
      window.dispatchEvent(new CustomEvent('kvt:maker-sticker', { detail: { 'tim vui': [] } }));
    });
    expect(studio().textContent).toContain('Sticker không hợp lệ');
  });
});

describe('robot timetable page', { timeout: 30_000 }, () => {
  async function openRobot(text = 'Minh Anh') {
    const { robotRecord } = await import('./robotFixture');
    act(() => root.render(createElement(TimetableStudio, { active: true })));
    await advance(60);
    const design = {
      schemaVersion: 1,
      id: crypto.randomUUID(),
      revision: 3,
      product: 'timetable',
      characters: {},
      settings: {},
      importedTimetable: robotRecord({ text }),
    };
    (window as unknown as { confirm: () => boolean }).confirm = () => true;
    const input = host.querySelector('[data-testid="timetable-open"]') as HTMLInputElement;
    const file = new File([JSON.stringify(design)], 'robot.kvtmanufacture', { type: 'application/json' });
    Object.defineProperty(input, 'files', { value: [file], configurable: true });
    await act(async () => {
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await advance(100);
  }

  test('opens with its own controls, builds locally at once and hides STL', async () => {
    await openRobot();
    const builds = calls.builds.length;
    expect(host.querySelector('[data-testid="robot-controls"]')).not.toBeNull();
    expect(host.querySelector('[data-testid="timetable-export-stl"]')).toBeNull();
    expect(attr('data-part-count')).toBe(3);
    expect(attr('data-built-revision')).toBe(attr('data-revision'));
    expect(calls.viewer[calls.viewer.length - 1]).toEqual(['#f4efe6', '#9ccfb0', '#2f6fb0']);
    expect(studio().textContent).toContain('Robot · 7 ngày, 2 buổi.');

    const colour = host.querySelector('#robot-colour-1') as HTMLInputElement;
    act(() => typeInto(colour, '#ff0000'));
    await advance(300);
    expect(calls.viewer[calls.viewer.length - 1]).toEqual(['#f4efe6', '#ff0000', '#2f6fb0']);
    expect(calls.builds.length).toBe(builds);

    const button = host.querySelector('[data-testid="timetable-export-3mf"]') as HTMLButtonElement;
    await act(async () => button.click());
    await advance(10);
    expect(calls.saved).toEqual([{ name: `robot-r${attr('data-revision')}.3mf`, type: 'model/3mf' }]);
  });

  test('a name the typeface cannot draw is shown as an error and nothing is exported', async () => {
    await openRobot();
    const name = host.querySelector('#robot-name') as HTMLInputElement;
    act(() => typeInto(name, 'Minh 明'));
    await advance(800);
    expect(studio().textContent).toContain('Font chưa hỗ trợ ký tự: 明');
    expect(attr('data-part-count')).toBe(0);
    const button = host.querySelector('[data-testid="timetable-export-3mf"]') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
  });
});

describe('designs opened elsewhere in the page', { timeout: 30_000 }, () => {
  test('a timetable design opens here with its settings; a keycap design is left to its own studio', async () => {
    const { OPEN_DESIGN_EVENT } = await import('../designs/useDesignCheckpoint');
    const { defaultCharacters } = await import('../manufacturing/characterDesign');
    await openWithBoard();
    const design = (product: string, revision: number) => ({
      schemaVersion: 1,
      id: '2b1a0c9d-8e7f-4a6b-9c5d-4e3f2a1b0c9d',
      revision,
      product,
      characters: defaultCharacters(),
      settings: { bang: { day: 6 } },
    });
    const open = (document: unknown) =>
      act(async () => void window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail: { kind: 'manufacturing', document } })));
    await open(design('keycap', 9));
    expect(attr('data-revision')).toBe(0);
    await open(design('timetable', 7));
    expect(attr('data-revision')).toBe(7);
    expect(attr('data-built-revision')).toBe(-1);
    await advance(60);
    expect(calls.builds.at(-1)!.request.settings.bang.day).toBe(6);
  });
});

describe('system robot template', () => {
  test('passes the pack check and opens as a robot design with a name plate', async () => {
    // @ts-expect-error the pack builder is a plain Node.js script
    const { timetablePack } = await import('../../../tools/template_packs/make-packs.mjs');
    const { checkPack } = await import('../gallery/systemTemplates');
    const { openTemplateCopy } = await import('../gallery/templateDocument');
    const { buildRobotPreview, exportRobotProject, nameTriangles } = await import('./robotTimetable');
    const pack = checkPack(timetablePack(), 'timetable');
    const copy = openTemplateCopy({ app: 'timetable', document: pack.templates[0].document }) as { importedTimetable: import('./robotTimetable').ImportedTimetable };
    const parts = buildRobotPreview(copy.importedTimetable);
    expect(parts.at(-1)!.name).toBe('Tên học sinh');
    expect(parts.length).toBe(copy.importedTimetable.parts.length + 1);
    const exported = exportRobotProject(copy.importedTimetable);
    const { existsSync, mkdtempSync, writeFileSync } = await import('node:fs');
    const { execFileSync } = await import('node:child_process');
    const { join, resolve } = await import('node:path');
    const { tmpdir } = await import('node:os');
    const checker = resolve(process.cwd(), '../build/release/tools/brelvo-check-3mf');
    if (!existsSync(checker)) return;
    // lib3mf reads the written project: every board part closed, the name
    // too, its corners shared by position.
    const file = join(mkdtempSync(join(tmpdir(), 'brelvo-robot-')), 'robot.3mf');
    writeFileSync(file, exported);
    const read = JSON.parse(execFileSync(checker, [file], { encoding: 'utf8' })) as { meshes: { name: string; manifold: boolean; triangles: number }[] };
    expect(read.meshes.length).toBe(copy.importedTimetable.parts.length + 1);
    const name = read.meshes.find((mesh) => mesh.name === 'Tên học sinh');
    expect(name).toMatchObject({ triangles: nameTriangles(copy.importedTimetable.text, copy.importedTimetable.textSize).length / 9 });
    for (const mesh of read.meshes) expect(mesh.manifold, mesh.name).toBe(true);
  });
});
