// @vitest-environment happy-dom
// 3MF reading and checks: joining split models, the multi-colour project a
// slicer opens, centring on the bed and keeping clear of an excluded corner.
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { readSlicerMembers } from '../../../tests/support/slicer_project.mjs';
import { bambuStyleProject, FOUR_COLOURS, loadAsProject, loadedObjects, savedForms, SLICERS, TWO_OBJECTS } from './slicerView.test-util';
import { centreOnBed, editedMemberBytes, joinModelFiles, keepClearOfExcludedArea, normaliseFile, normaliseProject } from './threeMfProject';

const CORE = 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02';
const PROD = 'http://schemas.microsoft.com/3dmanufacturing/production/2015/06';
const TRIANGLE_MESH = (x = 0, size = 10, pid = '') =>
  `<mesh><vertices><vertex x="${x}" y="0" z="0"/><vertex x="${x + size}" y="0" z="0"/><vertex x="${x}" y="${size}" z="0"/><vertex x="${x}" y="0" z="${size}"/></vertices>` +
  `<triangles><triangle v1="0" v2="2" v3="1"${pid}/><triangle v1="0" v2="1" v3="3"${pid}/><triangle v1="0" v2="3" v3="2"${pid}/><triangle v1="1" v2="2" v3="3"${pid}/></triangles></mesh>`;

function pack(files: Record<string, string>): Uint8Array {
  return zipSync(Object.fromEntries(Object.entries(files).map(([k, v]) => [k, strToU8(v)])));
}
const xml = (text: string) => new DOMParser().parseFromString(text, 'application/xml');
const text = (bytes: Uint8Array, name: string) => strFromU8(unzipSync(bytes)[name]);

describe('joining model files', () => {
  test('a model split over three files with clashing ids becomes one with unique ids, its parts kept, no dangling links', () => {
    const child = (id: string) => `<model xmlns="${CORE}"><resources><object id="${id}" type="model">${TRIANGLE_MESH()}</object></resources></model>`;
    const nested = `<model xmlns="${CORE}" xmlns:p="${PROD}"><resources><object id="1" type="model"><components><component p:path="/3D/Objects/c.model" objectid="1"/></components></object></resources></model>`;
    const bytes = pack({
      '3D/3dmodel.model': `<model xmlns="${CORE}" xmlns:p="${PROD}" requiredextensions="p"><resources><object id="1" type="model"><components><component p:path="/3D/Objects/a.model" objectid="1"/><component p:path="/3D/Objects/b.model" objectid="1"/></components></object></resources><build><item objectid="1"/></build></model>`,
      '3D/Objects/a.model': child('1'),
      '3D/Objects/b.model': nested,
      '3D/Objects/c.model': child('1'),
      '3D/_rels/3dmodel.model.rels': `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/Objects/a.model" Id="r1" Type="t"/><Relationship Target="/3D/Objects/b.model" Id="r2" Type="t"/><Relationship Target="/Metadata/x.png" Id="r3" Type="t"/></Relationships>`,
      '3D/Objects/_rels/b.model.rels': `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/Objects/c.model" Id="r1" Type="t"/></Relationships>`,
    });
    const joined = unzipSync(joinModelFiles(bytes));
    expect(Object.keys(joined).sort()).toEqual(['3D/3dmodel.model', '3D/_rels/3dmodel.model.rels']);
    const model = xml(strFromU8(joined['3D/3dmodel.model']));
    // Every object is defined before an object that names it, and the
    // build object still reaches both meshes through its components.
    const objects = [...model.getElementsByTagName('object')];
    const ids = objects.map((o) => o.getAttribute('id'));
    expect(new Set(ids).size).toBe(4);
    for (const [at, object] of objects.entries()) {
      for (const component of object.getElementsByTagName('component')) expect(ids.indexOf(component.getAttribute('objectid')!)).toBeLessThan(at);
    }
    const loaded = readSlicerMembers(new Map(Object.entries(joined)));
    expect(loaded.objects.map((o) => [o.id, o.parts.map((p) => [p.triangles, p.closed])])).toEqual([['1', [[4, true], [4, true]]]]);
    expect(new Set(loaded.objects[0].parts.map((p) => p.id)).size).toBe(2);
    expect(model.documentElement.getAttribute('requiredextensions')).toBeNull();
    expect(strFromU8(joined['3D/_rels/3dmodel.model.rels'])).not.toContain('Objects/');
  });

  // A project as the slicer saves it, its objects' meshes in files of their
  // own: saved by the page, it loads as the same objects with the same
  // parts on the same filaments, from one model file. With ids counted per
  // file, the second object's first part has the first one's id: joined,
  // it is renumbered, and its settings follow.
  test.each([['global'], ['per file']] as const)('a slicer project whose objects are in files of their own (ids %s) keeps its parts and their filaments', (ids) => {
    const project = zipSync(bambuStyleProject(TWO_OBJECTS, { colours: FOUR_COLOURS, ids }));
    for (const slicer of SLICERS) {
      // A single part prints on its object's filament.
      const before = loadedObjects(loadAsProject(project, slicer));
      expect(before).toEqual([
        ['Thẻ', [['Thẻ', 1, 12]]],
        ['Móc khóa', [['Nền', 2, 12], ['Chữ', 3, 12], ['Viền', 4, 12]]],
      ]);
      const saved = normaliseProject(project);
      expect(Object.keys(unzipSync(saved)).filter((name) => name.endsWith('.model') || name.endsWith('.rels'))).toEqual(['3D/3dmodel.model', '3D/_rels/3dmodel.model.rels', '_rels/.rels']);
      for (const [form, bytes] of savedForms(project)) expect([form, loadedObjects(loadAsProject(bytes, slicer))]).toEqual([form, before]);
      // The object ids of the settings and plates are still the build's.
      const settings = xml(text(saved, 'Metadata/model_settings.config'));
      const items = [...xml(text(saved, '3D/3dmodel.model')).getElementsByTagName('item')].map((item) => item.getAttribute('objectid'));
      expect([...settings.documentElement.children].filter((e) => e.tagName === 'object').map((o) => o.getAttribute('id'))).toEqual(items);
      const instances = [...settings.getElementsByTagName('metadata')].filter((m) => m.getAttribute('key') === 'object_id');
      expect(instances.map((m) => m.getAttribute('value'))).toEqual(items);
    }
  });

  test.each([
    ['a missing file', { '3D/3dmodel.model': `<model xmlns="${CORE}" xmlns:p="${PROD}"><resources><object id="1"><components><component p:path="/3D/x.model" objectid="1"/></components></object></resources><build/></model>` }, 'Thiếu tệp hình học 3MF: 3D/x.model'],
    ['a child without resources', { '3D/3dmodel.model': `<model xmlns="${CORE}" xmlns:p="${PROD}"><resources><object id="1"><components><component p:path="/3D/x.model" objectid="1"/></components></object></resources><build/></model>`, '3D/x.model': `<model xmlns="${CORE}"/>` }, 'Tệp con 3MF không có tài nguyên hình học.'],
    ['a link to an unknown object', { '3D/3dmodel.model': `<model xmlns="${CORE}" xmlns:p="${PROD}"><resources><object id="1"><components><component p:path="/3D/x.model" objectid="9"/></components></object></resources><build/></model>`, '3D/x.model': `<model xmlns="${CORE}"><resources><object id="1">${TRIANGLE_MESH()}</object></resources></model>` }, 'Liên kết khối hình học 3MF không hợp lệ.'],
  ])('%s is refused', (_, files, message) => {
    expect(() => joinModelFiles(pack(files))).toThrow(message);
  });

  // The production layout of the consortium's gears sample: the root holds
  // only the build, whose items name objects of other model files.
  const gears = (x = 0) => ({
    '3D/3dmodel.model': `<model xmlns="${CORE}" xmlns:p="${PROD}" requiredextensions="p" unit="millimeter"><resources/><build><item objectid="1" p:path="/3D/cube.model" transform="1 0 0 0 1 0 0 0 1 ${x} 0 0"/><item objectid="1" p:path="/3D/gear.model"/></build></model>`,
    '3D/cube.model': `<model xmlns="${CORE}"><resources><basematerials id="2"><base name="Đỏ" displaycolor="#FF0000"/></basematerials><object id="1" type="model" pid="2" pindex="0">${TRIANGLE_MESH(0, 10)}</object></resources></model>`,
    // Its material group clashes with the cube's: its triangles follow the new id.
    '3D/gear.model': `<model xmlns="${CORE}"><resources><basematerials id="2"><base name="Xanh" displaycolor="#0000FF"/></basematerials><object id="1" type="model">${TRIANGLE_MESH(30, 10, ' pid="2" p1="0"')}</object></resources></model>`,
  });

  test('build items that name objects of other model files are read through those files and joined', () => {
    const files = gears(5);
    const models = { '3D/cube.model': files['3D/cube.model'], '3D/gear.model': files['3D/gear.model'] };
    const centred = xml(centreOnBed(files['3D/3dmodel.model'], ['0x0', '256x0', '256x256', '0x256'], 256, models));
    expect([...centred.getElementsByTagName('item')].map((i) => i.getAttribute('transform'))).toEqual(['1 0 0 0 1 0 0 0 1 110.5 123 0', '1 0 0 0 1 0 0 0 1 105.5 123 0']);
    const joined = unzipSync(normaliseProject(pack(files)));
    expect(Object.keys(joined).filter((name) => name.endsWith('.model'))).toEqual(['3D/3dmodel.model']);
    const model = xml(strFromU8(joined['3D/3dmodel.model']));
    const items = [...model.getElementsByTagName('item')];
    expect(items.every((item) => !item.hasAttribute('p:path'))).toBe(true);
    const ids = [...model.getElementsByTagName('object')].map((o) => o.getAttribute('id'));
    expect(new Set(items.map((item) => item.getAttribute('objectid'))).size).toBe(2);
    for (const item of items) expect(ids).toContain(item.getAttribute('objectid'));
    expect(JSON.parse(strFromU8(joined['Metadata/project_settings.config'])).filament_colour).toEqual(['#FF0000', '#0000FF']);
  });

  test.each([
    ['an empty 3MF', () => normaliseProject(new Uint8Array()), 'File 3MF có cấu trúc không hợp lệ.'],
    ['a cut-off 3MF', () => normaliseProject(pack(gears()).slice(0, 40)), 'File 3MF có cấu trúc không hợp lệ.'],
    ['bytes that are no ZIP', () => joinModelFiles(strToU8('solid mau')), 'File 3MF có cấu trúc không hợp lệ.'],
    ['a damaged ZIP of 3MF', () => normaliseFile(strToU8('PK\u0003\u0004 hỏng'), 'ban-in.zip'), 'File ZIP không đọc được.'],
    ['a ZIP holding a damaged 3MF', () => normaliseFile(zipSync({ 'a.3mf': strToU8('hỏng') }), 'ban-in.zip'), 'File 3MF có cấu trúc không hợp lệ.'],
  ])('%s is refused in Vietnamese', (_, read, message) => {
    expect(read).toThrow(message);
  });
});

describe('normalising a project', () => {
  const model = (objects: string) =>
    `<?xml version="1.0" encoding="UTF-8"?><model xmlns="${CORE}" unit="millimeter"><metadata name="Application">Brelvo</metadata><resources><basematerials id="1"><base name="a" displaycolor="#ff0000FF"/><base name="b" displaycolor="#00ff00"/></basematerials>${objects}</resources><build><item objectid="2"/><item objectid="3"/></build></model>`;

  test('a part fixed to filament 3 keeps it, positions 1 and 2 padded white; eight-digit colours count by seven', () => {
    const bytes = pack({
      '3D/3dmodel.model': model(`<object id="2" type="model" name="Đỏ" pid="1" pindex="0">${TRIANGLE_MESH()}</object><object id="3" type="model" pid="1" pindex="0">${TRIANGLE_MESH(20)}</object>`),
      'Metadata/model_settings.config': '<?xml version="1.0"?><?xml version="1.0"?><config><object id="2"><part id="2"><metadata key="extruder" value="3"/></part></object></config>',
      '[Content_Types].xml': '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"></Types>',
    });
    const out = normaliseProject(bytes);
    const settings = JSON.parse(text(out, 'Metadata/project_settings.config'));
    expect(settings.filament_colour).toEqual(['#FFFFFF', '#FFFFFF', '#FF0000']);
    // The default printer's system presets, one variant row and diameter
    // per filament, and the project's own keys: the slicers load them as
    // those presets.
    expect(settings).toMatchObject({
      printer_model: 'Bambu Lab A1',
      printer_settings_id: 'Bambu Lab A1 0.4 nozzle',
      print_settings_id: '0.20mm Standard @BBL A1',
      filament_settings_id: ['Bambu PLA Basic @BBL A1', 'Bambu PLA Basic @BBL A1', 'Bambu PLA Basic @BBL A1'],
      filament_self_index: ['1', '2', '3'],
      filament_extruder_variant: ['Direct Drive Standard', 'Direct Drive Standard', 'Direct Drive Standard'],
      filament_diameter: ['1.75', '1.75', '1.75'],
      filament_map: ['1', '1', '1'],
      different_settings_to_system: ['', '', '', '', ''],
      printable_area: ['0x0', '256x0', '256x256', '0x256'],
      nozzle_diameter: ['0.4'],
    });
    expect(settings.flush_volumes_matrix).toHaveLength(9);
    for (const slicer of SLICERS) expect([slicer, readSlicerMembers(new Map(Object.entries(unzipSync(out))), { slicer }).settingsFaults]).toEqual([slicer, []]);
    const config = xml(text(out, 'Metadata/model_settings.config'));
    const extruder = (id: string) => [...config.getElementsByTagName('object')].find((o) => o.getAttribute('id') === id)!.querySelector('metadata[key="extruder"]')!.getAttribute('value');
    expect([extruder('2'), extruder('3')]).toEqual(['3', '3']);
    expect(config.querySelector('plate metadata[key="filament_maps"]')!.getAttribute('value')).toBe('1 2 3');
    expect(config.getElementsByTagName('model_instance')).toHaveLength(2);
    expect(text(out, 'Metadata/model_settings.config').match(/<\?xml/g)).toHaveLength(1);
    const root = text(out, '3D/3dmodel.model');
    expect(root).toContain('BambuStudio-02.08.02.61');
    expect(root).not.toContain('>Brelvo<');
    expect(text(out, '[Content_Types].xml')).toContain('Extension="config"');
  });

  test('a project of the slicer itself and a model without colours stay as they are', () => {
    const bambu = pack({
      '3D/3dmodel.model': `<model xmlns="${CORE}"><metadata name="Application">BambuStudio-01.09</metadata><resources/><build/></model>`,
      'Metadata/project_settings.config': '{}',
    });
    expect(normaliseProject(bambu)).toBe(bambu);
    const plain = pack({ '3D/3dmodel.model': `<model xmlns="${CORE}"><resources><object id="1">${TRIANGLE_MESH()}</object></resources><build/></model>` });
    expect(normaliseProject(plain)).toBe(plain);
    expect(() => normaliseProject(pack({ '3D/3dmodel.model': model('').replace('#00ff00', 'green') }))).toThrow('Màu trong file 3MF không hợp lệ.');
    expect(() => normaliseProject(pack({ '3D/3dmodel.model': '<model><resources>' }))).toThrow('File 3MF có cấu trúc không hợp lệ.');
  });

  test('a ZIP is rewritten only when one of its 3MF members changed', () => {
    const plain = pack({ 'a.stl': 'solid' });
    expect(normaliseFile(plain, 'x.zip')).toBe(plain);
    const inner = pack({ '3D/3dmodel.model': model(`<object id="2" type="model" pid="1" pindex="1">${TRIANGLE_MESH()}</object>`) });
    const outer = zipSync({ 'a.3mf': inner, 'b.stl': strToU8('solid') });
    const members = unzipSync(normaliseFile(outer, 'x.zip'));
    expect(Object.keys(members)).toEqual(['a.3mf', 'b.stl']);
    expect(JSON.parse(strFromU8(unzipSync(members['a.3mf'])['Metadata/project_settings.config'])).filament_colour).toEqual(['#00FF00']);
  });
});

describe('placement', () => {
  const placed = (items: string, objects = `<object id="1" type="model">${TRIANGLE_MESH(0, 20)}</object>`) =>
    `<model xmlns="${CORE}"><resources>${objects}</resources><build>${items}</build></model>`;
  const area = ['0x0', '256x0', '256x256', '0x256'];
  const transforms = (model: string) => [...xml(model).getElementsByTagName('item')].map((i) => i.getAttribute('transform'));

  test('centring moves the items to the middle of the bed and sets them down', () => {
    const out = centreOnBed(placed('<item objectid="1" transform="1 0 0 0 1 0 0 0 1 5 5 7"/>'), area, 256);
    expect(transforms(out)).toEqual(['1 0 0 0 1 0 0 0 1 118 118 0']);
    expect(() => centreOnBed(placed('<item objectid="1"/>'), ['0x0', '10x0', '10x10'], 256)).toThrow('Mô hình vượt kích thước máy in đã chọn. Hãy đổi máy hoặc chia bàn in trước khi xuất.');
    expect(() => centreOnBed(placed('<item objectid="7"/>'), area, 256)).toThrow('Không tìm thấy khối hình học trong file 3MF.');
    expect(() => centreOnBed(placed('<item objectid="1" transform="1 0"/>'), area, 256)).toThrow('Vị trí mô hình 3MF không hợp lệ.');
    expect(() => centreOnBed(placed(''), area, 256)).toThrow('File 3MF không có hình học để in.');
    expect(() => centreOnBed(placed('<item objectid="1"/>'), ['0x0', 'ax0'], 256)).toThrow('Kích thước bàn in không hợp lệ.');
  });

  // Only the build is written again: the text before it (here in forms a
  // serializer would change: single quotes, a comment, a name in
  // Vietnamese) stays, and its bytes are kept as they were.
  test('moving items rewrites the build only, and only its bytes are encoded again', () => {
    const head = `<model xmlns="${CORE}" xmlns:p="${PROD}"><!-- kept --><resources><object id='1' name='Móc khóa' type='model'>${TRIANGLE_MESH(0, 20)}</object>`;
    const model = `${head}</resources>\n <build p:UUID="b"><item objectid="1" transform='1 0 0 0 1 0 0 0 1 5 5 7' p:UUID="i"/><item objectid="1"></item></build></model>`;
    const out = centreOnBed(model, area, 256);
    expect(out.startsWith(`${head}</resources>\n <build p:UUID="b">`)).toBe(true);
    expect(transforms(out)).toEqual(['1 0 0 0 1 0 0 0 1 120.5 120.5 7', '1 0 0 0 1 0 0 0 1 115.5 115.5 0']);
    expect(out).toContain('p:UUID="i"/><item transform="1 0 0 0 1 0 0 0 1 115.5 115.5 0" objectid="1"></item></build></model>');
    const bytes = strToU8(model);
    const edited = editedMemberBytes(bytes, model, out);
    expect(edited).toEqual(strToU8(out));
    // An edit before the build is encoded whole, the same bytes either way.
    const renamed = out.replace('Móc khóa', 'Mặt');
    expect(editedMemberBytes(bytes, model, renamed)).toEqual(strToU8(renamed));
  });

  test('a plate clear of the grown corner stays; one that touches it moves to the largest free side', () => {
    const corner = ['0x0', '18x0', '18x28', '0x28'];
    const clear = placed('<item objectid="1" transform="1 0 0 0 1 0 0 0 1 100 100 0"/>');
    expect(keepClearOfExcludedArea(clear, null, area, corner, 250)).toBe(clear);
    const touching = placed('<item objectid="1" transform="1 0 0 0 1 0 0 0 1 20 10 0"/>');
    const moved = transforms(keepClearOfExcludedArea(touching, null, area, corner, 250))[0]!.split(' ').map(Number);
    // The largest free side is right of x = 21: centred there.
    expect(moved[9]).toBeCloseTo((21 + 256) / 2 - 10, 6);
    expect(moved[10]).toBeCloseTo(118, 6);
    const tenCorners = Array.from({ length: 10 }, (_, i) => `${i}x${i}`).join(';');
    expect(keepClearOfExcludedArea(touching, null, area, tenCorners, 250)).toBe(touching);
    expect(() => keepClearOfExcludedArea(touching, null, area, '0x0,ax0,1x1', 250)).toThrow('Vùng cấm của máy in không hợp lệ.');
    const huge = placed('<item objectid="1" transform="12 0 0 0 12 0 0 0 1 0 0 0"/>');
    expect(() => keepClearOfExcludedArea(huge, null, area, corner, 250)).toThrow('Bố trí không vừa vùng in an toàn của máy. Giảm số mẫu trên mỗi bàn hoặc xếp lại với lề lớn hơn.');
  });
});
