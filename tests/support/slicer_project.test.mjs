// The slicer project reader on small packages whose reading by the slicers'
// rules is known: parts from components in the root model and in split
// model files, inline meshes as one part, settings matched by id, missing
// components, extruder clamping, version routes and the ZIP reading.
import test from 'node:test';
import assert from 'node:assert/strict';
import { crc32, deflateRawSync } from 'node:zlib';
import { colourMismatches, readSlicerMembers, readSlicerProject, SlicerLoadError } from './slicer_project.mjs';

const CORE = 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02';
const PRODUCTION = 'http://schemas.microsoft.com/3dmanufacturing/production/2015/06';

// A closed tetrahedron, outward, as mesh text.
function tetrahedron(offset = 0) {
  const v = [[0, 0, 0], [10, 0, 0], [0, 10, 0], [0, 0, 10]].map(([x, y, z]) => `<vertex x="${x + offset}" y="${y}" z="${z}"/>`);
  const t = [[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]].map(([a, b, c]) => `<triangle v1="${a}" v2="${b}" v3="${c}"/>`);
  return `<mesh><vertices>${v.join('')}</vertices><triangles>${t.join('')}</triangles></mesh>`;
}

function model({ application = 'BambuStudio-02.08.02.60', resources, build }) {
  return `<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" xmlns="${CORE}" xmlns:p="${PRODUCTION}">` +
    `<metadata name="Application">${application}</metadata><resources>${resources}</resources><build>${build}</build></model>`;
}

function settings_(objects) {
  const body = objects.map(({ id, extruder = 1, parts = [] }) =>
    `<object id="${id}"><metadata key="name" value="O${id}"/><metadata key="extruder" value="${extruder}"/>` +
    parts.map(([partId, partExtruder, extra = '']) =>
      `<part id="${partId}" subtype="normal_part"${extra}><metadata key="name" value="P${partId}"/><metadata key="extruder" value="${partExtruder}"/></part>`).join('') +
    '</object>').join('');
  return `<?xml version="1.0" encoding="UTF-8"?>\n<config>${body}</config>`;
}

// Project settings that load as the presets they name, for n filaments.
function soundSettings(colours) {
  const n = colours.length;
  const each = (value) => Array(n).fill(value);
  return {
    printer_settings_id: 'Bambu Lab A1 0.4 nozzle',
    print_settings_id: '0.20mm Standard @BBL A1',
    filament_settings_id: each('Bambu PLA Basic @BBL A1'),
    filament_colour: colours,
    filament_type: each('PLA'),
    filament_diameter: each('1.75'),
    nozzle_temperature: each('220'),
    filament_self_index: colours.map((_, i) => String(i + 1)),
    filament_extruder_variant: each('Direct Drive Standard'),
    filament_map: each('1'),
    filament_map_mode: 'Auto For Flush',
    curr_bed_type: 'Textured PEI Plate',
    flush_volumes_matrix: Array(n * n).fill('0'),
    flush_volumes_vector: Array(2 * n).fill('140'),
    flush_multiplier: '1',
    layer_height: '0.2',
    inherits_group: ['', ...each(''), 'Bambu Lab A1 0.4 nozzle'],
    different_settings_to_system: ['layer_height', ...each(''), ''],
  };
}

const FOUR_FILAMENTS = JSON.stringify(soundSettings(['#FF0000', '#00FF00', '#0000FF', '#FFFFFF']));

function members(entries) {
  return new Map(Object.entries(entries));
}

const partsOf = (project) => project.objects.map((object) => object.parts.map((part) => [part.id, part.extruder]));

test('components in the root model and in split files each make one part with its own extruder', () => {
  const meshes = `<object id="1" type="model" name="red">${tetrahedron()}</object><object id="2" type="model" name="blue">${tetrahedron(20)}</object>`;
  const grouped = '<object id="3" type="model"><components><component objectid="1"/><component objectid="2"/></components></object>';
  const root = members({
    '3D/3dmodel.model': model({ resources: meshes + grouped, build: '<item objectid="3"/>' }),
    'Metadata/model_settings.config': settings_([{ id: 3, parts: [[1, 2], [2, 3]] }]),
    'Metadata/project_settings.config': FOUR_FILAMENTS,
  });
  const split = members({
    '3D/3dmodel.model': model({
      resources: '<object id="9" type="model"><components><component p:path="/3D/Objects/object_1.model" objectid="1"/>' +
        '<component p:path="/3D/Objects/object_1.model" objectid="2"/></components></object>',
      build: '<item objectid="9"/>',
    }),
    '3D/_rels/3dmodel.model.rels': '<Relationships><Relationship Target="/3D/Objects/object_1.model" Id="rel-1" Type="x"/></Relationships>',
    '3D/Objects/object_1.model': model({ resources: meshes, build: '' }),
    'Metadata/model_settings.config': settings_([{ id: 9, parts: [[1, 2], [2, 3]] }]),
    'Metadata/project_settings.config': FOUR_FILAMENTS,
  });
  for (const files of [root, split]) {
    const project = readSlicerMembers(files);
    assert.equal(project.route, 'project');
    assert.deepEqual(partsOf(project), [[['1', 2], ['2', 3]]]);
    assert.deepEqual(project.objects[0].parts.map((part) => [part.name, part.triangles, part.closed, part.volume > 0]),
      [['P1', 4, true, true], ['P2', 4, true, true]]);
  }
});

test('each part answers its own colour from its model file: base materials, colour groups, none', () => {
  const groups = '<basematerials id="8"><base name="a" displaycolor="#ff0000FF"/><base name="b" displaycolor="#00FF00"/></basematerials>' +
    '<colorgroup id="9"><color color="#0000FFFF"/></colorgroup>';
  const meshes = `<object id="1" type="model" pid="8" pindex="1">${tetrahedron()}</object>` +
    `<object id="2" type="model" pid="9">${tetrahedron(20)}</object><object id="3" type="model">${tetrahedron(40)}</object>`;
  const components = (path) => [1, 2, 3].map((id) => `<component${path ? ` p:path="${path}"` : ''} objectid="${id}"/>`).join('');
  const root = members({
    '3D/3dmodel.model': model({ resources: groups + meshes + `<object id="4" type="model"><components>${components()}</components></object>`, build: '<item objectid="4"/>' }),
  });
  // Split: the groups live in the parts' file; the root's own group of
  // the same id is not theirs.
  const split = members({
    '3D/3dmodel.model': model({
      resources: '<basematerials id="8"><base name="x" displaycolor="#FFFFFF"/><base name="y" displaycolor="#FFFFFF"/></basematerials>' +
        `<object id="4" type="model"><components>${components('/3D/Objects/object_1.model')}</components></object>`,
      build: '<item objectid="4"/>',
    }),
    '3D/_rels/3dmodel.model.rels': '<Relationships><Relationship Target="/3D/Objects/object_1.model" Id="rel-1" Type="x"/></Relationships>',
    '3D/Objects/object_1.model': model({ resources: groups + meshes, build: '' }),
  });
  for (const files of [root, split]) {
    assert.deepEqual(readSlicerMembers(files).objects[0].parts.map((part) => part.colour), ['#00FF00', '#0000FF', null]);
  }
  // Green on filament 2 (green), blue on filament 1 (red): the blue part is
  // on the wrong filament; the part without a colour is not judged.
  root.set('Metadata/model_settings.config', settings_([{ id: 4, parts: [[1, 2], [2, 1], [3, 4]] }]));
  root.set('Metadata/project_settings.config', FOUR_FILAMENTS);
  assert.deepEqual(colourMismatches(readSlicerMembers(root)), ['O4/P2: #0000FF on filament 1 of #FF0000']);
});

test('an inline mesh is one part on the object filament, whatever the settings list', () => {
  const files = members({
    '3D/3dmodel.model': model({ resources: `<object id="5" type="model">${tetrahedron()}</object>`, build: '<item objectid="5"/>' }),
    'Metadata/model_settings.config': settings_([{ id: 5, extruder: 2, parts: [[1, 3], [2, 4]] }]),
    'Metadata/project_settings.config': FOUR_FILAMENTS,
  });
  assert.deepEqual(partsOf(readSlicerMembers(files)), [[['5', 2]]]);
});

test('settings are matched by part id; ranges, missing objects and filaments beyond the list fall back', () => {
  const meshes = [1, 2, 3].map((id) => `<object id="${id}" type="model">${tetrahedron(id * 20)}</object>`).join('');
  const files = members({
    '3D/3dmodel.model': model({
      resources: meshes + '<object id="7" type="model"><components><component objectid="1"/><component objectid="2"/>' +
        '<component objectid="3"/><component objectid="44"/></components></object>',
      build: '<item objectid="7"/>',
    }),
    // Part 3 listed first: found by id. Part 2's entry is a triangle
    // range, which never matches: part 2 takes the object's filament.
    // Part 1 asks for filament 6 of a list of four: filament 1.
    'Metadata/model_settings.config': settings_([{ id: 7, extruder: 4, parts: [[3, 2], [2, 3, ' firstid="0" lastid="3"'], [1, 6]] }]),
    'Metadata/project_settings.config': FOUR_FILAMENTS,
  });
  const project = readSlicerMembers(files);
  assert.deepEqual(partsOf(project), [[['1', 1], ['2', 4], ['3', 2]]]);
  assert.deepEqual(project.skipped, [{ object: '7', component: '44', path: '3D/3dmodel.model' }]);
});

test('the Application decides the route and the version problems', () => {
  const meshes = '<object id="1" type="model">' + tetrahedron() + '</object><object id="2" type="model">' + tetrahedron(20) + '</object>' +
    '<object id="3" type="model"><components><component objectid="1"/><component objectid="2"/></components></object>';
  const cases = [
    ['BambuStudio-02.08.02.60', 'bambu', 'project', [], [['1', 2], ['2', 3]]],
    ['BambuStudio-03.00.00.00', 'bambu', 'project', ['newer major version: every object and part setting is reset'], [['1', 1], ['2', 1]]],
    ['BambuStudio-01.05.08.00', 'bambu', 'project', ['version below 1.5.9: the plates are offset again'], [['1', 2], ['2', 3]]],
    ['BambuStudio-01.05.09.00', 'bambu', 'project', [], [['1', 2], ['2', 3]]],
    ['OrcaSlicer-2.1.0', 'orca', 'project', [], [['1', 2], ['2', 3]]],
    ['OrcaSlicer-2.1.0', 'bambu', 'plain', [], [['1', 2], ['2', 3]]],
    ['Brelvo', 'bambu', 'plain', [], [['1', 2], ['2', 3]]],
  ];
  for (const [application, slicer, route, warnings, parts] of cases) {
    const files = members({
      '3D/3dmodel.model': model({ application, resources: meshes, build: '<item objectid="3"/>' }),
      'Metadata/model_settings.config': settings_([{ id: 3, parts: [[1, 2], [2, 3]] }]),
      'Metadata/project_settings.config': FOUR_FILAMENTS,
    });
    const project = readSlicerMembers(files, { slicer });
    assert.deepEqual([project.route, project.warnings, partsOf(project)[0]], [route, warnings, parts], application + ' in ' + slicer);
  }
});

test('a PrusaSlicer file without model relationships loads through the PrusaSlicer importer', () => {
  const files = members({
    '3D/3dmodel.model': model({ application: 'PrusaSlicer-2.5.0', resources: `<object id="1" type="model">${tetrahedron()}</object>`, build: '<item objectid="1"/>' }),
    'Metadata/Slic3r_PE_model.config': '<config><object id="1"><volume firstid="0" lastid="1"><metadata type="volume" key="extruder" value="2"/></volume>' +
      '<volume firstid="2" lastid="3"><metadata type="volume" key="extruder" value="3"/></volume></object></config>',
  });
  const project = readSlicerMembers(files);
  assert.equal(project.route, 'prusa-importer');
  assert.deepEqual(project.objects[0].parts.map((part) => [part.triangles, part.extruder]), [[2, 2], [2, 3]]);
});

test('a repeated object id or a broken model fails the load; open and inward meshes are reported', () => {
  const twice = members({
    '3D/3dmodel.model': model({ resources: `<object id="1">${tetrahedron()}</object><object id="1">${tetrahedron()}</object>`, build: '<item objectid="1"/>' }),
  });
  assert.throws(() => readSlicerMembers(twice), /duplicate id/);
  assert.throws(() => readSlicerMembers(members({ '3D/3dmodel.model': '<model><resources>' })), SlicerLoadError);
  const open = tetrahedron().replace('<triangle v1="1" v2="2" v3="3"/>', '');
  const inward = tetrahedron().replace(/v2="(\d)" v3="(\d)"/g, 'v2="$2" v3="$1"');
  const files = members({
    '3D/3dmodel.model': model({
      resources: `<object id="1">${open}</object><object id="2">${inward}</object>`,
      build: '<item objectid="1"/><item objectid="2"/>',
    }),
  });
  const [a, b] = readSlicerMembers(files).objects.map((object) => object.parts[0]);
  assert.deepEqual([a.closed, b.closed, b.volume < 0], [false, true, true]);
});

// A ZIP of one stored and one deflated member, as zip writers make them.
function zipOf(entries) {
  const locals = [];
  const central = [];
  let offset = 0;
  for (const [name, text, deflate] of entries) {
    const raw = Buffer.from(text);
    const data = deflate ? deflateRawSync(raw) : raw;
    const nameBytes = Buffer.from(name);
    const header = Buffer.alloc(30);
    header.writeUInt32LE(0x04034b50, 0);
    header.writeUInt16LE(deflate ? 8 : 0, 8);
    header.writeUInt32LE(crc32(raw), 14);
    header.writeUInt32LE(data.length, 18);
    header.writeUInt32LE(raw.length, 22);
    header.writeUInt16LE(nameBytes.length, 26);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE(deflate ? 8 : 0, 10);
    entry.writeUInt32LE(crc32(raw), 16);
    entry.writeUInt32LE(data.length, 20);
    entry.writeUInt32LE(raw.length, 24);
    entry.writeUInt16LE(nameBytes.length, 28);
    entry.writeUInt32LE(offset, 42);
    locals.push(header, nameBytes, data);
    central.push(entry, nameBytes);
    offset += header.length + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...locals, directory, end]));
}

test('the package is read from its ZIP, stored and deflated members alike', () => {
  const bytes = zipOf([
    ['3D/3dmodel.model', model({ resources: `<object id="1" type="model">${tetrahedron()}</object>`, build: '<item objectid="1"/>' }), true],
    ['Metadata/project_settings.config', FOUR_FILAMENTS, false],
  ]);
  const project = readSlicerProject(bytes);
  assert.deepEqual([project.filaments.length, project.objects[0].parts[0].triangles], [4, 4]);
});

test('project settings: what the slicers refuse, and what makes a preset fall to their built-in defaults', () => {
  const meshes = '<object id="1" type="model">' + tetrahedron() + '</object><object id="2" type="model">' + tetrahedron(20) + '</object>' +
    '<object id="3" type="model"><components><component objectid="1"/><component objectid="2"/></components></object>';
  const read = (settings) => readSlicerMembers(members({
    '3D/3dmodel.model': model({ resources: meshes, build: '<item objectid="3"/>' }),
    'Metadata/model_settings.config': settings_([{ id: 3, parts: [[1, 2], [2, 3]] }]),
    ...(settings === undefined ? {} : { 'Metadata/project_settings.config': typeof settings === 'string' ? settings : JSON.stringify(settings) }),
  }));
  const sound = soundSettings(['#FF0000', '#00FF00', '#0000FF', '#FFFFFF']);
  const change = (edit) => {
    const copy = structuredClone(sound);
    edit(copy);
    return copy;
  };
  const project = read(sound);
  assert.deepEqual([project.settingsFaults, project.filaments.map((f) => f.settingsId)], [[], Array(4).fill('Bambu PLA Basic @BBL A1')]);

  const refusals = [
    ['not JSON', '{"filament_colour": [', /not JSON/],
    ['a list, not an object', '[]', /not a JSON object/],
    ['rows per variant without their variants', change((s) => { s.filament_self_index = ['1', '1', '2', '2', '3', '3', '4', '4']; delete s.filament_extruder_variant; }), /invalid configuration file/],
    ['no rows at all for four filaments', change((s) => { delete s.filament_self_index; delete s.filament_extruder_variant; }), /invalid configuration file/],
    ['fewer rows than filaments', change((s) => { s.filament_self_index = ['1', '2']; s.filament_extruder_variant = s.filament_extruder_variant.slice(0, 2); }), /invalid configuration file/],
    ['two rows a filament, a variant key of one value a filament', change((s) => {
      s.filament_self_index = ['1', '1', '2', '2', '3', '3', '4', '4'];
      s.filament_extruder_variant = Array(4).fill(['Direct Drive Standard', 'Direct Drive High Flow']).flat();
    }), /Invalid values of "nozzle_temperature"/],
  ];
  for (const [what, settings, error] of refusals) assert.throws(() => read(settings), (e) => e instanceof SlicerLoadError && error.test(e.message), what);
  // Two rows a filament, every variant key with both: loads.
  assert.deepEqual(read(change((s) => {
    s.filament_self_index = ['1', '1', '2', '2', '3', '3', '4', '4'];
    s.filament_extruder_variant = Array(4).fill(['Direct Drive Standard', 'Direct Drive High Flow']).flat();
    s.nozzle_temperature = Array(8).fill('220');
  })).settingsFaults, ['nozzle_temperature has 8 values for 4 filaments']);

  const faults = [
    ['no diameters', (s) => delete s.filament_diameter, ['filament_diameter missing: filaments 2..4 load as nameless presets of defaults']],
    ['a short filament list', (s) => s.filament_type.pop(), ['filament_type has 3 values for 4 filaments']],
    ['a listed key the file lacks', (s) => (s.different_settings_to_system[0] = 'layer_height;wall_loops'), ['different_settings_to_system lists wall_loops, which the file lacks']],
    ['a project key missing', (s) => delete s.flush_multiplier, ['project key flush_multiplier missing']],
    ['a flushing matrix of another size', (s) => s.flush_volumes_matrix.pop(), ['flush_volumes_matrix has 15 values for 4 filaments']],
    ['no printer preset', (s) => (s.printer_settings_id = ''), ['printer_settings_id names no preset']],
    ['a nameless filament', (s) => (s.filament_settings_id[2] = ''), ['filament_settings_id[2] names no preset']],
    ['a preset of the user\'s own', (s) => (s.print_settings_id = 'Brelvo - 0.20mm Standard @BBL A1'), ['print_settings_id names "Brelvo - 0.20mm Standard @BBL A1", which is no system preset']],
    ['an inherited preset the slicer lacks', (s) => (s.inherits_group[0] = 'Brelvo'), ['inherits_group[0] names "Brelvo", which is no system preset']],
    ['one changed-key list too few', (s) => s.different_settings_to_system.pop(), ['different_settings_to_system has 5 entries for 4 filaments']],
  ];
  for (const [what, edit, expected] of faults) assert.deepEqual(read(change(edit)).settingsFaults, expected, what);
  // Without diameters, the filaments past the first lose their names.
  assert.deepEqual(read(change((s) => delete s.filament_diameter)).filaments.map((f) => f.settingsId), ['Bambu PLA Basic @BBL A1', '', '', '']);
  // No settings at all: geometry only, each part keeping its extruder.
  const bare = read(undefined);
  assert.deepEqual([bare.filaments, bare.settingsFaults.length, partsOf(bare)], [null, 1, [[['1', 2], ['2', 3]]]]);
});
