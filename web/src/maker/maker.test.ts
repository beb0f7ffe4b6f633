import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { addProfiles, checkAssembly, checkEdits, readProfiles, validateDocument, newDocument, MAX_PROFILES } from './makerDocument';
import {
  appendEdit,
  assemblyOffsets,
  clampColours,
  colourCapacity,
  colourSlotProblem,
  exportReplyBytes,
  EXPORT_REPLY_INVALID,
  extendStroke,
  fieldVisible,
  formGroups,
  fullBuildDelay,
  glyphMessage,
  pointerToPicture,
  recolourParts,
  rescaleEdits,
  strokeEdit,
  unsupportedGlyph,
  workingSize,
  type MakerPart,
} from './makerLogic';
import { FIELD_BY_ID, MODEPRESET, SPEC, V, type Values } from './makerTable';

const part = (name: string, color: string, extra: Partial<MakerPart> = {}): MakerPart => ({ name, color, triangles: new Float32Array(9), ...extra });

describe('page copy of the field table', () => {
  it('equals the JSON file the native core compiles in', () => {
    const path = fileURLToPath(new URL('../../../src/maker/maker_fields.json', import.meta.url));
    const native = JSON.parse(readFileSync(path, 'utf8'));
    expect(SPEC).toEqual(native.SPEC);
    expect(V).toEqual(native.V);
    expect(MODEPRESET).toEqual(native.MODEPRESET);
  });
});

describe('field visibility', () => {
  const values = (over: Values) => ({ ...V, ...over });
  const field = (id: string) => FIELD_BY_ID.get(id)!;
  it.each([
    ['cornerR', 'keychain', { outline: 'circle' }, false],
    ['cornerR', 'keychain', { outline: 'round' }, true],
    ['plateT', 'keychain', {}, false],
    ['plateT', 'clicky', {}, true],
    ['diaBoKieu', 'dia', { diaBoDay: 0 }, false],
    ['diaBoKieu', 'dia', { diaBoDay: 2 }, true],
    ['cornerR', 'strap', { thanTu: 'chu', outline: 'round' }, false],
    ['cornerR', 'keychain', { thanTu: 'chu', outline: 'round' }, true],
    ['layerStep', 'keychain', {}, false],
    ['legoPitch', 'keychain', {}, false],
  ] as [string, string, Values, boolean][])('%s in %s with %j shown: %s', (id, mode, over, shown) => {
    expect(fieldVisible(field(id), mode, values(over))).toBe(shown);
  });

  it('groups every field but k, with the cleaning fields in the image section', () => {
    const groups = formGroups();
    expect(groups.flatMap((g) => g.fields).some((f) => f.id === 'k')).toBe(false);
    expect(groups.find((g) => g.fields.some((f) => f.id === 'res'))).toMatchObject({ section: 'image', name: 'Làm sạch & xử lý ảnh' });
  });
});

describe('capacity, working size and timing', () => {
  it('u1 with 8 colours gives 4', () => {
    const capacity = colourCapacity('u1', 16);
    expect(capacity).toBe(4);
    expect(clampColours({ ...V, k: 8 }, capacity).k).toBe(4);
  });
  it.each([
    [4000, 3000, 520, 520, 390],
    [5, 5, 520, 8, 8],
    [300, 200, 520, 300, 200],
  ])('%i×%i at %i → %i×%i', (w, h, r, ew, eh) => {
    expect(workingSize(w, h, r)).toEqual({ width: ew, height: eh });
  });
  it.each([
    ['text:s', true, 700],
    ['value:size', true, 250],
    ['', true, 50],
    ['', false, 250],
  ])('change %j on desktop %s waits %i ms', (key, desktop, ms) => {
    expect(fullBuildDelay(key, desktop)).toBe(ms);
  });
});

describe('colour slots and recolouring', () => {
  const five = ['#111111', '#222222', '#333333', '#444444', '#555555'].map((c, i) => part(`Mau-${i}`, c, { layerIndex: i }));
  it('five colours with capacity 4 refuse 3MF; four pass', () => {
    expect(colourSlotProblem(five, 4)).toBe('Mẫu đang dùng 5 màu, nhưng máy chỉ có 4 khe vật liệu. Chọn cùng màu cho các khối để giảm còn tối đa 4 màu.');
    expect(colourSlotProblem(five.slice(0, 4), 4)).toBeNull();
    expect(colourSlotProblem([part('a', '#111111', { slot: 6 })], 4)).toBe('Có bộ phận dùng khe vật liệu vượt quá 4. Hãy gán lại vào khe 1–4.');
  });
  it('recolouring to a fifth colour is refused and nothing changes', () => {
    const four = [...five.slice(0, 4), part('Mau-0b', '#111111', { layerIndex: 0, editKey: 'extra' })];
    const result = recolourParts(four, { individual: true, partColors: { extra: '#abcdef' } }, 4);
    expect(result).toEqual({ error: 'Mẫu sẽ dùng 5 màu, vượt 4 khe vật liệu. Chọn màu đã có cho bộ phận này hoặc tăng số khe nếu máy hỗ trợ.' });
    expect(four[0].color).toBe('#111111');
  });
  it('a role colour wins over the individual colours', () => {
    const tray = part('Khay', '#000000', { role: 'tray', editKey: 'tray-1' });
    const result = recolourParts([tray], { individual: true, roleColors: { tray: '#ff0000' } }, 4);
    expect(result).toEqual({ parts: [expect.objectContaining({ color: '#ff0000' })] });
  });
  it('names the missing glyph', () => {
    const glyph = unsupportedGlyph('build failed: UNSUPPORTED_GLYPH:ệ');
    expect(glyph).toBe('ệ');
    expect(glyphMessage(glyph!)).toContain('không có ký tự “ệ”');
  });
});

describe('edits', () => {
  const rect = { left: 10, top: 20, width: 200, height: 100 };
  it('a click on the right edge maps to width − 1', () => {
    expect(pointerToPicture(210, 70, rect, 100, 50)).toEqual({ x: 99, y: 25 });
  });
  it('a stroke stops collecting at 1,998 numbers and the release makes 2,000', () => {
    let stroke: number[] = [];
    for (let i = 0; i < 1500; i++) stroke = extendStroke(stroke, 1, 1);
    expect(stroke.length).toBe(1998);
    const edit = strokeEdit('brush', [...stroke, 2, 2], 8, 100, 0);
    expect((edit.pts as number[]).length).toBe(2000);
    expect(() => checkEdits([edit], { width: 100, height: 100, rgba: '' })).not.toThrow();
  });
  it('the 101st edit is ignored', () => {
    const edits = Array.from({ length: 100 }, () => ({ cmd: 'erase', x: 1, y: 1, ci: 0, cut: true }));
    expect(appendEdit(edits, { cmd: 'erase', x: 2, y: 2 })).toBeNull();
    expect(appendEdit(edits.slice(1), { cmd: 'erase', x: 2, y: 2 })).toHaveLength(100);
  });
  it('rescaling 360 → 720 doubles points and brush widths, capped at 128', () => {
    const [edit] = rescaleEdits([{ cmd: 'brush', pts: [1, 2, 3, 4], wpx: 100, ci: 0, cut: true }], { width: 360, height: 360 }, { width: 720, height: 720 });
    expect(edit.pts).toEqual([2, 4, 6, 8]);
    expect(edit.wpx).toBe(128);
  });
});

describe('maker documents and profiles', () => {
  const doc = () => newDocument('6f1c2a9e-8a1b-4c3d-9e2f-0a1b2c3d4e5f') as unknown as Record<string, unknown>;
  it('an unknown value key is refused by name', () => {
    expect(() => validateDocument({ ...doc(), values: { nope: 1 } })).toThrow('Trường không hỗ trợ: values.nope');
    expect(() => validateDocument({ ...doc(), values: { size: 'x' } })).toThrow('Giá trị không hợp lệ: values.size');
    expect(() => validateDocument({ ...doc(), id: 'x' })).toThrow('Metadata thiết kế không hợp lệ');
    expect(validateDocument(doc()).values).toEqual(V);
  });
  it('201 profiles are refused; 200 are kept', () => {
    const one = { name: 'a', mode: 'keychain', values: {} };
    expect(() => readProfiles({ profiles: Array.from({ length: 201 }, () => one) })).toThrow('Gói mẫu không hợp lệ');
    const many = readProfiles({ profiles: Array.from({ length: 200 }, (_, i) => ({ ...one, name: `p${i}` })) });
    expect(addProfiles(many, readProfiles([{ ...one, name: 'new' }]))).toHaveLength(MAX_PROFILES);
  });
  it('an old-format fontName becomes font', () => {
    const [profile] = readProfiles({
      app: 'zadez-3i-devero',
      loai: 'ho-so-cau-hinh',
      hoSo: [{ ten: 'cũ', mode: 'keychain', phan: { thongSo: [{ size: 50 }], chu: { fontName: 'Lobster', font: 'x' } } }],
    });
    expect(profile.text.font).toBe('Lobster');
    expect('fontName' in profile.text).toBe(false);
    expect(profile.values.size).toBe(50);
  });
  it('saving under an existing name moves it to the front', () => {
    const [a, b] = readProfiles({ profiles: [{ name: 'a', mode: 'keychain' }, { name: 'b', mode: 'keychain' }] });
    expect(addProfiles([a, b], [{ ...b }]).map((p) => p.name)).toEqual(['b', 'a']);
  });
});

describe('clicky assembly test', () => {
  const result = {
    assembled: true,
    flipped: false,
    parts: [part('Switch', '#cccccc', { role: 'truc' }), part('Vỏ', '#cccccc', { role: 'vo' })],
    fit: { delta: 1.5, nhanMax: 4, chan: 'vai', lechVai: 0.1, chanKimLoai: 0.2 },
  };
  it('shifts the cap by delta − press, keeps the housing and moves the stem by the clamped press', () => {
    const offsets = assemblyOffsets([part('Cap', '#111111', { role: 'skirt' }), part('Khay', '#222222', { role: 'housing' })], result, 9);
    expect(offsets).toEqual({ parts: [1.5 - 4, 0], reference: [-4, 0] });
    expect(assemblyOffsets([], { ...result, flipped: true }, 1).reference).toEqual([1, 0]);
  });
  it('reads a stored position with its limits', () => {
    expect(checkAssembly({ x: 2 })).toEqual({ x: 2, y: 0, z: 0, xoay: 0, lat: false });
    expect(() => checkAssembly({ x: 21 })).toThrow('Vị trí lắp thử không hợp lệ');
    expect(() => checkAssembly('x')).toThrow('Lắp thử không hợp lệ');
  });
});

describe('export replies', () => {
  it.each([
    ['a list of byte values', [80, 75, 3, 4], [80, 75, 3, 4]],
    ['a raw body', new Uint8Array([60, 115]).buffer, [60, 115]],
    ['bytes', new Uint8Array([1, 2]), [1, 2]],
    ['text', '<svg/>', [...new TextEncoder().encode('<svg/>')]],
  ])('%s becomes the file bytes', (_, reply, bytes) => {
    expect([...exportReplyBytes(reply)]).toEqual(bytes);
  });

  it.each([
    ['a number out of byte range', [80, 256]],
    ['a fraction', [80, 1.5]],
    ['a string in the list', [80, '75']],
    ['an empty list', []],
    ['an object', { bytes: [80] }],
    ['nothing', null],
  ])('%s is refused', (_, reply) => {
    expect(() => exportReplyBytes(reply)).toThrow(EXPORT_REPLY_INVALID);
  });
});
