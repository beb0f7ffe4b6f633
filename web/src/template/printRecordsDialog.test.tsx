// @vitest-environment happy-dom
// The test-print records dialog: saving a record, a refused record that
// stores nothing, a damaged stored list, the photo and import file
// buttons, published records, and closing.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { typeInTurn, typeInto } from '../testing/typing';
import { openPrintRecordsDialog } from './PrintRecordsDialog';
import { PRINT_PROFILES_BACKUP_KEY, PRINT_PROFILES_KEY, RECORD_INVALID_TEXT, type PrintProfile } from './printProfiles';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement | null;
const alertText = () => document.querySelector('[role="alert"]')?.textContent ?? '';
const field = (label: string) => {
  const wrap = [...document.querySelectorAll('label')].find((l) => l.firstChild?.textContent?.trim() === label);
  return wrap?.querySelector('select, input, textarea') as HTMLInputElement;
};
const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;

const type = (label: string, text: string) => typeInto(field(label), text);

async function choose(label: string, file: File) {
  const input = field(label);
  Object.defineProperty(input, 'files', { configurable: true, value: [file] });
  await act(async () => void input.dispatchEvent(new Event('change', { bubbles: true })));
}

// The file reads finish after the change event on the page's timers: poll,
// letting each round's timers run inside act so React applies their state.
const settled = (check: () => void) =>
  vi.waitFor(async () => {
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    check();
  });

// A 1 × 1 PNG, enough for the photo check of a stored record.
const PNG = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII='), (c) => c.charCodeAt(0));

function submit() {
  act(() => {
    document.querySelector('form')?.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
  });
}

async function open(published: PrintProfile[] = []) {
  let closed!: Promise<void>;
  await act(async () => {
    closed = openPrintRecordsDialog('t1', 'Móc khóa', published);
  });
  // Wrapped: an async function returning the promise would wait for it.
  return { closed };
}

const published: PrintProfile = {
  id: 'p1', templateId: 't1', printer: 'Máy X', material: 'PETG', nozzle: 0.6, layer: 0.3, clearance: 0.2,
  result: 'passed', notes: 'in nhanh', date: '2026-01-01T00:00:00.000Z',
};

beforeEach(() => localStorage.clear());
afterEach(() => {
  if (dialog()) act(() => button('Đóng').click());
});

describe('print records dialog', () => {
  test('saves a record of this template with a UUID and the current date', async () => {
    await open();
    expect(dialog()?.textContent).toContain('Hồ sơ in thử · Móc khóa');
    expect(button('Xuất hồ sơ').disabled).toBe(true);
    type('Máy in', 'Máy A');
    submit();
    const stored = JSON.parse(localStorage.getItem(PRINT_PROFILES_KEY) ?? '[]');
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({ templateId: 't1', printer: 'Máy A', material: 'PLA', nozzle: 0.4, layer: 0.2, clearance: 0.3, result: 'pending' });
    expect(stored[0].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(Number.isNaN(Date.parse(stored[0].date))).toBe(false);
    expect(document.querySelectorAll('[data-testid="print-record"]')).toHaveLength(1);
    expect(button('Xuất hồ sơ').disabled).toBe(false);
  });

  test('a layer above the nozzle is refused and nothing is stored', async () => {
    await open();
    type('Máy in', 'Máy A');
    type('Chiều cao lớp (mm)', '0.6');
    submit();
    expect(alertText()).toBe(RECORD_INVALID_TEXT);
    expect(localStorage.getItem(PRINT_PROFILES_KEY)).toBeNull();
  });

  // Each box typed one text after another, then left: it shows what was
  // typed, unclamped, and the record's check judges the values on saving.
  test.each([
    ['values inside the limits are saved as typed', [['Đầu phun (mm)', ['0', '0.', '0.6']], ['Chiều cao lớp (mm)', ['0.', '0.5']]], { nozzle: 0.6, layer: 0.5, clearance: 0.3 }],
    ['a negative clearance is kept and refused', [['Khe hở lắp ghép đã dùng (mm)', ['-', '-1']]], null],
    ['an emptied nozzle is refused', [['Đầu phun (mm)', ['']]], null],
  ] as const)('%s', async (_, typed, saved) => {
    await open();
    type('Máy in', 'Máy A');
    for (const [label, texts] of typed) {
      typeInTurn(field(label), texts);
      expect(field(label).value).toBe(texts.at(-1));
    }
    submit();
    if (saved === null) {
      expect(alertText()).toBe(RECORD_INVALID_TEXT);
      expect(localStorage.getItem(PRINT_PROFILES_KEY)).toBeNull();
    } else {
      expect(alertText()).toBe('');
      expect(JSON.parse(localStorage.getItem(PRINT_PROFILES_KEY)!)).toMatchObject([saved]);
    }
  });

  test('a damaged stored list shows its message; a new list puts it aside and records can be saved again', async () => {
    localStorage.setItem(PRINT_PROFILES_KEY, '{');
    await open();
    expect(alertText()).toBe('Hồ sơ không hợp lệ hoặc vượt 200 bản.');
    // Saving must not write over the unreadable list.
    type('Máy in', 'Máy A');
    submit();
    expect(localStorage.getItem(PRINT_PROFILES_KEY)).toBe('{');

    act(() => button('Bắt đầu danh sách mới').click());
    expect(localStorage.getItem(PRINT_PROFILES_BACKUP_KEY)).toBe('{');
    expect(alertText()).toBe('');
    expect(button('Bắt đầu danh sách mới')).toBeUndefined();
    submit();
    expect(alertText()).toBe('');
    expect(JSON.parse(localStorage.getItem(PRINT_PROFILES_KEY)!)).toMatchObject([{ templateId: 't1', printer: 'Máy A' }]);
    expect(document.querySelectorAll('[data-testid="print-record"]')).toHaveLength(1);
  });

  test('file controls show a Vietnamese face over a hidden input', async () => {
    await open();
    const inputs = [...(dialog()?.querySelectorAll('input[type="file"]') ?? [])];
    expect(inputs).toHaveLength(2);
    for (const input of inputs) {
      expect(input.classList.contains('visually-hidden')).toBe(true);
      expect(input.closest('label.file-button')?.querySelector('.file-button-face')?.textContent?.trim()).toBe('Chọn tệp…');
    }
  });

  test('a chosen photo is saved with the record, and an imported file adds its records', async () => {
    await open();
    await choose('Ảnh sản phẩm thật', new File([PNG], 'that.png', { type: 'image/png' }));
    await settled(() => expect(dialog()?.querySelector('img[alt="Ảnh sản phẩm đã chọn"]')).not.toBeNull());
    type('Máy in', 'Máy A');
    submit();
    const saved = JSON.parse(localStorage.getItem(PRINT_PROFILES_KEY) ?? '[]');
    expect(saved[0].photo).toMatch(/^data:image\/png;base64,/);
    expect(dialog()?.querySelector('img[alt="Ảnh sản phẩm đã chọn"]')).toBeNull();

    await choose('Nhập hồ sơ', new File([JSON.stringify([{ ...published, id: 'p2' }])], 'ho-so.json', { type: 'application/json' }));
    await settled(() => expect(JSON.parse(localStorage.getItem(PRINT_PROFILES_KEY) ?? '[]').map((r: PrintProfile) => r.id)).toEqual([saved[0].id, 'p2']));
    expect(document.querySelectorAll('[data-testid="print-record"]')).toHaveLength(2);
  });

  test('published records are listed apart, and Escape closes', async () => {
    const { closed } = await open([published]);
    expect(dialog()?.textContent).toContain('Hồ sơ từ nhà cung cấp mẫu');
    expect(dialog()?.textContent).toContain('Máy X · PETG · đầu 0.6 mm · lớp 0.3 mm · khe 0.2 mm');
    act(() => {
      dialog()?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    await closed;
    expect(dialog()).toBeNull();
  });
});
