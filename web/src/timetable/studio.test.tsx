// @vitest-environment happy-dom
// The timetable studio page with the native commands answered in the test:
// the default board builds at once, a subject edit rebuilds after 700 ms, a
// session colour recolours the shown layers before any rebuild, a reply of a
// superseded build is dropped, and the 3MF export names the build it used.
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const calls = vi.hoisted(() => ({
  builds: [] as { jobId: string; request: any; resolve: (reply: unknown) => void; at: number }[],
  cancels: [] as string[],
  exports: [] as { jobId: string; projectId: string }[],
  saved: [] as { name: string; type?: string }[],
  viewer: [] as string[][],
}));

vi.mock('../native/builders', () => ({
  buildLocalTimetable: (call: { jobId: string; request: unknown }) =>
    new Promise((resolve) => calls.builds.push({ jobId: call.jobId, request: call.request, resolve, at: Date.now() })),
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

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  vi.useFakeTimers();
  (window as unknown as Record<string, unknown>).__BRELVO_DESKTOP__ = true;
  calls.builds.length = 0;
  calls.cancels.length = 0;
  calls.exports.length = 0;
  calls.saved.length = 0;
  calls.viewer.length = 0;
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

const advance = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};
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
