import { describe, expect, test } from 'vitest';
import { checkTemplateConfig, FIELD_INVALID, OPTIONS_INVALID } from './templateConfig';
import { canRedo, canUndo, emptyHistory, moveHistory, recordEdit, type HistoryState } from './editHistory';
import { getValue, setValue } from './templatePath';

const design = { values: { size: 40, name: 'An', on: true, tint: '#aabbcc', font: 'a' }, text: { body: 'x' }, renderer: 'scad', scad: { values: { h: 2 } } };
const field = (path: string, extra: Record<string, unknown> = {}) => ({ path, label: 'Nhãn', type: 'number', ...extra });
const config = (...fields: unknown[]) => ({ version: 1, groups: [{ label: 'Nhóm', fields }] });

describe('template configuration check', () => {
  test.each([
    ['151 fields over eight groups', { version: 1, groups: Array.from({ length: 8 }, (_, g) => ({ label: `N${g}`, fields: Array.from({ length: g < 7 ? 20 : 11 }, () => field('values.size')) })) }, FIELD_INVALID],
    ['a duplicated path', config(field('values.size'), field('values.size')), FIELD_INVALID],
    ['a __proto__ segment', config(field('values.__proto__.x')), 'Thông số không tồn tại: values.__proto__.x'],
    ['a constructor segment', config(field('values.constructor')), 'Thông số không tồn tại: values.constructor'],
    ['a root of another app', config(field('parameters.size')), FIELD_INVALID],
    ['a path that does not exist', config(field('values.width')), 'Thông số không tồn tại: values.width'],
    ['a number outside its limits', config(field('values.size', { min: 0, max: 30 })), 'Giá trị ngoài giới hạn: values.size'],
    ['min above max', config(field('values.size', { min: 50, max: 30 })), 'Giới hạn không hợp lệ: values.size'],
    ['a limit beyond 100,000', config(field('values.size', { max: 100_001 })), 'Giới hạn không hợp lệ: values.size'],
    ['a type that does not match', config(field('values.name')), 'Loại thông số không khớp: values.name'],
    ['a colour that is not six digits', config({ path: 'values.name', label: 'Màu', type: 'color' }), 'Màu không hợp lệ: values.name'],
    ['a select whose value is no option', config({ path: 'values.font', label: 'Kiểu', type: 'select', options: [{ label: 'B', value: 'b' }] }), OPTIONS_INVALID],
    ['maxLength below the text', config({ path: 'values.name', label: 'Tên', type: 'text', maxLength: 1 }), 'Độ dài chữ không hợp lệ.'],
    ['no groups', { version: 1, groups: [] }, 'Bộ cấu hình mẫu không hợp lệ.'],
    ['a blank group label', { version: 1, groups: [{ label: ' ', fields: [field('values.size')] }] }, 'Nhóm cấu hình không hợp lệ.'],
  ])('refuses %s', (_name, raw, message) => {
    expect(() => checkTemplateConfig(raw, design, 'maker')).toThrow(message);
  });

  test('150 fields, limits, options and renderer paths pass and are normalised', () => {
    // Paths must be unique, so the 150-field case uses distinct values.
    const values = Object.fromEntries(Array.from({ length: 150 }, (_, i) => [`v${i}`, i]));
    const many = { version: 1, groups: Array.from({ length: 3 }, (_, g) => ({ label: `N${g}`, extra: 1, fields: Array.from({ length: 50 }, (_, i) => ({ path: `values.v${g * 50 + i}`, label: 'x', type: 'number' })) })) };
    expect(checkTemplateConfig(many, { values }, 'maker')?.groups).toHaveLength(3);
    const checked = checkTemplateConfig(
      config(
        { ...field('values.size', { min: 0, max: 100, step: 0.5 }), note: 'dropped' },
        { path: 'scad.values.h', label: 'Cao', type: 'number' },
        { path: 'values.font', label: 'Font', type: 'font', options: [{ label: 'A', value: 'a', previewUrl: '/fonts/previews/plyform-a-1.svg' }, { label: 'B', value: 'b', previewUrl: 'http://x/a.svg' }] },
        { path: 'values.on', label: 'Bật', type: 'boolean', showIf: { path: 'values.size', equals: 40 } },
      ),
      design,
      'maker',
    );
    expect(checked?.groups[0].fields).toEqual([
      { path: 'values.size', label: 'Nhãn', type: 'number', min: 0, max: 100, step: 0.5 },
      { path: 'scad.values.h', label: 'Cao', type: 'number' },
      { path: 'values.font', label: 'Font', type: 'font', options: [{ label: 'A', value: 'a', previewUrl: '/fonts/previews/plyform-a-1.svg' }, { label: 'B', value: 'b' }] },
      { path: 'values.on', label: 'Bật', type: 'boolean', showIf: { path: 'values.size', equals: 40 } },
    ]);
    expect(checkTemplateConfig(undefined, design, 'maker')).toBeUndefined();
  });

  test.each([
    ['text', 'parameters.a', true],
    ['keycap', 'characters.a', true],
    ['charm', 'characters.a', true],
    ['timetable', 'settings.a', true],
    ['timetable', 'importedTimetable.a', true],
    ['timetable', 'characters.a', false],
    ['maker', 'parameters.values.a', false],
  ])('app %s may use %s: %s', (app, path, allowed) => {
    const doc = { parameters: { a: 1, values: { a: 1 } }, characters: { a: 1 }, settings: { a: 1 }, importedTimetable: { a: 1 } };
    const run = () => checkTemplateConfig(config(field(path)), doc, app);
    if (allowed) expect(run).not.toThrow();
    else expect(run).toThrow(FIELD_INVALID);
  });

  test('a plyform design in the maker may reach its parameters', () => {
    expect(() => checkTemplateConfig(config(field('parameters.values.a')), { renderer: 'plyform', parameters: { values: { a: 1 } } }, 'maker')).not.toThrow();
  });
});

describe('value paths', () => {
  test('get and set follow own members only', () => {
    expect(getValue(design, 'values.size')).toBe(40);
    for (const path of ['values.__proto__', 'values.toString', 'values.size.x', 'prototype', 'values.constructor.name']) {
      expect(() => getValue(design, path)).toThrow(`Thông số không tồn tại: ${path}`);
    }
    const changed = setValue(design, 'values.size', 12);
    expect(changed.values.size).toBe(12);
    expect(design.values.size).toBe(40);
    expect(() => setValue(design, '__proto__.polluted', 1)).toThrow('Thông số không tồn tại');
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe('edit history', () => {
  type S = HistoryState<number>;
  const edit = (state: S, revision: number, value: number, group: string, now: number) => recordEdit(state, { key: 'd', revision, value, group, now });

  test('quick edits of one input merge; another input makes a new step', () => {
    let state: S = edit(emptyHistory('d'), 1, 0, '', 0);
    state = edit(state, 2, 1, 'value:Cao', 1000);
    state = edit(state, 3, 2, 'value:Cao', 1500);
    state = edit(state, 4, 3, 'value:Cao', 2100);
    expect(state.entries.map((entry) => entry.value)).toEqual([0, 3]);
    state = edit(state, 5, 4, 'value:Rộng', 2200);
    state = edit(state, 6, 5, 'value:Rộng', 3000);
    expect(state.entries.map((entry) => entry.value)).toEqual([0, 3, 4, 5]);
  });

  test('undo then a new edit drops the redo steps; the restore itself is no step', () => {
    let state: S = edit(emptyHistory('d'), 1, 0, '', 0);
    state = edit(state, 2, 1, '', 10);
    state = edit(state, 3, 2, '', 20);
    state = moveHistory(state, -1);
    expect(state.index).toBe(1);
    expect(canRedo(state)).toBe(true);
    state = edit(state, 4, 1, 'value:Cao', 30);
    expect(state.entries.map((entry) => entry.value)).toEqual([0, 1, 2]);
    state = edit(state, 5, 7, '', 40);
    expect(state.entries.map((entry) => entry.value)).toEqual([0, 1, 7]);
    expect(canRedo(state)).toBe(false);
    expect(canUndo(state)).toBe(true);
  });

  test('the 21st step drops the oldest; a new key empties the history', () => {
    let state: S = emptyHistory('d');
    for (let i = 0; i < 21; i++) state = edit(state, i, i, '', i * 1000);
    expect(state.entries).toHaveLength(20);
    expect(state.entries[0].value).toBe(1);
    expect(state.index).toBe(19);
    state = recordEdit(state, { key: 'other', revision: 0, value: 9, group: '', now: 0 });
    expect(state.entries.map((entry) => entry.value)).toEqual([9]);
    expect(canUndo(state)).toBe(false);
  });

  test('the same revision only replaces the value', () => {
    let state: S = edit(emptyHistory('d'), 1, 0, '', 0);
    state = edit(state, 1, 5, '', 5000);
    expect(state.entries).toEqual([{ revision: 1, value: 5, group: '', at: 0 }]);
  });
});
