// @vitest-environment happy-dom
// U1 conversion: re-encoding per-face painting under a head mapping, and
// the ZIP checks that run before a package is unpacked.
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { devicePreparation, PRINT_PRESETS } from './printDevices';
// @ts-expect-error the pack builder is a plain Node.js script
import { u1Pack } from '../../../tools/template_packs/u1-pack.mjs';
import { bambuStyleProject, FOUR_COLOURS, loadAsProject, loadedObjects, SLICERS, TWO_OBJECTS, type LoadedObject } from './slicerView.test-util';
import { checkU1Template, checkZip, convertToU1, DEFAULT_U1_OPTIONS, headOfFilament, isUnsafeZipName, openCheckedProject, reencodePaint, U1_PRINTER, type U1Options } from './u1Convert';

const heads = (slots: number[]) => (state: number) => headOfFilament(state, slots);

// Root split into four (nibble 3); leaves filament 1, filament 3 (12 then 0),
// filament 4 (12 then 1) and unpainted. Read from the last digit.
const FOUR_LEAVES = '01C0C43';

describe('reencodePaint', () => {
  test.each([
    ['a single painted leaf', '4'],
    ['a four-way split', FOUR_LEAVES],
    ['lower-case digits', '01c0c43'],
    ['filament 4 as the pair 12, 1', '1C'],
  ])('the identity mapping keeps %s byte for byte', (_name, text) => {
    expect(reencodePaint(text, heads([0, 1, 2, 3]))).toBe(text);
  });

  test('heads (2, 0, 1, 3) move filament 1 to 2 and 3 to 1 and keep 4 as the pair 12, 1', () => {
    expect(reencodePaint(FOUR_LEAVES, heads([2, 0, 1, 3]))).toBe('01C483');
  });

  test('an extended state sums its nibbles of 15 and the first below', () => {
    // 3 + 15 + 0 = filament 18, carried by head 1.
    expect(reencodePaint('0FC', heads([17, 1, 2, 3]))).toBe('4');
  });

  test.each([
    ['a character that is not a digit', '4G', 'Dữ liệu tô màu từng mặt không hợp lệ'],
    ['more than 65,536 digits', '0'.repeat(65_537), 'Dữ liệu tô màu từng mặt không hợp lệ'],
    ['a tree that ends early', '043', 'Cây tô màu từng mặt bị cắt'],
    ['an extended state that ends early', 'C', 'Cây tô màu từng mặt bị cắt'],
    ['digits after the tree', '44', 'Cây tô màu từng mặt có dữ liệu thừa'],
    ['a split side of 3 with two children', 'D', 'Cạnh chia vùng tô không hợp lệ'],
    ['a state above 32', '0FFC', 'Filament tô màu vượt giới hạn 32'],
    ['filament 5 with no head carrying it', '2C', 'Filament vùng tô chưa gán vào đầu U1'],
  ])('refuses %s', (_name, text, message) => {
    expect(() => reencodePaint(text, heads([0, 1, 2, 3]))).toThrow(message);
  });

  test('a deep lopsided tree does not exhaust the stack', () => {
    const depth = 20_000;
    // Each split (nibble 1) has two children: a leaf and the next split.
    const readOrder = [...Array.from({ length: depth }, () => [1, 4]).flat(), 4];
    const text = readOrder.reverse().map((n) => n.toString(16)).join('');
    expect(reencodePaint(text, heads([1, 0, 2, 3]))).toBe(text.replace(/4/g, '8'));
  });
});

function project(extra: Record<string, Uint8Array> = {}) {
  return zipSync({ '3D/3dmodel.model': strToU8('<model/>'), ...extra });
}

describe('ZIP checks', () => {
  test.each([
    ['a/../b.model', true],
    ['../b', true],
    ['C:/x.model', true],
    ['/abs.model', true],
    ['a\\b.model', true],
    ['3D/3dmodel.model', false],
    ['Metadata/a..b.config', false],
  ])('name %s unsafe: %s', (name, unsafe) => {
    expect(isUnsafeZipName(name)).toBe(unsafe);
  });

  test.each([
    ['an entry with a ".." segment', { '../evil.txt': strToU8('x') }, 'Đường dẫn ZIP không an toàn'],
    ['an entry with a drive letter', { 'C:/evil.txt': strToU8('x') }, 'Đường dẫn ZIP không an toàn'],
    [
      '2,001 entries',
      Object.fromEntries(Array.from({ length: 2000 }, (_, i) => [`f${i}.txt`, new Uint8Array(0)])),
      'ZIP64 hoặc quá nhiều mục không được hỗ trợ',
    ],
  ])('refuses %s before unpacking', (_name, extra, message) => {
    expect(() => checkZip(project(extra))).toThrow(message);
  });

  test.each([
    ['too short', new Uint8Array(10), 'File ZIP/3MF không hợp lệ hoặc vượt 100 MB'],
    ['no directory', new Uint8Array(100), 'Không tìm thấy ZIP directory'],
  ])('refuses a file with %s', (_name, bytes, message) => {
    expect(() => checkZip(bytes)).toThrow(message);
  });

  test('opening needs the model and readable settings', () => {
    expect(() => openCheckedProject(zipSync({ 'a.txt': strToU8('x') }))).toThrow('Thiếu mô hình 3MF, hãy chọn project chưa slice');
    expect(() => openCheckedProject(project({ 'Metadata/project_settings.config': strToU8('{') }))).toThrow('Profile JSON bị hỏng');
    const opened = openCheckedProject(project({ 'Metadata/project_settings.config': strToU8('{"filament_colour":["#FF0000"]}') }));
    expect(opened.config).toEqual({ filament_colour: ['#FF0000'] });
    expect(Object.keys(opened.files)).toContain('3D/3dmodel.model');
  });
});

const MODEL = `<?xml version="1.0" encoding="UTF-8"?>
<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02" xmlns:slic3rpe="http://schemas.slic3r.org/3mf/2017/06">
 <resources><object id="1" type="model"><mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/></vertices>
 <triangles><triangle v1="0" v2="1" v3="2" paint_color="${FOUR_LEAVES}"/><triangle v1="0" v2="2" v3="1" slic3rpe:mmu_segmentation="4"/><triangle v1="1" v2="0" v3="2"/></triangles></mesh></object></resources>
 <build><item objectid="1" transform="1 0 0 0 1 0 0 0 1 128 128 0"/></build>
</model>`;
const MODEL_SETTINGS_TEXT = '<?xml version="1.0" encoding="UTF-8"?><config><object id="1"><metadata key="extruder" value="3"/></object></config>';
const SOURCE_SETTINGS = {
  filament_type: ['PLA', 'PETG', 'PLA', 'TPU'],
  filament_colour: ['#FF0000', '#00FF00', '#0000FF', '#FFFFFF'],
  nozzle_temperature: ['210', '240', '215', '225'],
  printable_area: ['0x0', '256x0', '256x256', '0x256'],
  enable_support: '1',
  support_type: 'tree(auto)',
};

function source(model = MODEL) {
  return zipSync({
    '3D/3dmodel.model': strToU8(model),
    'Metadata/model_settings.config': strToU8(MODEL_SETTINGS_TEXT),
    'Metadata/project_settings.config': strToU8(JSON.stringify(SOURCE_SETTINGS)),
    'Metadata/plate_1.gcode': strToU8('G1'),
    'Metadata/plate_1.gcode.md5': strToU8('x'),
    'Metadata/PLATE_1.json': strToU8('{}'),
  });
}

describe('convertToU1', () => {
  test('heads (2, 0, 1, 3): settings, painting, extruders, centring and leftovers', () => {
    const result = convertToU1(source(), { ...DEFAULT_U1_OPTIONS, slots: [2, 0, 1, 3] });
    const files = unzipSync(result.bytes);
    const settings = JSON.parse(strFromU8(files['Metadata/project_settings.config']));
    expect(settings).toMatchObject({
      printer_model: 'Snapmaker U1',
      printable_area: ['0x0', '270x0', '270x270', '0x270'],
      layer_height: '0.2',
      filament_type: ['PLA', 'PLA', 'PETG', 'TPU'],
      filament_colour: ['#0000FF', '#FF0000', '#00FF00', '#FFFFFF'],
      filament_settings_id: ['Generic PLA', 'Generic PLA', 'Generic PETG', 'Generic TPU'],
      nozzle_temperature: ['215', '210', '240', '225'],
      enable_support: '1',
      support_type: 'tree(auto)',
      // The U1's system presets, which keep what the conversion set.
      printer_settings_id: 'Snapmaker U1 (0.4 nozzle)',
      print_settings_id: '0.20 Standard @Snapmaker U1 (0.4 nozzle)',
      different_settings_to_system: ['layer_height;enable_support;support_type', ...Array(4).fill('nozzle_temperature'), ''],
      filament_self_index: ['1', '2', '3', '4'],
      filament_extruder_variant: Array(4).fill('Direct Drive Standard'),
      filament_diameter: Array(4).fill('1.75'),
    });
    expect(result.config).toEqual(settings);
    const model = strFromU8(files['3D/3dmodel.model']);
    expect(model).toContain('paint_color="01C483"');
    expect(model).toContain('mmu_segmentation="8"');
    expect(model).toContain('transform="1 0 0 0 1 0 0 0 1 135 135 0"');
    expect(strFromU8(files['Metadata/model_settings.config'])).toContain('value="1"');
    expect(Object.keys(files).filter((n) => /gcode|plate_/i.test(n))).toEqual([]);
    expect(result.log).toContain('Dịch tâm bàn in 7 / 7 mm.');
    expect(result.log).toContain('Đã ánh xạ 2 vùng tô màu, giữ cây chia tam giác và vị trí vùng tô.');
    expect(result.log).toContain('Đã gỡ 3 file slice; cần slice lại trên Snapmaker Orca.');
  });

  test('without the carried settings the heads list no changed filament keys', () => {
    const { config } = convertToU1(source(), { ...DEFAULT_U1_OPTIONS, carrySettings: false });
    expect(config.different_settings_to_system).toEqual(['layer_height;enable_support;support_type', '', '', '', '', '']);
    expect(config).not.toHaveProperty('nozzle_temperature');
  });

  test('identity heads keep every paint text byte for byte', () => {
    const files = unzipSync(convertToU1(source(), { ...DEFAULT_U1_OPTIONS, recenter: false }).bytes);
    const model = strFromU8(files['3D/3dmodel.model']);
    expect(model).toBe(MODEL);
  });

  test.each([
    ['filament 5 in use with no head for it', source(MODEL.replace('mmu_segmentation="4"', 'mmu_segmentation="2C"')), [0, 1, 2, 3], 'Filament 5 đang được dùng nhưng chưa gán vào đầu U1'],
    ['an unknown segmentation attribute under a new mapping', source(MODEL.replace('v1="1" v2="0"', 'segmentation="4" v1="1" v2="0"')), [1, 0, 2, 3], 'Định dạng segmentation chưa được xác định'],
    ['a slot out of range', source(), [0, 1, 2, 32], 'Thông số U1 không hợp lệ'],
  ])('stops on %s', (_name, bytes, slots, message) => {
    expect(() => convertToU1(bytes, { ...DEFAULT_U1_OPTIONS, slots })).toThrow(message);
  });
});

describe('checkU1Template', () => {
  const good = () => ({ source: project(), filename: 'a.3mf', count: 2, o: { ...DEFAULT_U1_OPTIONS } });
  test.each([
    ['an extra member', { ...good(), extra: 1 }, 'Tệp mẫu U1 không hợp lệ'],
    ['a source that is not a ZIP', { ...good(), source: [1, 2, 3] }, 'Tệp mẫu U1 không hợp lệ'],
    ['a layer height of 0.5', { ...good(), o: { ...DEFAULT_U1_OPTIONS, layerHeight: 0.5 } }, 'Thông số U1 không hợp lệ'],
    ['an unknown support', { ...good(), o: { ...DEFAULT_U1_OPTIONS, support: 'x' } }, 'Thông số U1 không hợp lệ'],
  ])('refuses %s', (_name, value, message) => {
    expect(() => checkU1Template(value)).toThrow(message);
  });

  test('accepts a document whose source is a plain byte list', () => {
    const doc = good();
    expect(checkU1Template({ ...doc, source: Array.from(doc.source) }).source).toEqual(doc.source);
  });
});

// A multi-colour project as the slicer saves it, its objects' meshes in
// files of their own: converted, and saved as the U1 device project, it
// loads as the same objects with every part on the head of its filament.
describe('the converted project in the slicers', () => {
  test('keeps every part, each on the head of its filament', async () => {
    const source = zipSync(bambuStyleProject(TWO_OBJECTS, { colours: FOUR_COLOURS, ids: 'per file' }));
    // Head 1 prints filament 2, head 2 filament 1.
    const converted = convertToU1(source, { ...DEFAULT_U1_OPTIONS, slots: [1, 0, 2, 3] }).bytes;
    const expected = [
      ['Thẻ', [['Thẻ', 2, 12]]],
      ['Móc khóa', [['Nền', 1, 12], ['Chữ', 3, 12], ['Viền', 4, 12]]],
    ];
    const u1 = PRINT_PRESETS.find((p) => p.model === U1_PRINTER && p.nozzle === '0.4')!;
    const saved = await devicePreparation(async () => u1.id)({ bytes: converted, name: 'moc-U1.3mf', type: 'model/3mf', printer: U1_PRINTER });
    for (const slicer of SLICERS) {
      expect(loadedObjects(loadAsProject(converted, slicer))).toEqual(expected);
      const project = loadAsProject(saved!.bytes, slicer);
      expect(loadedObjects(project)).toEqual(expected);
      expect(project.filaments!.map((f) => f.colour)).toEqual(['#000000', '#FFFFFF', '#FF0000', '#00AA00']);
    }
  });
});

// The U1 system pack's projects, written as the slicer saves them: each
// loads as its objects with their parts on their filaments, and so does
// its conversion, saved as the U1 device project.
describe('the U1 pack projects in the slicers', () => {
  const pack = u1Pack() as { templates: { name: string; document: { source: { templateBytes: string }; o: U1Options } }[] };
  const expected: Record<string, LoadedObject[]> = {
    'Thẻ tên hai màu': [['Thẻ tên', [['Nền thẻ', 1, 12], ['Thanh trên', 2, 12], ['Thanh giữa', 2, 12], ['Thanh dưới', 2, 12]]]],
    'Bộ khối thử bốn màu': [1, 2, 3, 4].map((k): LoadedObject => [`Khối ${k}`, [[`Khối ${k}`, k, 12]]]),
  };

  test.each(pack.templates.map((template) => [template.name, template.document] as const))('%s', async (name, document) => {
    const source = Uint8Array.from(atob(document.source.templateBytes), (c) => c.charCodeAt(0));
    const converted = convertToU1(source, document.o).bytes;
    const u1 = PRINT_PRESETS.find((p) => p.model === U1_PRINTER && p.nozzle === '0.4')!;
    const saved = (await devicePreparation(async () => u1.id)({ bytes: converted, name: 'u1.3mf', type: 'model/3mf', printer: U1_PRINTER }))!.bytes;
    // The heads carry the source filaments in order: a part's head is
    // the first one its filament is on.
    const onHeads = expected[name].map(([object, parts]): LoadedObject => [object, parts.map(([part, filament, count]) => [part, document.o.slots.indexOf(filament - 1) + 1, count])]);
    for (const slicer of SLICERS) {
      expect(loadedObjects(loadAsProject(source, slicer))).toEqual(expected[name]);
      expect(loadedObjects(loadAsProject(converted, slicer))).toEqual(onHeads);
      expect(loadedObjects(loadAsProject(saved, slicer))).toEqual(onHeads);
    }
  });
});
