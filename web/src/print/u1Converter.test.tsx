// @vitest-environment happy-dom
// The U1 tools page: the convert button waits for a project, what it saves
// loads in the slicers, an opened project sets its filament count and
// clamps the heads, and a bad file shows its message and keeps the project
// opened before it for another try; the tool document goes into the
// template gallery and comes back.
import 'fake-indexeddb/auto';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { typeInTurn, typeInto } from '../testing/typing';
import { until } from '../testing/until';
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { afterEach, describe, expect, test, vi } from 'vitest';

// The save dialog: the name asked for, and whether the user saves (else the
// dialog is closed without saving).
const dialog = vi.hoisted(() => ({ names: [] as string[], files: [] as Uint8Array[], saves: true }));
vi.mock('../native/bridge', async (original) => ({
  ...(await original<typeof import('../native/bridge')>()),
  saveFile: async (bytes: Uint8Array, name: string) => {
    dialog.names.push(name);
    dialog.files.push(bytes);
    return dialog.saves ? `/tmp/${name}` : null;
  },
}));
import { outputName, U1Converter } from './U1Converter';
import { chooseTemplate, galleryAlert, installGalleryFixture, openGallery, saveAsTemplate, showOwnTemplates, systemTemplate } from '../gallery/galleryFixture';
import { PRUSA_SLICER_NOTE } from './PrusaSlicerNote';
import { bambuStyleProject, FOUR_COLOURS, loadAsProject, loadedObjects, SLICERS, TWO_OBJECTS } from './slicerView.test-util';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  document.body.innerHTML = '';
});

function mount() {
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(<U1Converter />));
  return host;
}

const button = (host: HTMLElement) => [...host.querySelectorAll('button')].find((b) => b.textContent === 'Chuyển đổi và tải 3MF U1') as HTMLButtonElement;
const projectInput = (host: HTMLElement) => host.querySelector('input[accept=".3mf"]') as HTMLInputElement;

// Chooses a project file and waits until the page has read it: it then
// names the file, or shows why it cannot.
async function choose(host: HTMLElement, file: File) {
  const input = projectInput(host);
  const alertText = () => host.querySelector('[role="alert"]')?.textContent ?? '';
  const before = alertText();
  Object.defineProperty(input, 'files', { value: [file], configurable: true });
  act(() => void input.dispatchEvent(new Event('change', { bubbles: true })));
  await until(() => Boolean(host.textContent?.includes(file.name) || alertText() !== before), `${file.name} read`);
}

const layerBox = (host: HTMLElement) =>
  [...host.querySelectorAll('label.quote-field')].find((label) => label.textContent === 'Chiều cao lớp (mm)')!.querySelector('input') as HTMLInputElement;

describe('U1 converter page', () => {
  test.each([
    ['saved', true],
    ['the save dialog closed without saving', false],
  ])('the conversion log shows under "Kết quả chuyển đổi" when %s', async (_, saves) => {
    dialog.saves = saves;
    dialog.names.length = 0;
    dialog.files.length = 0;
    const host = mount();
    const bytes = zipSync(bambuStyleProject(TWO_OBJECTS, { colours: FOUR_COLOURS }));
    await choose(host, new File([bytes], 'moc.3mf'));
    await act(async () => button(host).click());
    await until(() => dialog.names.length === 1, 'save asked');
    expect(dialog.names).toEqual(['moc-U1.3mf']);
    expect(host.textContent).toContain('Kết quả chuyển đổi');
    expect(host.textContent).toContain('Đã đặt máy U1, bàn in 270 × 270 mm và 4 đầu in.');
    // What the page hands to the save loads in the slicers as the source's
    // objects, each part on its head.
    for (const slicer of SLICERS) {
      expect(loadedObjects(loadAsProject(dialog.files[0], slicer))).toEqual([
        ['Thẻ', [['Thẻ', 1, 12]]],
        ['Móc khóa', [['Nền', 2, 12], ['Chữ', 3, 12], ['Viền', 4, 12]]],
      ]);
    }
  });

  test('opening a two-filament project clamps the heads and enables converting', async () => {
    const host = mount();
    expect(button(host).disabled).toBe(true);
    expect(host.querySelector('[data-testid="prusa-slicer-note"]')!.textContent).toBe(PRUSA_SLICER_NOTE);
    const bytes = zipSync({
      '3D/3dmodel.model': strToU8('<model/>'),
      'Metadata/project_settings.config': strToU8('{"filament_colour":["#FF0000","#00FF00"]}'),
    });
    await choose(host, new File([bytes], 'moc.3mf'));
    expect(host.textContent).toContain('moc.3mf · 2 filament');
    expect([...host.querySelectorAll('select')].slice(0, 4).map((s) => s.value)).toEqual(['0', '1', '1', '1']);
    expect(button(host).disabled).toBe(false);
    // Undo goes back to the page without a project.
    const undo = [...host.querySelectorAll('button')].find((b) => b.textContent?.includes('Quay lại')) as HTMLButtonElement;
    act(() => undo.click());
    expect(button(host).disabled).toBe(true);
    expect(host.textContent).not.toContain('moc.3mf');
  });

  // Typed one text after another, then left: what the box shows and the
  // layer height the converted project carries.
  test.each([
    ['a height inside the limits keeps its point', ['0', '0.', '0.1', '0.15'], '0.15', '0.15'],
    ['a height over 0.4 is clamped on leaving', ['0', '0.', '0.5'], '0.4', '0.4'],
    ['a minus sign alone gives the height back', ['', '-'], '0.2', '0.2'],
  ])('%s', async (_, texts, shown, converted) => {
    dialog.saves = true;
    dialog.files.length = 0;
    const host = mount();
    const bytes = zipSync({ '3D/3dmodel.model': strToU8('<model/>'), 'Metadata/project_settings.config': strToU8('{}') });
    await choose(host, new File([bytes], 'moc.3mf'));
    const layer = layerBox(host);
    typeInTurn(layer, texts);
    expect(layer.value).toBe(shown);
    await act(async () => button(host).click());
    await until(() => dialog.files.length === 1 || host.querySelector('[role="alert"]') !== null, 'converted');
    expect(host.querySelector('[role="alert"]')).toBeNull();
    expect(JSON.parse(strFromU8(unzipSync(dialog.files[0])['Metadata/project_settings.config'])).layer_height).toBe(converted);
  });

  test('a file that is not a ZIP shows its message and keeps the project opened before it', async () => {
    const host = mount();
    await choose(host, new File([new Uint8Array(100)], 'hong.3mf'));
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Không tìm thấy ZIP directory');
    expect(button(host).disabled).toBe(true);

    const good = zipSync({
      '3D/3dmodel.model': strToU8('<model/>'),
      'Metadata/project_settings.config': strToU8('{"filament_colour":["#FF0000","#00FF00"]}'),
    });
    await choose(host, new File([good], 'moc.3mf'));
    expect(button(host).disabled).toBe(false);
    // A ZIP without a model: refused, and the earlier project and its
    // heads stay for another try, as one history step.
    const heads = () => [...host.querySelectorAll('select')].slice(0, 4);
    act(() => {
      heads()[3].value = '0';
      heads()[3].dispatchEvent(new Event('change', { bubbles: true }));
    });
    await choose(host, new File([zipSync({ 'readme.txt': strToU8('x') })], 'rac.3mf'));
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Thiếu mô hình 3MF, hãy chọn project chưa slice');
    expect(host.textContent).toContain('moc.3mf · 2 filament');
    expect(heads().map((s) => [s.options.length, s.value])).toEqual([[2, '0'], [2, '1'], [2, '1'], [2, '0']]);
    expect(button(host).disabled).toBe(false);
    const undo = [...host.querySelectorAll('button')].find((b) => b.textContent?.includes('Quay lại')) as HTMLButtonElement;
    act(() => undo.click());
    expect(host.textContent).toContain('moc.3mf · 2 filament');
    expect(heads().map((s) => s.value)).toEqual(['0', '1', '1', '1']);
  });

  test('the gallery keeps the tool document: a saved project and its options come back; a broken project is refused', async () => {
    const gallery = installGalleryFixture([systemTemplate('u1', 'Hỏng', { source: new Uint8Array(100), filename: 'hong.3mf', count: 1 })]);
    try {
      const host = mount();
      const bytes = zipSync({
        '3D/3dmodel.model': strToU8('<model/>'),
        'Metadata/project_settings.config': strToU8('{"filament_colour":["#FF0000","#00FF00","#0000FF"]}'),
      });
      await choose(host, new File([bytes], 'ba-mau.3mf'));
      const layer = layerBox(host);
      typeInto(layer, '0.12');
      await openGallery(host);
      expect(gallery.apps).toEqual(['u1']);
      await saveAsTemplate('Ba màu mịn');
      await act(async () => document.querySelector<HTMLButtonElement>('[aria-label="Đóng kho mẫu"]')!.click());
      const undo = [...host.querySelectorAll('button')].find((b) => b.textContent?.includes('Quay lại')) as HTMLButtonElement;
      act(() => undo.click());
      act(() => undo.click());
      expect(host.textContent).not.toContain('ba-mau.3mf');

      await openGallery(host);
      await showOwnTemplates();
      await chooseTemplate('Ba màu mịn');
      expect(host.textContent).toContain('ba-mau.3mf · 3 filament');
      expect(layer.value).toBe('0.12');
      expect(button(host).disabled).toBe(false);

      await openGallery(host);
      await chooseTemplate('Hỏng');
      expect(galleryAlert()).toBe('Tệp mẫu U1 không hợp lệ');
      expect(host.textContent).toContain('ba-mau.3mf · 3 filament');
    } finally {
      gallery.restore();
    }
  });

  test('output name', () => {
    expect(outputName('Moc khoa.3MF')).toBe('Moc khoa-U1.3mf');
  });
});
