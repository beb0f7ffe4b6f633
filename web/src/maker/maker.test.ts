import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { addProfiles, checkAssembly, checkEdits, readDesignFile, readProfiles, validateDocument, newDocument, DEFAULT_TEXT, MAX_PROFILES } from './makerDocument';
import {
  appendEdit,
  assemblyOffsets,
  consoleLabels,
  partHeightKey,
  presetValues,
  rescaleHeightKeys,
  templateFieldSection,
  templateNumberFields,
  clampColours,
  colourCapacity,
  colourSlotProblem,
  exportReplyBytes,
  EXPORT_REPLY_INVALID,
  extendStroke,
  fieldVisible,
  formGroups,
  fullBuildDelay,
  pointerToPicture,
  recolourParts,
  rescaleEdits,
  strokeEdit,
  workingSize,
  type MakerPart,
} from './makerLogic';
import { FIELD_BY_ID, MODEPRESET, PRESETS, SPEC, V, type Values } from './makerTable';
import type { TemplateConfig } from '../template/templateConfig';
import { glyphFailure, glyphMessage, shownFailure, unsupportedGlyph } from '../studio/studioCore';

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
    // The body built from lettering is the strap's alone; elsewhere the picture decides.
    ['thanTu', 'strap', {}, true],
    ['thanTu', 'keychain', {}, false],
    ['thanTu', 'charmclick', {}, false],
    ['size', 'strap', { thanTu: 'chu' }, false],
    ['size', 'keychain', { thanTu: 'chu' }, true],
    ['outline', 'strap', { thanTu: 'chu' }, false],
    ['outline', 'strap', { thanTu: 'anh' }, true],
    ['offset', 'keychain', { outline: 'round' }, false],
    ['weld', 'keychain', { outline: 'silhouette' }, true],
    ['weld', 'strap', { thanTu: 'chu', outline: 'silhouette' }, false],
    ['outlineRot', 'keychain', { outline: 'square' }, false],
    ['outlineRot', 'keychain', { outline: 'ngugiac' }, true],
    ['topBevelSeg', 'keychain', { topBevel: true, topBevelShape: 'tron' }, false],
    ['topBevelSeg', 'keychain', { topBevel: true, topBevelShape: 'bac' }, true],
    ['flatTop', 'keychain', { artMode: 'xuyen' }, false],
    ['flatTop', 'keychain', { artMode: 'phang2' }, true],
    ['artH', 'keychain', { artMode: 'xuyen' }, false],
    ['artH', 'keychain', { artMode: 'chim' }, true],
    ['bandCap', 'keychain', { layerBand: true }, false],
    ['bandCap', 'keychain', { artMode: 'chim', layerBand: true, bandCore: true }, false],
    ['bandCap', 'keychain', { layerBand: true, bandCore: true }, true],
    ['legoXeW', 'lego', { legoXeOn: true }, false],
    ['legoXeW', 'lego', { legoRong: true, legoXeOn: true }, true],
    // The imported block is built in the keychain only.
    ['impOn', 'keychain', {}, true],
    ['impOn', 'clicky', {}, false],
    ['impScale', 'strap', { impOn: true }, false],
    ['impScale', 'charmclick', { impOn: true }, false],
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
  it.each([
    ['the program road, with its space', 'UNSUPPORTED_GLYPH: 🦄', { glyph: '🦄' }],
    ['a wrapped program failure', 'build failed: UNSUPPORTED_GLYPH:ệ', { glyph: 'ệ' }],
    ['the native road, no character', 'UNSUPPORTED_MAKER_GLYPH', { glyph: null }],
    ['the program road’s code as the page’s sentence', 'Font đang chọn không có ký tự “ệ”. Chọn font hỗ trợ tiếng Việt.', { glyph: 'ệ' }],
    ['the native road’s code as the page’s sentence', 'Font của chữ Maker thiếu ký tự.', { glyph: null }],
    ['a bare code as the page’s sentence', 'Font đang chọn thiếu ký tự của chữ. Chọn font hỗ trợ tiếng Việt.', { glyph: null }],
    ['a longer code that only starts alike', 'UNSUPPORTED_GLYPHS', null],
    ['another failure', 'INVALID_MAKER_TEXT', null],
    ['nothing', '', null],
  ])('a glyph failure from %s', (_, text, expected) => {
    expect(glyphFailure(text)).toEqual(expected);
  });
  it('names the missing glyph', () => {
    const glyph = unsupportedGlyph('UNSUPPORTED_GLYPH: ệ');
    expect(glyphMessage(glyph!)).toBe('Font đang chọn không có ký tự “ệ”. Chọn font hỗ trợ tiếng Việt hoặc bấm “Dùng Be Vietnam Pro”.');
  });
  it.each([
    ['a named character', 'UNSUPPORTED_GLYPH: ệ', null, 'ệ'],
    ['none named, the page found them', 'UNSUPPORTED_MAKER_GLYPH', '🦄 ✨', '🦄 ✨'],
    ['none named, none found', 'UNSUPPORTED_MAKER_GLYPH', null, '…'],
  ])('the shown failure: %s', (_, error, found, glyph) => {
    expect(shownFailure(error, null, found)).toEqual({ glyph, text: glyphMessage(glyph) });
  });
});

describe('heights pinned to single parts', () => {
  const piece = part('Mau-3-2', '#ff0000', { editKey: 'c2', layerIndex: 2, art: true, pieceKey: '2:40,17' });
  it.each([
    ['one block with individual colours', { individual: true }, piece, '2:40,17'],
    ['the whole layer without', {}, piece, 'c2'],
    ['a part that is no picture part', { individual: true }, part('Chu', '#000000', { editKey: 'Chu', art: false }), 'Chu'],
    ['a layer part without a key of its own', { individual: true }, part('Mau-1', '#000000', { editKey: 'c0', art: true }), 'c0'],
  ])('%s', (_, layers, p, key) => {
    expect(partHeightKey(p, layers)).toBe(key);
  });
  it('pinned keys follow a new working size; layer keys stay', () => {
    const layers = rescaleHeightKeys({ heights: { '2:40,17': 2, c1: 1.2, '3:359,10.5': 3 } }, { width: 360, height: 180 }, { width: 720, height: 360 });
    expect(layers.heights).toEqual({ '2:80,34': 2, c1: 1.2, '3:718,21': 3 });
  });
  it('the console names a pinned height by the part editor label', () => {
    const labels = consoleLabels({ heights: { '2:40,17': 2 } }, 3);
    expect(labels['layers.heights.2:40,17']).toBe('Chiều cao khối (mm)');
    expect(labels['layers.heights.c1']).toBe('Độ cao tầng 2 (mm)');
    expect(labels['text.s']).toBe('Chữ Maker');
  });
});

describe('under a template configuration', () => {
  const config = (paths: string[]): TemplateConfig => ({
    version: 1,
    groups: [{ label: 'Mẫu', fields: paths.map((path) => ({ path, label: path, type: 'number' as const })) }],
  });
  const ids = (fields: { id: string }[]) => fields.map((f) => f.id);
  it.each([
    ['size stays open', 'keychain', [], null, [], ['size']],
    ['a covered size is the template’s', 'keychain', ['values.size'], null, [], []],
    ['hBossW in mode clicky', 'clicky', ['values.size'], null, [], ['hBossW']],
    ['no hBossW elsewhere', 'keychain', ['values.size'], null, [], []],
    ['the field the console focused', 'keychain', ['values.size'], 'baseH', [], ['baseH']],
    ['a field a warning names', 'keychain', ['values.size'], null, ['Cần “Dày đế / thân” ít nhất 3.2 mm (đang 2.4 mm)'], ['baseH']],
    ['never a switch or choice', 'keychain', ['values.size'], 'ringOn', ['Độ phân giải xử lý'], []],
  ] as [string, string, string[], string | null, string[], string[]][])('%s', (_, mode, paths, focused, messages, expected) => {
    expect(ids(templateNumberFields(config(paths), mode, focused, messages))).toEqual(expected);
  });
  it.each([
    ['values.res', 'number', 'image'],
    ['values.layerH', 'select', 'print'],
    ['values.size', 'number', 'product'],
    ['values.linkBody', 'boolean', 'materials'],
    ['text.s', 'text', 'text'],
    ['values.nope', 'number', 'product'],
    ['values.size', 'color', 'materials'],
  ] as const)('a template field %s (%s) sits in %s', (path, type, section) => {
    expect(templateFieldSection({ path, label: 'x', type })).toBe(section);
  });
});

// What a preset's description claims, read from it, against the values it builds.
describe('preset descriptions', () => {
  const claims: [RegExp, (v: Values, m: RegExpExecArray) => boolean][] = [
    [/(\d+) màu/, (v, m) => v.k === Number(m[1])],
    [/(\d+) px/, (v, m) => v.res === m[1]],
    [/^(?:Clicky )?(\d+) mm/, (v, m) => v.size === Number(m[1])],
    [/nổi ([\d.]+) mm/, (v, m) => v.artMode === 'noi' && v.artH === Number(m[1])],
    [/phẳng ([\d.]+) mm/, (v, m) => v.artMode === 'phang' && v.flatTop === Number(m[1])],
    [/in phẳng mặt trên ([\d.]+) mm/, (v, m) => v.artMode === 'phang' && v.flatTop === Number(m[1])],
    [/[Đđ]ế ([\d.]+) mm/, (v, m) => v.baseH === Number(m[1])],
    [/[Tt]ách tầng/, (v) => v.layerBand === true],
    [/đổ lõi/, (v) => v.bandCore === true],
    [/gờ móc ([\d.]+) mm/, (v, m) => v.ringOn === true && v.ringH === Number(m[1])],
    [/nền riêng|lớp nền/, (v) => v.rimOn === true],
    [/lớp nền ([\d,]+) mm/, (v, m) => v.rimH === Number(m[1].replace(',', '.'))],
    [/váy ([\d,]+) mm/, (v, m) => v.skirtH === Number(m[1].replace(',', '.'))],
    [/hốc bậc thang/, (v) => v.hKieu === 'bac'],
    [/hốc MX khớp clip/, (v) => v.hKieu === 'mx' && v.mxClipOn === true],
    [/hốc chân ([\d,]+) × ([\d,]+) mm/, (v, m) => v.pinW === Number(m[1]) && v.pinD === Number(m[2].replace(',', '.'))],
    [/Lỗ luồn dây ([\d.]+) mm/, (v, m) => v.strapD === Number(m[1])],
    [/vách ([\d.]+) mm/, (v, m) => v.diaVachCao === Number(m[1])],
    [/bo đáy ([\d.]+) mm/, (v, m) => v.diaBoDay === Number(m[1])],
    [/bo góc ([\d.]+) mm/, (v, m) => v.cornerR === Number(m[1])],
    [/^Tròn/, (v) => v.outline === 'circle'],
    [/^Lục giác/, (v) => v.outline === 'lucgiac'],
    [/góc đáy vát/, (v) => v.diaBoNgoaiKieu === 'vat' && Number(v.diaBoNgoai) > 0],
    [/xuyên suốt|từ đáy lên/, (v) => v.artMode === 'xuyen'],
    [/Hoạ tiết nổi/, (v) => v.artMode === 'noi'],
    [/Hoạ tiết phẳng/, (v) => v.artMode === 'phang'],
    [/hai vật thể/, (v) => v.charmGan === 'roi'],
    [/một khối/, (v) => v.charmGan === 'lien'],
    [/khay lắp switch/, (v) => v.housing === true],
    [/chữ (\d+) phím/, (v, m) => v.ccThan === true && v.ccPhim === true && v.ccSoHoc === Number(m[1])],
  ];
  it.each(PRESETS.map((p) => [p.nm, p.d, p]))('%s: “%s”', (_, d, preset) => {
    const values = presetValues(preset.m, preset.v);
    const broken = claims.flatMap(([claim, holds]) => {
      const match = claim.exec(d);
      return match && !holds(values, match) ? [match[0]] : [];
    });
    expect(broken).toEqual([]);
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
  // 8 × 8 RGBA is 256 bytes, 344 Base64 characters with "==".
  const rgba = btoa('\0'.repeat(256));
  const doc = () => ({ ...newDocument('6f1c2a9e-8a1b-4c3d-9e2f-0a1b2c3d4e5f'), source: { width: 8, height: 8, rgba } }) as unknown as Record<string, unknown>;
  const colours = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, i) => [String(i), '#112233']));
  it.each([
    ['64 colours', { colors: colours(64) }, null],
    ['a colors map of 65 entries', { colors: colours(65) }, 'Tầng màu không hợp lệ'],
    ['not an object', [], 'Tầng màu không hợp lệ'],
    ['an unknown member', { tint: 1 }, 'Thông số tầng màu không hỗ trợ'],
    ['baseColor 64', { baseColor: 64 }, 'Màu nền không hợp lệ'],
    ['bgSel −1 and null', { bgSel: -1, baseColor: null }, null],
    ['flip as text', { flip: 'yes' }, 'Hướng mô hình không hợp lệ'],
    ['individual as 1', { individual: 1 }, 'Chế độ màu riêng không hợp lệ'],
    ['a colour of five digits', { colors: { c1: '#12345' } }, 'Giá trị tầng màu không hợp lệ'],
    ['a colour key of three digits', { colors: { 123: '#123456' } }, 'Tầng màu không hợp lệ'],
    ['slot 17', { slots: { 1: 17 } }, 'Giá trị tầng màu không hợp lệ'],
    ['a pinned height and a part height', { heights: { '2:40,17': 1.5, 'Chu-de': 2, c3: 0 } }, null],
    ['a height above 20', { heights: { c1: 20.5 } }, 'Giá trị tầng màu không hợp lệ'],
    ['a height key with a bad pixel', { heights: { '2:40': 1 } }, 'Tầng màu không hợp lệ'],
    ['a whole bevel', { bevels: { c1: { r: 1, shape: 'vat', seg: 3 } } }, null],
    ['a bevel without seg', { bevels: { c1: { r: 1, shape: 'vat' } } }, 'Giá trị tầng màu không hợp lệ'],
    ['a part colour key "__proto__"', { partColors: JSON.parse('{"__proto__":"#112233"}') }, 'Bộ phận không hợp lệ'],
    ['a part key with a slash', { partSlots: { 'a/b': 1 } }, 'Bộ phận không hợp lệ'],
    ['a role slot 0', { roleSlots: { tray: 0 } }, 'Giá trị bộ phận không hợp lệ'],
  ])('layers: %s', (_, layers, message) => {
    const check = () => validateDocument({ ...doc(), layers });
    if (message) expect(check).toThrow(message);
    else expect(check().layers).toEqual(layers);
  });
  it.each([
    ['a keychain block', { name: 'khoi.STL', data: 'AAEC' }, null],
    ['no data', { name: 'khoi.stl', data: '' }, 'Mô hình nhập không hợp lệ'],
    ['a picture', { name: 'khoi.png', data: 'AAEC' }, 'Mô hình nhập không hợp lệ'],
    ['not Base64', { name: 'khoi.obj', data: 'A*EC' }, 'Mô hình nhập không hợp lệ'],
    ['another member', { name: 'khoi.obj', data: 'AAEC', size: 3 }, 'Mô hình nhập không hợp lệ'],
  ])('mesh: %s', (_, mesh, message) => {
    const check = () => validateDocument({ ...doc(), mesh });
    if (message) expect(check).toThrow(message);
    else expect(check().mesh).toEqual(mesh);
  });
  it.each([
    ['an 8 × 8 picture', rgba, null],
    ['a picture of the wrong length', rgba.slice(4), 'Dữ liệu ảnh không hợp lệ'],
    ['URL-safe Base64', rgba.slice(0, -8) + '-_-_AA==', 'Dữ liệu ảnh không hợp lệ'],
    ['a character outside Base64', '*' + rgba.slice(1), 'Dữ liệu ảnh không hợp lệ'],
  ])('picture: %s', (_, data, message) => {
    const check = () => validateDocument({ ...doc(), source: { width: 8, height: 8, rgba: data } });
    if (message) expect(check).toThrow(message);
    else expect(check().source).toEqual({ width: 8, height: 8, rgba: data });
  });
  it('a design without a picture is refused', () => {
    expect(() => validateDocument({ ...doc(), source: null })).toThrow('Thiết kế Maker không hợp lệ');
    expect(() => readDesignFile({ ...doc(), source: null })).toThrow('Thiết kế Maker không hợp lệ');
  });
  const { size: _size, ...withoutSize } = DEFAULT_TEXT;
  void _size;
  const full = (over: Record<string, unknown>) => ({ ...DEFAULT_TEXT, ...over });
  it.each<[string, Record<string, unknown>, string | null]>([
    ['a catalogue font', full({ font: 'Lobster' }), null],
    ['an installed font', full({ font: `system:${'a'.repeat(64)}` }), null],
    ['an unknown font', full({ font: 'NoSuchFont' }), 'Chữ Maker không hợp lệ'],
    ['a member of another text', full({ chu: 'x' }), 'Thông số chữ không hỗ trợ'],
    ['side "middle"', full({ side: 'middle' }), 'Vị trí chữ không hợp lệ'],
    ['size 41', full({ size: 41 }), 'Thông số chữ ngoài giới hạn'],
    ['no size', withoutSize, 'Thông số chữ ngoài giới hạn'],
  ])('text: %s', (_, text, message) => {
    const check = () => validateDocument({ ...doc(), text });
    if (message) expect(check).toThrow(message);
    else expect(check().text).toMatchObject(text);
  });
  it('checks the template configuration first, against the document', () => {
    const templateConfig = { version: 1, groups: [{ label: 'Cỡ', fields: [{ path: 'values.size', label: 'Cỡ', type: 'number', min: 12, max: 250 }] }] };
    expect(validateDocument({ ...doc(), templateConfig }).templateConfig).toEqual(templateConfig);
    expect(() => validateDocument({ ...doc(), id: 'x', templateConfig: { ...templateConfig, version: 2 } })).toThrow('Bộ cấu hình mẫu không hợp lệ.');
    const outside = { version: 1, groups: [{ label: 'Cỡ', fields: [{ path: 'values.size', label: 'Cỡ', type: 'number', max: 20 }] }] };
    expect(() => validateDocument({ ...doc(), templateConfig: outside })).toThrow('Giá trị ngoài giới hạn: values.size');
    const elsewhere = { version: 1, groups: [{ label: 'x', fields: [{ path: 'layers.flip', label: 'x', type: 'boolean' }] }] };
    expect(() => validateDocument({ ...doc(), templateConfig: elsewhere })).toThrow('Trường cấu hình không hợp lệ.');
  });
  it('a design file needs its edit list; a frame removing its area is accepted', () => {
    const { edits: _none, ...bare } = doc();
    void _none;
    expect(() => readDesignFile(bare)).toThrow('Thiết kế Maker không hợp lệ');
    const picture = { width: 8, height: 8, rgba: btoa('\0'.repeat(256)) };
    const frame = { cmd: 'frame', box: [0, 0, 4, 4], shape: 'rect', mode: 'remove' };
    expect(readDesignFile({ ...doc(), source: picture, edits: [frame] }).edits).toEqual([frame]);
    expect(validateDocument({ ...doc(), machine: undefined, fileName: 'x'.repeat(300) })).toMatchObject({ machine: 'bambu', fileName: 'x'.repeat(180) });
  });
  it.each([
    ['a value outside its range', { profiles: [{ name: 'a', mode: 'keychain', values: { size: 300 } }] }, 'Thông số ngoài miền: size'],
    ['an option the field lacks', { profiles: [{ name: 'a', mode: 'keychain', values: { res: '500' } }] }, 'Thông số ngoài miền: res'],
    ['a key V lacks', { profiles: [{ name: 'a', mode: 'keychain', values: { nope: 1 } }] }, 'Thông số không hỗ trợ: nope'],
    ['a value of another kind', { profiles: [{ name: 'a', mode: 'keychain', values: { size: '45' } }] }, 'Thông số không hỗ trợ: size'],
    ['values not an object', { profiles: [{ name: 'a', mode: 'keychain', values: [] }] }, 'Thông số mẫu không hợp lệ'],
    ['no values', { profiles: [{ name: 'a', mode: 'keychain' }] }, 'Thông số mẫu không hợp lệ'],
    ['a text without its size', { profiles: [{ name: 'a', mode: 'keychain', values: {}, text: withoutSize }] }, 'Thông số chữ ngoài giới hạn'],
    ['an unknown mode', { profiles: [{ name: 'a', mode: 'teapot', values: {} }] }, 'Tên hoặc sản phẩm mẫu không hợp lệ'],
    ['a blank name', { profiles: [{ name: '  ', mode: 'keychain', values: {} }] }, 'Tên hoặc sản phẩm mẫu không hợp lệ'],
    ['another printer', { profiles: [{ name: 'a', mode: 'keychain', machine: 'x1', values: {} }] }, 'Máy in mẫu không hợp lệ'],
    ['not an object', { profiles: ['a'] }, 'Mẫu không hợp lệ'],
    ['an old group that is not an object', { app: 'zadez-3i-devero', loai: 'ho-so-cau-hinh', hoSo: [{ ten: 'a', mode: 'keychain', phan: { thongSo: [1] } }] }, 'Nhóm thông số cũ không hợp lệ'],
    ['layers by the document rules', { profiles: [{ name: 'a', mode: 'keychain', values: {}, layers: { colors: colours(65) } }] }, 'Tầng màu không hợp lệ'],
  ])('profiles: %s', (_, file, message) => {
    expect(() => readProfiles(file)).toThrow(message);
  });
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
    const [a, b] = readProfiles({ profiles: [{ name: 'a', mode: 'keychain', values: {} }, { name: 'b', mode: 'keychain', values: {} }] });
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
