// @vitest-environment happy-dom
// The print-device dialog: the initial choice, switching maker, model and
// nozzle, the model search, the stored choice, and cancelling.
import { act } from 'react';
import { afterEach, describe, expect, test } from 'vitest';
import { openPrintDeviceDialog } from './PrintDeviceDialog';
import { PRESET_STORAGE_KEY, PRINT_PRESETS } from './printDevices';
import { PRUSA_SLICER_NOTE } from './PrusaSlicerNote';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

const idOf = (model: string, nozzle: string) => PRINT_PRESETS.find((p) => p.model === model && p.nozzle === nozzle)?.id;
const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement | null;
const field = (label: string) => {
  const wrap = [...document.querySelectorAll('label')].find((l) => l.firstChild?.textContent?.trim() === label);
  return wrap?.querySelector('select, input') as HTMLSelectElement | HTMLInputElement;
};
const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
const selected = (label: string) => {
  const select = field(label) as HTMLSelectElement;
  return select.options[select.selectedIndex]?.textContent;
};

function choose(label: string, value: string) {
  const select = field(label) as HTMLSelectElement;
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

function type(label: string, text: string) {
  const input = field(label) as HTMLInputElement;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set?.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function open(name = 'mau.3mf', printer?: string) {
  let answer!: Promise<string | null>;
  await act(async () => {
    answer = openPrintDeviceDialog(name, printer);
  });
  // Wrapped, so that the async function does not wait for the answer itself.
  return { answer };
}

afterEach(() => {
  localStorage.clear();
  document.body.innerHTML = '';
});

describe('print-device dialog', () => {
  test('switching maker and model keeps the nozzle where it can, the search narrows the models, the choice is stored', async () => {
    localStorage.setItem(PRESET_STORAGE_KEY, idOf('Bambu Lab A1', '0.2') as string);
    const before = document.createElement('button');
    document.body.append(before);
    before.focus();
    const { answer } = await open('Móc khóa.3mf');
    expect(dialog()?.textContent).toContain('Xuất file để in');
    expect(dialog()?.textContent).toContain('Móc khóa.3mf');
    expect([selected('Hãng máy'), selected('Mẫu máy'), selected('Đầu in (mm)')]).toEqual(['Bambu Lab', 'Bambu Lab A1', '0.2 mm']);
    expect(dialog()?.textContent).toContain('Lớp in mặc định: 0.1 mm · Vật liệu mặc định: PLA');
    expect(dialog()?.textContent).toContain('Phần mềm: Bambu Studio / OrcaSlicer');
    expect(dialog()?.querySelector('[data-testid="prusa-slicer-note"]')?.textContent).toBe(PRUSA_SLICER_NOTE);

    choose('Hãng máy', 'Creality');
    expect([selected('Mẫu máy'), selected('Đầu in (mm)')]).toEqual(['Creality Ender-3 V3 KE', '0.2 mm']);
    choose('Mẫu máy', 'Creality K1');
    expect(selected('Đầu in (mm)')).toBe('0.4 mm');
    expect(dialog()?.textContent).toContain('Phần mềm: OrcaSlicer');

    type('Tìm máy', 'MAX');
    expect([...(field('Mẫu máy') as HTMLSelectElement).options].map((o) => o.textContent)).toEqual(['Creality K1 Max']);
    expect(selected('Mẫu máy')).toBe('Creality K1 Max');
    type('Tìm máy', 'không có máy này');
    expect(selected('Mẫu máy')).toBe('Không tìm thấy máy');
    expect(button('Tải file').disabled).toBe(true);
    // Typing selects the first match.
    type('Tìm máy', 'k1');
    expect(selected('Mẫu máy')).toBe('Creality K1');
    expect(button('Tải file').disabled).toBe(false);

    choose('Đầu in (mm)', '0.8');
    act(() => button('Tải file').click());
    expect(await answer).toBe(idOf('Creality K1', '0.8'));
    expect(localStorage.getItem(PRESET_STORAGE_KEY)).toBe(idOf('Creality K1', '0.8'));
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(before);
  });

  test.each([
    ['Hủy', () => act(() => button('Hủy').click())],
    ['×', () => act(() => (document.querySelector('[aria-label="Đóng cấu hình xuất file"]') as HTMLButtonElement).click())],
    ['Escape', () => act(() => void dialog()?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })))],
  ])('%s cancels without storing anything; a stale stored id starts on the A1 0.4', async (_, cancel) => {
    localStorage.setItem(PRESET_STORAGE_KEY, '0123456789abcdef');
    const { answer } = await open();
    expect([selected('Mẫu máy'), selected('Đầu in (mm)')]).toEqual(['Bambu Lab A1', '0.4 mm']);
    cancel();
    expect(await answer).toBeNull();
    expect(localStorage.getItem(PRESET_STORAGE_KEY)).toBe('0123456789abcdef');
    expect(dialog()).toBeNull();
  });

  test('a file made for the U1 opens on the U1 whatever was stored, and offers only its nozzles', async () => {
    localStorage.setItem(PRESET_STORAGE_KEY, idOf('Bambu Lab A1', '0.2') as string);
    const { answer } = await open('mau-U1.3mf', 'Snapmaker U1');
    expect([selected('Hãng máy'), selected('Mẫu máy'), selected('Đầu in (mm)')]).toEqual(['Snapmaker', 'Snapmaker U1', '0.4 mm']);
    expect([(field('Hãng máy') as HTMLSelectElement).disabled, (field('Mẫu máy') as HTMLSelectElement).disabled, field('Tìm máy').disabled]).toEqual([true, true, true]);
    expect(document.activeElement).toBe(field('Đầu in (mm)'));
    choose('Đầu in (mm)', '0.6');
    act(() => button('Tải file').click());
    expect(await answer).toBe(idOf('Snapmaker U1', '0.6'));
  });
});
