// The preset import reader on small preset sets whose import by the
// slicers' rules is known: values from the parent, the kind from the
// settings id, the files skipped or dropped, the names each preset links to.
import test from 'node:test';
import assert from 'node:assert/strict';
import { importPresets, tablePresets } from './slicer_preset.mjs';

const SYSTEM = [
  { name: 'Printer P', type: 'machine', instantiation: 'true', nozzle_diameter: ['0.4'], printable_height: '250' },
  { name: 'fdm_base', type: 'machine', instantiation: 'false', printable_height: '200' },
  { name: 'Process P', type: 'process', instantiation: 'true', layer_height: '0.2', wall_loops: '2' },
  { name: 'PLA P', type: 'filament', instantiation: 'true', filament_type: ['PLA'], nozzle_temperature: ['220'], compatible_printers: ['Printer P'] },
];

// A printer, process and filament of the user's that import on SYSTEM.
function soundSet() {
  return {
    'printer.json': {
      name: 'Mine - Printer', from: 'User', type: 'machine', inherits: 'Printer P', version: '02.08.02.61', printer_settings_id: 'Mine - Printer',
      printable_height: '240', default_print_profile: 'Mine - Process', default_filament_profile: ['Mine - PLA'],
    },
    'process.json': { name: 'Mine - Process', type: 'process', inherits: 'Process P', version: '2.3.0', print_settings_id: 'Mine - Process', wall_loops: '3', compatible_printers: ['Mine - Printer'] },
    'filament.json': { name: 'Mine - PLA', type: 'filament', inherits: 'PLA P', version: '2.3', filament_settings_id: ['Mine - PLA'], compatible_printers: ['Mine - Printer'] },
  };
}

const asFiles = (set) => new Map(Object.entries(set).map(([name, json]) => [name, typeof json === 'string' ? json : new TextEncoder().encode(JSON.stringify(json))]));

test('a sound set imports on its parents: their values, then its own', () => {
  const { presets, faults } = importPresets(asFiles(soundSet()), SYSTEM);
  assert.deepEqual(faults, []);
  assert.deepEqual(presets.map((p) => [p.kind, p.name, p.parent, p.imported]), [
    ['machine', 'Mine - Printer', 'Printer P', true],
    ['process', 'Mine - Process', 'Process P', true],
    ['filament', 'Mine - PLA', 'PLA P', true],
  ]);
  assert.deepEqual(presets[0].values, {
    nozzle_diameter: ['0.4'], printable_height: '240', printer_settings_id: 'Mine - Printer',
    default_print_profile: 'Mine - Process', default_filament_profile: ['Mine - PLA'],
  });
  assert.deepEqual(presets[1].values, { layer_height: '0.2', wall_loops: '3', print_settings_id: 'Mine - Process', compatible_printers: ['Mine - Printer'] });
  assert.deepEqual(presets[2].values.compatible_printers, ['Mine - Printer']);
  assert.deepEqual(presets.map((p) => p.shownWith), [[], ['Mine - Printer'], ['Mine - Printer']]);
  assert.deepEqual(presets.map((p) => p.defaulted), [[], [], []]);
});

test('a preset without inherits stands alone: the keys it leaves out take the built-in defaults', () => {
  const set = soundSet();
  delete set['process.json'].inherits;
  const { presets, faults } = importPresets(asFiles(set), SYSTEM);
  assert.deepEqual(presets[1].defaulted, ['layer_height']);
  assert.equal(presets[1].values.layer_height, undefined);
  assert.deepEqual(faults, ['process.json: no inherits: the keys it leaves out take the built-in defaults (1 of those its kind\'s system presets carry)']);
});

// What follows when one file of the set is lost: the others name it.
const LOST_PROCESS = 'printer.json: default_print_profile names "Mine - Process", which is no process preset here';
const LOST_FILAMENT = 'printer.json: default_filament_profile names "Mine - PLA", which is no filament preset here';
const LOST_PRINTER = ['process.json', 'filament.json'].map((file) => `${file}: compatible_printers names "Mine - Printer", which is neither imported nor a system printer`);

test('what the slicers skip, drop or link wrongly', async (t) => {
  const cases = [
    ['a file that is no JSON', (s) => (s['printer.json'] = '{"name": '), ['printer.json: not a JSON object: skipped', ...LOST_PRINTER]],
    ['no version', (s) => delete s['filament.json'].version, [LOST_FILAMENT, 'filament.json: version null does not read as a version: skipped']],
    ['a version of one number', (s) => (s['filament.json'].version = '2'), [LOST_FILAMENT, 'filament.json: version "2" does not read as a version: skipped']],
    ['a newer major version', (s) => (s['process.json'].version = '03.00.00.01'), [LOST_PROCESS, 'process.json: version 03.00.00.01 is newer than Bambu Studio 2: dropped at its next start']],
    ['no settings id, only a type', (s) => delete s['process.json'].print_settings_id, [LOST_PROCESS, 'process.json: no printer_settings_id, print_settings_id or filament_settings_id: the kind is unknown, skipped']],
    ['a type the settings id contradicts', (s) => (s['filament.json'].type = 'process'), ['filament.json: type "process", but the slicer files it as a filament preset']],
    ['a system preset\'s name', (s) => (s['filament.json'].name = 'PLA P'), [LOST_FILAMENT, 'filament.json: named "PLA P" like a system filament preset: skipped']],
    ['a parent of another kind', (s) => (s['process.json'].inherits = 'Printer P'), [LOST_PROCESS, 'process.json: inherits "Printer P", which is no system process preset: skipped']],
    ['an abstract parent', (s) => (s['printer.json'].inherits = 'fdm_base'), ['printer.json: inherits "fdm_base", which is not instantiable: dropped at the next start', ...LOST_PRINTER]],
    ['a user preset as parent', (s) => (s['silk.json'] = { ...s['filament.json'], name: 'Mine - Silk', inherits: 'Mine - PLA', filament_settings_id: ['Mine - Silk'] }), ['silk.json: inherits "Mine - PLA", a user preset: dropped at the next start']],
    ['a name imported twice', (s) => (s['process-2.json'] = { ...s['process.json'], wall_loops: '4' }), ['process-2.json: replaces "Mine - Process" imported from process.json: the slicer asks to overwrite, one of the two is lost']],
    ['a printer no one has', (s) => (s['process.json'].compatible_printers = ['Printer Q']), ['process.json: compatible_printers names "Printer Q", which is neither imported nor a system printer', 'process.json: shows with none of the imported printers']],
    ['a default the set lacks', (s) => (s['printer.json'].default_print_profile = 'Process X'), ['printer.json: default_print_profile names "Process X", which is no process preset here']],
  ];
  for (const [label, change, expected] of cases) {
    await t.test(label, () => {
      const set = soundSet();
      change(set);
      assert.deepEqual(importPresets(asFiles(set), SYSTEM).faults, expected);
    });
  }
});

test('a process listing the parent printer shows with the user\'s printer; an empty list shows with every printer', () => {
  for (const compatible of [['Printer P'], []]) {
    const set = soundSet();
    set['process.json'].compatible_printers = compatible;
    const { presets, faults } = importPresets(asFiles(set), SYSTEM);
    assert.deepEqual(faults, []);
    assert.deepEqual(presets[1].shownWith, ['Mine - Printer']);
  }
});

test('the table\'s profiles stand for one system preset each, those of the printers\' snapshots among them', () => {
  const presets = tablePresets();
  const keys = presets.map((p) => p.type + '/' + p.name);
  assert.equal(new Set(keys).size, keys.length);
  for (const name of ['machine/Bambu Lab P1S 0.4 nozzle', 'process/0.20mm Standard @BBL X1C', 'filament/Bambu PLA Basic @BBL P1S 0.4 nozzle', 'machine/Snapmaker U1 (0.4 nozzle)', 'process/0.20 Standard @Snapmaker U1 (0.4 nozzle)', 'filament/Snapmaker PLA Basic @U1']) {
    assert.ok(keys.includes(name), name);
  }
});
