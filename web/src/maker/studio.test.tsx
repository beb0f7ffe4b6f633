// @vitest-environment happy-dom
// The maker studio page with the native commands answered in the test: the
// preview-only build after a picture, typing that cancels a running build,
// the next build 700 ms after the last key and none while an input method
// composes; glyph failures of both roads, the last model kept and marked;
// restored designs on the capacity chosen; "Khôi phục mặc định" back to the
// template the design came from; unreadable pictures beside their input;
// the console's parameter rows; the form's sections, search, template
// configuration, font picker and print check; heights pinned to a part.
import { act, createElement, Profiler } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { advance, closeTestPage, openTestPage } from '../studio/testPage';

const calls = vi.hoisted(() => ({
  builds: [] as { imageOnly?: boolean; jobId: string; at: number }[],
  cancels: [] as string[],
  pending: new Map<string, (failure: Error) => void>(),
  finishBuilds: false,
  // The palette a finished full build answers with, when set.
  fullPalette: null as string[] | null,
  // The failure of the next full builds, when set.
  failWith: '',
  unreadable: new Set<string>(),
  // Pictures whose reading waits until the test lets it finish.
  slowPictures: new Map<string, () => void>(),
  holdExports: false,
  exports: [] as { snapshotKey: string; format: string }[],
  saved: [] as { bytes: number[]; name: string; type?: string }[],
  pictureUrls: 0,
  // The picture tool's answer.
  processed: null as null | { width: number; height: number; rgba: string },
}));

vi.mock('../native/builders', () => ({
  buildLocalMaker: (call: { imageOnly?: boolean; jobId: string }) => {
    calls.builds.push({ imageOnly: call.imageOnly, jobId: call.jobId, at: Date.now() });
    if (call.imageOnly) return Promise.resolve({ palette: [{ hex: '#111111' }] });
    if (calls.failWith) return Promise.reject(new Error(calls.failWith));
    if (calls.finishBuilds) {
      return Promise.resolve({ parts: [{ name: 'Nền', color: '#112233', triangles: new Float32Array(9) }], warnings: [], palette: calls.fullPalette ?? undefined });
    }
    return new Promise((_, reject) => calls.pending.set(call.jobId, reject));
  },
  cancelLocalMaker: (jobId: string) => {
    calls.cancels.push(jobId);
    calls.pending.get(jobId)?.(new Error('Đã hủy'));
    return Promise.resolve();
  },
  releaseLocalMaker: () => Promise.resolve(),
  exportLocalMaker: (call: { snapshotKey: string; format: string; jobId: string }) => {
    calls.exports.push({ snapshotKey: call.snapshotKey, format: call.format });
    if (calls.holdExports) return new Promise((_, reject) => calls.pending.set(call.jobId, reject));
    return Promise.resolve([80, 75, 3, 4]);
  },
  exportStl: () => Promise.resolve(new ArrayBuffer(0)),
}));
vi.mock('../native/bridge', async (original) => ({
  ...(await original<typeof import('../native/bridge')>()),
  saveFile: (bytes: Uint8Array, name: string, type?: string) => {
    calls.saved.push({ bytes: [...bytes], name, type });
    return Promise.resolve('/tmp/' + name);
  },
  invokeCommand: async (name: string, args: Record<string, unknown>) => {
    if (name === 'process_local_image') return calls.processed;
    const real = await original<typeof import('../native/bridge')>();
    return real.invokeCommand(name as never, args as never);
  },
}));
vi.mock('./picture', () => ({
  readPictureFile: async (file: File) => {
    if (file.name.startsWith('cham')) await new Promise<void>((resolve) => calls.slowPictures.set(file.name, resolve));
    if (calls.unreadable.has(file.name)) throw new Error('Không đọc được ảnh');
    return { width: 8, height: 8, rgba: 'A'.repeat(344) };
  },
  pictureUrl: () => {
    calls.pictureUrls += 1;
    return 'data:image/png;base64,';
  },
  holdPictureUrl: () => {},
  releasePictureUrl: () => {},
  // Made smaller by its longer side, never enlarged; its data is not looked at.
  shrinkPicture: (picture: { width: number; height: number; rgba: string }, resolution: number) => {
    const scale = Math.min(1, resolution / Math.max(picture.width, picture.height));
    return scale >= 1 ? picture : { width: Math.round(picture.width * scale), height: Math.round(picture.height * scale), rgba: `${resolution}` };
  },
}));
// The real font picker, colour input and number slider, their renders counted.
const drawn = vi.hoisted(() => ({ fontPicker: 0, colourInput: 0, numberSlider: 0 }));
vi.mock('../fonts/FontPicker', async (original) => {
  const real = await original<typeof import('../fonts/FontPicker')>();
  return {
    ...real,
    FontPicker: (props: Parameters<typeof real.FontPicker>[0]) => {
      drawn.fontPicker += 1;
      return createElement(real.FontPicker, props);
    },
  };
});
vi.mock('../studio/inputs', async (original) => {
  const real = await original<typeof import('../studio/inputs')>();
  return {
    ...real,
    ColourInput: (props: Parameters<typeof real.ColourInput>[0]) => {
      drawn.colourInput += 1;
      return createElement(real.ColourInput, props);
    },
    NumberSlider: (props: Parameters<typeof real.NumberSlider>[0]) => {
      drawn.numberSlider += 1;
      return createElement(real.NumberSlider, props);
    },
  };
});
// Drawn again only when its props change, as the real viewer is.
const viewer = vi.hoisted(() => ({ renders: 0 }));
vi.mock('../viewer/ModelViewer', async () => {
  const { memo } = await import('react');
  return {
    ModelViewer: memo(() => {
      viewer.renders += 1;
      return null;
    }),
  };
});

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { MakerStudio } from './MakerStudio';
import { newDocument } from './makerDocument';
import { V } from './makerTable';
import { chooseTemplate, installGalleryFixture, openGallery, systemTemplate } from '../gallery/galleryFixture';

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  calls.builds.length = 0;
  calls.cancels.length = 0;
  calls.finishBuilds = false;
  calls.fullPalette = null;
  calls.failWith = '';
  calls.unreadable.clear();
  calls.slowPictures.clear();
  calls.exports.length = 0;
  calls.saved.length = 0;
  ({ host, root } = openTestPage(true));
});
afterEach(() => closeTestPage({ host, root }));


function pick(selector: string, name = 'meo.png') {
  const input = host.querySelector(selector) as HTMLInputElement;
  Object.defineProperty(input, 'files', { value: [new File([new Uint8Array(4)], name, { type: 'image/png' })], configurable: true });
  input.dispatchEvent(new Event('change', { bubbles: true }));
}

function choose(select: HTMLSelectElement, value: string) {
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
}

const find = <T extends Element = HTMLElement>(selector: string, text: string) =>
  [...host.querySelectorAll<T>(selector)].find((e) => e.textContent?.trim() === text) as T;
const rows = () => [...host.querySelectorAll('.build-console-rows li')].map((li) => li.textContent ?? '');

// A studio with a picture and its first full build shown.
async function builtStudio() {
  calls.finishBuilds = true;
  act(() => root.render(createElement(MakerStudio, { active: true })));
  await act(async () => pick('[data-testid="maker-picture"]'));
  await advance(150);
  act(() => find('[role="tab"]', '3D · Mô hình').click());
  await advance(60);
  expect(host.querySelector('[data-studio="maker"]')!.getAttribute('data-part-count')).toBe('1');
}

const openDesign = (document: unknown) =>
  act(async () => {
    window.dispatchEvent(new CustomEvent('kvt:open-design', { detail: { kind: 'maker', document } }));
  });
const PICTURE = { width: 8, height: 8, rgba: btoa('\0'.repeat(256)) };
const stored = (over: Record<string, unknown>) => ({ ...newDocument('6f1c2a9e-8a1b-4c3d-9e2f-0a1b2c3d4e5f'), source: PICTURE, fileName: 've.png', ...over });

function type(textarea: HTMLTextAreaElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  setter.call(textarea, text);
  textarea.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('maker studio builds', () => {
  test('a picture gets its preview build; typing cancels the full build and the next starts 700 ms after the last key', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('[data-testid="maker-picture"]'));
    await advance(150);
    expect(calls.builds.map((b) => b.imageOnly)).toEqual([true]);
    expect(host.querySelector('[data-testid="maker-status"]')!.textContent).toContain('8 × 8 px');

    const tab = [...host.querySelectorAll('[role="tab"]')].find((t) => t.textContent === '3D · Mô hình') as HTMLElement;
    act(() => tab.click());
    await advance(60);
    expect(calls.builds).toHaveLength(2);
    const running = calls.builds[1];
    expect(running.imageOnly).toBeUndefined();

    const textarea = host.querySelector('[data-testid="maker-text"]') as HTMLTextAreaElement;
    act(() => type(textarea, 'M'));
    expect(calls.cancels).toEqual([running.jobId]);
    await advance(300);
    act(() => type(textarea, 'Me'));
    const lastKey = Date.now();
    await advance(690);
    expect(calls.builds).toHaveLength(2);
    await advance(20);
    expect(calls.builds).toHaveLength(3);
    expect(calls.builds[2].at - lastKey).toBeGreaterThanOrEqual(700);
    expect(calls.builds[2].at - lastKey).toBeLessThan(720);
  });
});

describe('maker studio build reply', () => {
  test('the built revision, its parts and its palette reach the page in one commit', async () => {
    calls.finishBuilds = true;
    calls.fullPalette = ['#aa0000', '#00bb00'];
    const studio = () => host.querySelector('[data-studio="maker"]');
    const baseColours = () => [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Màu đế'))?.querySelectorAll('option').length ?? 0;
    // What each commit put on the page: built revision, part count, palette size.
    const commits: [string, string, number][] = [];
    const seen = () => {
      if (studio()) commits.push([studio()!.getAttribute('data-built-revision')!, studio()!.getAttribute('data-part-count')!, baseColours()]);
    };
    act(() => root.render(createElement(Profiler, { id: 'maker', onRender: seen }, createElement(MakerStudio, { active: true }))));
    await act(async () => pick('[data-testid="maker-picture"]'));
    await advance(150);
    expect(baseColours()).toBe(1);
    act(() => find('[role="tab"]', '3D · Mô hình').click());
    await advance(60);
    const built = commits.filter(([revision]) => revision !== '-1');
    expect(built.length).toBeGreaterThan(0);
    expect(built).toEqual(built.map(([revision]) => [revision, '1', 2]));
  });
});

describe('maker studio renders', () => {
  test('a field change leaves the 3-D view as drawn until its build starts and looks up no picture address', async () => {
    await builtStudio();
    const drawn = viewer.renders;
    const looked = calls.pictureUrls;
    const revision = host.querySelector('[data-studio="maker"]')!.getAttribute('data-revision');
    act(() => (host.querySelector('[data-maker-field="ringOn"] input[type="checkbox"]') as HTMLInputElement).click());
    expect(host.querySelector('[data-studio="maker"]')!.getAttribute('data-revision')).toBe(String(Number(revision) + 1));
    expect(viewer.renders).toBe(drawn);
    // Nor does it look the loaded picture's address up again.
    expect(calls.pictureUrls).toBe(looked);
    await advance(60);
    expect(viewer.renders).toBeGreaterThan(drawn);
  });

  test('a build’s answer that repeats the shown palette leaves the colour layers as drawn', async () => {
    calls.finishBuilds = true;
    calls.fullPalette = ['#aa0000', '#00bb00'];
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('[data-testid="maker-picture"]'));
    await advance(150);
    act(() => find('[role="tab"]', '3D · Mô hình').click());
    await advance(60);
    const layerColour = () => [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Màu tầng 2'))?.querySelector('input');
    expect(layerColour()).toBeTruthy();
    const built = calls.builds.length;
    act(() => (host.querySelector('[data-maker-field="ringOn"] input[type="checkbox"]') as HTMLInputElement).click());
    const before = { ...drawn };
    await advance(60);
    expect(calls.builds.length).toBe(built + 1);
    expect(host.querySelector('[data-studio="maker"]')!.getAttribute('data-built-revision')).toBe(host.querySelector('[data-studio="maker"]')!.getAttribute('data-revision'));
    expect(drawn.colourInput).toBe(before.colourInput);
  });

  test('a field change leaves the joined text’s fields and the colour layers as drawn; a running build greys the font picker', async () => {
    calls.finishBuilds = false;
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('[data-testid="maker-picture"]'));
    await advance(150);
    act(() => find('[role="tab"]', '3D · Mô hình').click());
    await advance(60);
    const fontButton = () => host.querySelector('.maker-font-field .font-picker-button') as HTMLButtonElement;
    const layerColour = () => [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Màu tầng 1'))?.querySelector('input');
    expect(fontButton().disabled).toBe(true);
    expect(layerColour()).toBeTruthy();
    const before = { ...drawn };
    act(() => (host.querySelector('[data-maker-field="ringOn"] input[type="checkbox"]') as HTMLInputElement).click());
    // The change cancels the running build; the page stays busy until it settles.
    expect(drawn).toEqual(before);
    await advance(0);
    expect(fontButton().disabled).toBe(false);
    expect(drawn).toEqual({ ...before, fontPicker: before.fontPicker + 1 });
  });
});

describe('maker studio undo', () => {
  test('undo to a built revision shows its parts again without a rebuild', async () => {
    calls.finishBuilds = true;
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('[data-testid="maker-picture"]'));
    await advance(150);
    const tab = [...host.querySelectorAll('[role="tab"]')].find((t) => t.textContent === '3D · Mô hình') as HTMLElement;
    act(() => tab.click());
    await advance(60);
    const textarea = host.querySelector('[data-testid="maker-text"]') as HTMLTextAreaElement;
    act(() => type(textarea, 'M'));
    await advance(1000);
    const built = calls.builds.length;
    const exportButton = host.querySelector('[data-testid="maker-export-3mf"]') as HTMLButtonElement;
    expect(exportButton.disabled).toBe(false);

    const undo = [...host.querySelectorAll('button')].find((b) => b.title === 'Quay lại cấu hình trước') as HTMLButtonElement;
    await act(async () => undo.click());
    await advance(1000);
    expect(calls.builds).toHaveLength(built);
    expect(exportButton.disabled).toBe(false);
    expect((host.querySelector('[data-testid="maker-text"]') as HTMLTextAreaElement).value).toBe('');
  });
});

describe('maker studio exports', () => {
  test('3MF and SVG ask for the last build by its job id, save the byte list as the file and log where it went', async () => {
    calls.finishBuilds = true;
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('[data-testid="maker-picture"]'));
    await advance(150);
    const tab = [...host.querySelectorAll('[role="tab"]')].find((t) => t.textContent === '3D · Mô hình') as HTMLElement;
    act(() => tab.click());
    await advance(60);
    const built = calls.builds[calls.builds.length - 1];
    expect(built.imageOnly).toBeUndefined();
    const button = (id: string) => host.querySelector(`[data-testid="${id}"]`) as HTMLButtonElement;
    expect(button('maker-export-3mf').disabled).toBe(false);

    await act(async () => button('maker-export-3mf').click());
    await advance(10);
    await act(async () => button('maker-export-svg').click());
    await advance(10);
    expect(calls.exports).toEqual([
      { snapshotKey: built.jobId, format: '3mf' },
      { snapshotKey: built.jobId, format: 'svg' },
    ]);
    expect(calls.saved.map((f) => [f.bytes, f.name.slice(-4), f.type])).toEqual([
      [[80, 75, 3, 4], '.3mf', 'model/3mf'],
      [[80, 75, 3, 4], '.svg', 'image/svg+xml'],
    ]);
    expect(host.querySelector('[data-testid="maker-status"]')!.textContent).not.toContain('không hợp lệ');
    // An export is no build: the console keeps one build block and gains one line per saved file.
    const rows = [...host.querySelectorAll('.build-console-rows li')].map((li) => li.textContent ?? '');
    expect(rows.filter((r) => r.includes('Dựng mô hình hoàn tất'))).toHaveLength(1);
    expect(rows.filter((r) => r.includes('Đã lưu tệp: /tmp/maker-'))).toHaveLength(2);
  });
});

describe('maker studio export progress', () => {
  test('a running export names its step and its cancel stops it without saving', async () => {
    calls.holdExports = true;
    calls.saved.length = 0;
    try {
      await builtStudio();
      const step = () => host.querySelector('[data-testid="maker-export-step"]')?.textContent ?? null;
      expect(step()).toBeNull();
      await act(async () => (host.querySelector('[data-testid="maker-export-3mf"]') as HTMLButtonElement).click());
      await advance(10);
      expect(step()).toBe('Đang tạo file 3MF…');
      const cancels = calls.cancels.length;
      await act(async () => (host.querySelector('[data-testid="maker-cancel"]') as HTMLButtonElement).click());
      await advance(10);
      expect(calls.cancels).toHaveLength(cancels + 1);
      expect(step()).toBeNull();
      expect(calls.saved).toHaveLength(0);
      expect(host.querySelector('[data-testid="maker-cancel"]')).toBeNull();
    } finally {
      calls.holdExports = false;
    }
  });
});

describe('part editor', () => {
  test('a tray part writes its colour to the role colours even with individual colours on', async () => {
    const { MakerPartEditor } = await import('./MakerFieldPanel');
    const { newDocument } = await import('./makerDocument');
    const doc = { ...newDocument('6f1c2a9e-8a1b-4c3d-9e2f-0a1b2c3d4e5f'), layers: { individual: true } };
    const part = { name: 'Khay', color: '#000000', role: 'tray', editKey: 'tray-1', triangles: new Float32Array([0, 0, 0, 10, 0, 0, 0, 5, 2]) };
    const seen: unknown[] = [];
    act(() =>
      root.render(createElement(MakerPartEditor, { part, doc, capacity: 4, onLayers: (layers: unknown, recolour: boolean) => seen.push([layers, recolour]), onClose: () => {} })),
    );
    expect(host.textContent).toContain('10.0 × 5.0 × 2.0 mm');
    const input = host.querySelector('input[type="color"]') as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, '#ff0000');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(seen).toEqual([[{ individual: true, roleColors: { tray: '#ff0000' } }, true]]);
  });
});

describe('maker studio while an input method composes', () => {
  test('no automatic build until the composition ends; the build then follows 700 ms after it', async () => {
    await builtStudio();
    const built = calls.builds.length;
    const textarea = host.querySelector('[data-testid="maker-text"]') as HTMLTextAreaElement;
    act(() => textarea.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true })));
    for (const typed of ['B', 'Be', 'Bé', 'Bé N', 'Bé Na']) {
      act(() => type(textarea, typed));
      await advance(400);
    }
    expect(host.querySelector('[data-studio="maker"]')!.getAttribute('data-composing')).toBe('true');
    await advance(2000);
    expect(calls.builds).toHaveLength(built);
    act(() => textarea.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: 'Bé Na' })));
    await advance(710);
    expect(calls.builds).toHaveLength(built + 1);
  });
});

describe('maker studio glyph failures', () => {
  // The page's default font, from the test's working folder web/.
  const font = readFileSync(join(process.cwd(), '../deps/fonts/BeVietnamProBold.ttf'));
  const unicorn = 'Không font nào có sẵn in được “🦄” (Be Vietnam Pro cũng không có). Bấm “Bỏ ký tự không in được” để xóa khỏi nội dung, hoặc tải font riêng có các ký tự này.';
  // A character Be Vietnam Pro has: switching to it is offered. One it
  // lacks too (an emoji): switching would fail again, so it is named and
  // removed instead.
  test.each([
    ['the native road, which names no character', 'UNSUPPORTED_MAKER_GLYPH', 'Bé Na 🦄', unicorn, 'Bỏ ký tự không in được', 'Bé Na '],
    ['the program road', 'UNSUPPORTED_GLYPH: 🦄', 'Bé Na 🦄', unicorn, 'Bỏ ký tự không in được', 'Bé Na '],
    ['a letter the default font has', 'UNSUPPORTED_GLYPH: ệ', 'Bé Nệ', 'Font đang chọn không có ký tự “ệ”. Chọn font hỗ trợ tiếng Việt hoặc bấm “Dùng Be Vietnam Pro”.', 'Dùng Be Vietnam Pro', 'Bé Nệ'],
  ])('%s: the message and its button; the last model stays, marked as old', async (_, failure, text, message, action, after) => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(font)));
    try {
      await builtStudio();
      calls.failWith = failure;
      const box = host.querySelector('[data-testid="maker-text"]') as HTMLTextAreaElement;
      act(() => type(box, text));
      await advance(800);
      await advance(10);
      const studio = host.querySelector('[data-studio="maker"]')!;
      expect(rows().some((row) => row.includes(message))).toBe(true);
      expect(rows().some((row) => row.includes(failure))).toBe(false);
      expect(studio.getAttribute('data-part-count')).toBe('1');
      expect(host.querySelector('[data-testid="maker-model-stale"]')).not.toBeNull();
      for (const other of ['Dùng Be Vietnam Pro', 'Bỏ ký tự không in được'].filter((b) => b !== action)) expect(find('button', other)).toBeUndefined();
      calls.failWith = '';
      await act(async () => find('button', action).click());
      await advance(800);
      expect(box.value).toBe(after);
      expect(host.querySelector('[data-testid="maker-model-stale"]')).toBeNull();
      expect(studio.getAttribute('data-built-revision')).toBe(studio.getAttribute('data-revision'));
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('maker studio builds over the limits', () => {
  // The console lies below the fold: the 3-D area itself says what to change.
  test.each([['TOO_MANY_TRIANGLES'], ['TOO_MANY_MAKER_CONTOURS']])('%s says in the 3-D area what to change', async (code) => {
    await builtStudio();
    expect(host.querySelector('[data-testid="maker-build-advice"]')).toBeNull();
    calls.failWith = code;
    act(() => (host.querySelector('[data-maker-field="ringOn"] input[type="checkbox"]') as HTMLInputElement).click());
    await advance(400);
    const advice = host.querySelector('[data-testid="maker-build-advice"]');
    expect(advice?.textContent).toContain('Giảm “Số màu của mẫu”, tăng “Gộp mảng vụn” hoặc giảm “Độ phân giải xử lý”');
    expect(advice?.closest('.maker-tab')?.hasAttribute('hidden')).toBe(false);
    calls.failWith = '';
    act(() => (host.querySelector('[data-maker-field="ringOn"] input[type="checkbox"]') as HTMLInputElement).click());
    await advance(400);
    expect(host.querySelector('[data-testid="maker-build-advice"]')).toBeNull();
  });
});

describe('maker studio keeps the printer’s capacity for a restored design', () => {
  const capacity = () => host.querySelector('[data-testid="maker-capacity"]') as HTMLSelectElement;
  test.each([
    ['8 colours on a Bambu with 4 slots, lowered in view', 'bambu', '4', 8, 4],
    ['12 colours on a Bambu with 16 slots', 'bambu', '16', 12, 12],
    ['8 colours on a U1, lowered in view', 'u1', '4', 8, 4],
  ])('%s', async (_, machine, chosen, k, shown) => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    if (chosen !== '4') act(() => choose(capacity(), chosen));
    await openDesign(stored({ machine, revision: 7, values: { ...V, k } }));
    await advance(500);
    const studio = host.querySelector('[data-studio="maker"]')!;
    expect(capacity().value).toBe(chosen);
    if (shown === k) {
      expect(studio.getAttribute('data-revision')).toBe('7');
    } else {
      // Lowered as a change of its own that the console names and "Quay lại" undoes.
      expect(studio.getAttribute('data-revision')).toBe('8');
      expect(rows().some((row) => row.includes(`Số màu của mẫu giảm từ ${k} xuống 4`))).toBe(true);
    }
  });

  test('undoing to a design of more colours leaves the capacity as chosen', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    act(() => choose(capacity(), '8'));
    await openDesign(stored({ revision: 7, values: { ...V, k: 8 } }));
    await advance(500);
    act(() => choose(capacity(), '4'));
    await advance(800);
    act(() => (host.querySelector('button[title="Quay lại cấu hình trước"]') as HTMLButtonElement).click());
    await advance(500);
    expect(capacity().value).toBe('4');
  });
});

describe('maker studio defaults', () => {
  test('"Khôi phục mặc định" gives back the settings of the template the design came from, else the defaults', async () => {
    const ring = () => host.querySelector('[data-maker-field="ringOn"] input') as HTMLInputElement;
    const restore = async () => {
      act(() => find('button', 'Khôi phục mặc định').click());
      await advance(100);
    };
    const gallery = installGalleryFixture([systemTemplate('maker', 'Móc không khoen', stored({ values: { ...V, ringOn: !V.ringOn, k: 3 } }))]);
    try {
      act(() => root.render(createElement(MakerStudio, { active: true })));
      await openGallery(host, advance);
      expect(gallery.apps).toEqual(['maker']);
      await chooseTemplate('Móc không khoen', advance);
      expect(ring().checked).toBe(!V.ringOn);
      act(() => ring().click());
      await advance(100);
      expect(ring().checked).toBe(V.ringOn);
      await restore();
      expect(ring().checked).toBe(!V.ringOn);

      // Another design is not the template's.
      await openDesign(stored({ id: '7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d', values: { ...V, ringOn: !V.ringOn } }));
      await advance(100);
      expect(ring().checked).toBe(!V.ringOn);
      await restore();
      expect(ring().checked).toBe(V.ringOn);
    } finally {
      gallery.restore();
    }
  });
});

describe('maker studio pictures that cannot be read', () => {
  test('the failure shows beside the picture input, again for the same file', async () => {
    calls.unreadable.add('hong.png');
    act(() => root.render(createElement(MakerStudio, { active: true })));
    for (const attempt of [1, 2]) {
      await act(async () => pick('[data-testid="maker-picture"]', 'hong.png'));
      const alert = host.querySelector('[data-testid="maker-picture-error"]')!;
      expect(alert.textContent).toBe('Không đọc được ảnh');
      expect(alert.getAttribute('role')).toBe('alert');
      expect(alert.getAttribute('data-attempt')).toBe(String(attempt));
      expect(alert.closest('[role="tabpanel"]')).toBe(host.querySelector('[data-testid="maker-picture"]')!.closest('[role="tabpanel"]'));
      expect(rows().filter((row) => row.includes('Không đọc được ảnh'))).toHaveLength(attempt);
    }
    await act(async () => pick('[data-testid="maker-picture"]', 'meo.png'));
    expect(host.querySelector('[data-testid="maker-picture-error"]')).toBeNull();
    // The design checkpoint says how it went in the status line (here it cannot store).
    await advance(6000);
    const checkpoint = host.querySelector('[data-testid="checkpoint-status"]')?.textContent ?? '';
    expect(checkpoint).not.toBe('');
    expect(host.querySelector('[data-testid="maker-status"]')!.textContent).toBe(`Revision 1 · ${checkpoint} · meo.png · 8 × 8 px`);
  });

  // A large picture takes seconds to read: the input and the 2-D view say so
  // meanwhile. Its failure is not left standing once the user has moved on
  // to something else.
  test('reading is shown, and a failure clears when the design changes', async () => {
    calls.unreadable.add('cham-hong.png');
    act(() => root.render(createElement(MakerStudio, { active: true })));
    const reading = () => [...host.querySelectorAll('[role="status"]')].some((e) => e.textContent === 'Đang đọc ảnh…');
    const alert = () => host.querySelector('[data-testid="maker-picture-error"]');
    const covered = () => host.querySelector('.maker-cover')?.textContent === 'Đang xử lý ảnh…';
    await act(async () => pick('[data-testid="maker-picture"]', 'cham-hong.png'));
    expect([reading(), covered()]).toEqual([true, true]);
    await act(async () => calls.slowPictures.get('cham-hong.png')!());
    expect([reading(), covered()]).toEqual([false, false]);
    expect(alert()?.textContent).toContain('Không đọc được ảnh');
    const ring = host.querySelector('[data-maker-field="ringOn"] input[type="checkbox"]') as HTMLInputElement;
    await act(async () => ring.click());
    expect(alert()).toBeNull();
  });
});

// A picture tool's result larger than the working resolution: the setting
// then reads the size the studio works at, the tool's message asks only for
// smaller choices, and choosing one shrinks the result.
describe('maker studio picture tools', () => {
  test('an upscaled picture takes the smallest resolution that holds it', async () => {
    calls.processed = { width: 1040, height: 16, rgba: btoa('\0'.repeat(1040 * 16 * 4)) };
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('[data-testid="maker-picture"]'));
    await advance(150);
    const res = host.querySelector('[data-maker-field="res"] select') as HTMLSelectElement;
    const status = () => host.querySelector('[data-testid="maker-status"]')!.textContent;
    expect(res.value).toBe('520');
    await act(async () => find<HTMLButtonElement>('button', 'Xử lý ảnh').click());
    await advance(150);
    expect(status()).toContain('ai-meo.png · 1040 × 16 px');
    expect(res.value).toBe('1280');
    expect(host.querySelector('[data-testid="picture-process-why"]')?.textContent).toContain('Chọn “Độ phân giải xử lý” 360 hoặc 520 px rồi thử lại');
    await act(async () => {
      res.value = '520';
      res.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await advance(150);
    expect(status()).toContain('ai-meo.png · 520 × 8 px');
    expect(host.querySelector('[data-testid="picture-process-why"]')).toBeNull();
  });
});

// The parser's own message is English and names a position; the page says what the file is not.
describe('maker studio files that are not JSON', () => {
  test.each([
    ['a design', '.kvtmaker,.json', 'Thiết kế Maker không hợp lệ'],
    ['a profile pack', '.json', 'Gói mẫu không hợp lệ'],
  ])('%s is refused in Vietnamese and the design stays', async (_, accept, message) => {
    window.confirm = () => true;
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await openDesign(stored({ revision: 5 }));
    const input = host.querySelector(`input[type="file"][accept="${accept}"]`) as HTMLInputElement;
    Object.defineProperty(input, 'files', { value: [new File(['{"schemaVersion": 1,'], 'hong.json')], configurable: true });
    await act(async () => input.dispatchEvent(new Event('change', { bubbles: true })));
    await advance(10);
    expect(host.textContent).toContain(message);
    expect(host.textContent).not.toMatch(/JSON|position|Unexpected/);
    expect(host.querySelector('[data-studio="maker"]')!.getAttribute('data-revision')).toBe('5');
  });
});

describe('maker studio extra model', () => {
  const STL = 'solid khoi\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid khoi\n';
  const pickMesh = (name: string, text: string) => {
    const input = host.querySelector('input[accept=".stl,.obj"]') as HTMLInputElement;
    Object.defineProperty(input, 'files', { value: [new File([text], name)], configurable: true });
    input.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const meshError = () => host.querySelector('[data-testid="maker-mesh-error"]')?.textContent ?? null;
  const removeButton = () => find('button', 'Bỏ mô hình nhập');

  // A file the build could not read never enters the design: it would fail
  // every build and stop the recovery copy until removed.
  test.each([
    ['rong.stl', '', 'rong.stl: file trống (0 byte)'],
    ['rac.stl', 'không phải mô hình', 'rac.stl: không đọc được như file STL'],
    ['cat.stl', 'solid x\nfacet\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n', 'cat.stl: file bị hỏng hoặc bị cắt'],
    ['trong.obj', 'v 0 0 0\nv 1 0 0\n', 'trong.obj: file không có tam giác nào.'],
    ['anh.png', STL, 'anh.png: móc khóa chỉ nhận file .stl hoặc .obj.'],
  ])('%s is refused beside its input with what is wrong', async (name, text, message) => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    const revision = Number(host.querySelector('[data-studio="maker"]')!.getAttribute('data-revision'));
    await act(async () => pickMesh(name, text));
    await advance(10);
    expect(meshError()).toContain(message);
    expect(removeButton()).toBeUndefined();
    expect(Number(host.querySelector('[data-studio="maker"]')!.getAttribute('data-revision'))).toBe(revision);
    await act(async () => pickMesh('khoi.stl', STL));
    await advance(10);
    expect(meshError()).toBeNull();
    expect(removeButton()).toBeDefined();
  });
});

describe('maker studio form', () => {
  const tabs = () => [...host.querySelectorAll('.inspector-tabs [role="tab"]')].map((t) => t.textContent?.trim());
  test('sections, the inspector search, and the console row of a changed field', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    expect(tabs()).toEqual(['Ảnh nguồn', 'Sản phẩm', 'Chữ', 'Màu & vật liệu', 'In & xuất', 'Bộ ảnh']);
    const section = (id: string) => host.querySelector(`[data-maker-field="${id}"]`)!.closest('[role="tabpanel"]')!.id;
    expect(section('res')).toBe(host.querySelector('[data-testid="maker-picture"]')!.closest('[role="tabpanel"]')!.id);
    expect(host.querySelector('[data-testid="maker-text"]')!.closest('[role="tabpanel"]')!.getAttribute('aria-label') ?? 'Chữ').toBeTruthy();

    const search = host.querySelector('.inspector-search input') as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(search, 'day de / than');
      search.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(tabs()).toEqual(['Sản phẩm']);
    expect(host.querySelector('[data-maker-field="baseH"] .configuration-search-match, [data-maker-field="baseH"].configuration-search-match')).not.toBeNull();
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(search, 'không có thông số này');
      search.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(host.textContent).toContain('Không tìm thấy thông số phù hợp với mẫu này.');

    act(() => (host.querySelector('[data-maker-field="ringOn"] input') as HTMLInputElement).click());
    await advance(450);
    expect(rows().some((row) => row.endsWith('INFOCập nhật Có lỗ móc khoá: Tắt'))).toBe(true);
  });

  test('the colour layers are a group of “Màu & vật liệu”', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await act(async () => pick('[data-testid="maker-picture"]'));
    await advance(150);
    const label = [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Màu đế'))!;
    const panel = label.closest('[role="tabpanel"]')!;
    expect(host.querySelector(`#${panel.getAttribute('aria-labelledby')}`)?.textContent?.trim()).toBe('Màu & vật liệu');
    expect(label.closest('.section-group')?.querySelector('summary')?.textContent).toContain('Tầng màu và độ cao riêng');
  });

  test('the print check’s “Làm phẳng mảng màu” raises smoothing to 3, never lowers it', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    const box = () => host.querySelector('[data-maker-field="smooth"] input[role="spinbutton"]') as HTMLInputElement;
    for (const [before, after] of [
      [1, 3],
      [5, 5],
    ]) {
      await openDesign(stored({ id: crypto.randomUUID(), values: { ...V, smooth: before } }));
      act(() => find('button', 'Làm phẳng mảng màu').click());
      expect(Number(box().value)).toBe(after);
    }
  });

  test('the joined text’s font is chosen through the picker', async () => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    const picker = host.querySelector('.maker-font-field button') as HTMLButtonElement;
    expect(picker.closest('[role="tabpanel"]')).toBe(host.querySelector('[data-testid="maker-text"]')!.closest('[role="tabpanel"]'));
    act(() => picker.click());
    const list = document.querySelector('input[placeholder="Tìm tên font…"]') as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(list, 'lobster');
      list.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => list.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(picker.textContent).toContain('Lobster');
    expect(host.querySelector('[data-studio="maker"]')!.getAttribute('data-revision')).toBe('1');
  });

  // Each mode offers the controls its builder reads, with the table's texts.
  test.each([
    ['strap', ['thanTu', 'strapD', 'size'], ['impOn']],
    ['keychain', ['impOn', 'size', 'ringOn'], ['thanTu', 'plateT']],
    ['charmclick', ['ccChu', 'ringOn'], ['thanTu', 'impOn']],
    ['clicky', ['plateT', 'housing'], ['thanTu', 'impOn', 'baseH']],
  ])('mode %s shows %j and hides %j', async (mode, shown, hidden) => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await openDesign(stored({ mode, values: { ...V } }));
    const control = (id: string) => host.querySelector(`[data-maker-field="${id}"]`);
    for (const id of shown) expect(control(id), id).not.toBeNull();
    for (const id of hidden) expect(control(id), id).toBeNull();
    const help = control('size')!.querySelector('small')!.textContent;
    expect(help).toContain('Đĩa:');
    expect(help).not.toMatch(/[<>]/);
    if (mode === 'strap') expect(control('thanTu')!.textContent).toContain('Thân dây đeo dựng từ');
    if (mode === 'charmclick') expect((control('ccChu')!.querySelector('input') as HTMLInputElement).maxLength).toBe(8);
  });

  const configured = (mode: string, paths: string[]) =>
    stored({
      mode,
      values: { ...V, ...(mode === 'clicky' ? { size: 44 } : {}) },
      templateConfig: { version: 1, groups: [{ label: 'Thông số mẫu sao', fields: paths.map((path) => ({ path, label: `Mẫu ${path}`, type: 'number', min: 0, max: 300 })) }] },
    });
  test.each([
    ['a keychain template leaves size open', 'keychain', ['values.baseH'], ['size'], []],
    ['a clicky template covering size leaves hBossW with its note', 'clicky', ['values.size'], ['hBossW'], ['size']],
  ])('%s', async (_, mode, paths, open, covered) => {
    act(() => root.render(createElement(MakerStudio, { active: true })));
    await openDesign(configured(mode, paths));
    expect(host.textContent).toContain('Thông số mẫu sao');
    expect(host.textContent).not.toContain('Mẫu cấu hình');
    expect(host.textContent).not.toContain('Mẫu của bạn');
    expect(host.querySelector('[data-testid="maker-picture"]')).not.toBeNull();
    for (const id of open) expect(host.querySelector(`[data-configuration-tool] [data-maker-field="${id}"]`)).not.toBeNull();
    for (const id of covered) expect(host.querySelector(`[data-maker-field="${id}"]`)).toBeNull();
    expect(host.textContent?.includes('Giảm độ dày vách để tăng khoảng trống cho cap; không thấp hơn 1 mm.')).toBe(mode === 'clicky');
  });
});

describe('part editor heights', () => {
  test.each([
    ['with individual colours: this block', { individual: true }, '2:40,17'],
    ['without: the whole layer', {}, 'c2'],
  ])('%s', async (_, layers, key) => {
    const { MakerPartEditor } = await import('./MakerFieldPanel');
    const doc = { ...newDocument('6f1c2a9e-8a1b-4c3d-9e2f-0a1b2c3d4e5f'), layers };
    const part = { name: 'Mau-3-2', color: '#ff0000', editKey: 'c2', layerIndex: 2, art: true, pieceKey: '2:40,17', z0: 2.4, z1: 3.2, triangles: new Float32Array(9) };
    const seen: unknown[] = [];
    act(() => root.render(createElement(MakerPartEditor, { part, doc, capacity: 4, onLayers: (next: unknown) => seen.push(next), onClose: () => {} })));
    act(() => find('button', '2.4').click());
    expect(seen).toEqual([{ ...layers, heights: { [key]: 2.4 } }]);
    expect(host.textContent).toContain('individual' in layers ? 'khối riêng' : 'cả lớp');
  });
});
