// Test-print records: the record and list checks, storage, the published
// records of a pack, and importing (size, other template, duplicates, merge).
import { describe, expect, test } from 'vitest';
import {
  checkProfiles,
  checkPublishedProfiles,
  IMPORT_OTHER_TEMPLATE_TEXT,
  IMPORT_TOO_LARGE_TEXT,
  LIST_INVALID_TEXT,
  mergeImported,
  parseImport,
  PRINT_PROFILES_KEY,
  profileSummary,
  PUBLISHED_OTHER_TEMPLATE_TEXT,
  readStoredProfiles,
  RECORD_INVALID_TEXT,
  writeStoredProfiles,
  type PrintProfile,
} from './printProfiles';

class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

function record(over: Partial<Record<keyof PrintProfile, unknown>> = {}): Record<string, unknown> {
  return {
    id: 'r1',
    templateId: 't1',
    printer: 'Máy A',
    material: 'PLA',
    nozzle: 0.4,
    layer: 0.2,
    clearance: 0.3,
    result: 'passed',
    notes: '',
    date: '2026-01-02T03:04:05.000Z',
    ...over,
  };
}

describe('checkProfiles', () => {
  test.each([
    ['a plain record', record(), true],
    ['a PNG photo', record({ photo: PNG }), true],
    ['a WebP photo', record({ photo: 'data:image/webp;base64,AAAA' }), true],
    ['layer equal to nozzle', record({ nozzle: 0.4, layer: 0.4 }), true],
    ['layer above nozzle', record({ nozzle: 0.4, layer: 0.5 }), false],
    ['layer under 0.04', record({ layer: 0.03 }), false],
    ['nozzle over 2', record({ nozzle: 2.1, layer: 0.2 }), false],
    ['clearance over 3', record({ clearance: 3.5 }), false],
    ['nozzle as text', record({ nozzle: '0.4' }), false],
    ['a GIF photo', record({ photo: 'data:image/gif;base64,R0lGOD==' }), false],
    ['a photo over 700,000 characters', record({ photo: PNG + 'A'.repeat(700_000) }), false],
    ['a blank printer', record({ printer: '  ' }), false],
    ['a blank id', record({ id: '' }), false],
    ['notes over 1,000 characters', record({ notes: 'x'.repeat(1001) }), false],
    ['an unknown result', record({ result: 'ok' }), false],
    ['a date that does not parse', record({ date: 'hôm qua' }), false],
    ['not an object', 'r1', false],
  ])('%s', (_name, value, accepted) => {
    const checked = checkProfiles([value]);
    expect(checked.ok).toBe(accepted);
    if (!checked.ok) expect(checked.error).toBe(RECORD_INVALID_TEXT);
  });

  test('rebuilds records with exactly the known members, in stored order', () => {
    const checked = checkProfiles([{ extra: 1, ...record({ photo: PNG }) }]);
    expect(checked.ok && Object.keys(checked.value[0])).toEqual([
      'id', 'templateId', 'printer', 'material', 'nozzle', 'layer', 'clearance', 'result', 'notes', 'photo', 'date',
    ]);
  });

  test.each([
    ['not a list', { a: 1 }],
    ['201 records', Array.from({ length: 201 }, (_, i) => record({ id: `r${i}` }))],
  ])('refuses %s as a list', (_name, value) => {
    expect(checkProfiles(value)).toEqual({ ok: false, error: LIST_INVALID_TEXT });
  });

  test('refuses two records with the same id', () => {
    expect(checkProfiles([record(), record()])).toEqual({ ok: false, error: RECORD_INVALID_TEXT });
  });
});

describe('stored records', () => {
  test('absent key reads as empty; written list reads back as compact JSON', () => {
    const storage = new MemoryStorage();
    expect(readStoredProfiles(storage)).toEqual({ ok: true, value: [] });
    expect(writeStoredProfiles([record()], storage).ok).toBe(true);
    expect(storage.getItem(PRINT_PROFILES_KEY)).toBe(JSON.stringify([record()]));
    expect(readStoredProfiles(storage)).toEqual({ ok: true, value: [record()] });
  });

  test('a 201st record is not stored and the stored list stays as it was', () => {
    const storage = new MemoryStorage();
    const full = Array.from({ length: 200 }, (_, i) => record({ id: `r${i}` }));
    expect(writeStoredProfiles(full, storage).ok).toBe(true);
    const before = storage.getItem(PRINT_PROFILES_KEY);
    expect(writeStoredProfiles([...full, record({ id: 'r200' })], storage)).toEqual({ ok: false, error: LIST_INVALID_TEXT });
    expect(storage.getItem(PRINT_PROFILES_KEY)).toBe(before);
  });

  test.each([
    ['text that is not JSON', '{', LIST_INVALID_TEXT],
    ['a bad record', JSON.stringify([record({ layer: 1 })]), RECORD_INVALID_TEXT],
  ])('reading %s fails with its message', (_name, raw, message) => {
    const storage = new MemoryStorage();
    storage.setItem(PRINT_PROFILES_KEY, raw);
    expect(readStoredProfiles(storage)).toEqual({ ok: false, error: message });
  });
});

describe('published and imported records', () => {
  test('a published record of another template is refused', () => {
    expect(checkPublishedProfiles([record({ templateId: 't2' })], 't1')).toEqual({ ok: false, error: PUBLISHED_OTHER_TEMPLATE_TEXT });
    expect(checkPublishedProfiles([record()], 't1').ok).toBe(true);
  });

  test.each([
    ['over 8 MB', '[]', 8_388_609, IMPORT_TOO_LARGE_TEXT],
    ['not JSON', 'nope', 4, LIST_INVALID_TEXT],
    ['two records with the same id', JSON.stringify([record(), record()]), 10, RECORD_INVALID_TEXT],
    ['a record of another template', JSON.stringify([record({ templateId: 't2' })]), 10, IMPORT_OTHER_TEMPLATE_TEXT],
  ])('importing a file %s is refused', (_name, source, size, message) => {
    expect(parseImport(source, size, 't1')).toEqual({ ok: false, error: message });
  });

  test('an imported record replaces the stored one with its id and goes last', () => {
    const stored = [record({ id: 'a' }), record({ id: 'b' }), record({ id: 'c' })] as unknown as PrintProfile[];
    const imported = parseImport(JSON.stringify([record({ id: 'a', printer: 'Máy B' })]), 10, 't1');
    expect(imported.ok).toBe(true);
    if (!imported.ok) return;
    const merged = mergeImported(stored, imported.value);
    expect(merged.map((r) => r.id)).toEqual(['b', 'c', 'a']);
    expect(merged[2].printer).toBe('Máy B');
  });

  test('summary line', () => {
    expect(profileSummary(record() as unknown as PrintProfile)).toBe('Máy A · PLA · đầu 0.4 mm · lớp 0.2 mm · khe 0.3 mm');
  });
});
