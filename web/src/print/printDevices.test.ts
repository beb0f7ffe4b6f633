// @vitest-environment happy-dom
// Print devices: the preset table and printer models, the stored choice,
// which files ask for a printer, and the slicer-ready packages made for the
// chosen printer (project settings, placement checks, ZIP contents).
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { saveFile } from '../native/bridge';
import { setPrintPreparation } from '../native/printPreparation';
import { bedArrangement } from './bedArrangement';
import {
  deviceProfiles,
  devicePreparation,
  excludedCornerShift,
  hasPrintableFiles,
  initialPreset,
  NO_PRESET_TEXT,
  nozzleFor,
  PRESET_STORAGE_KEY,
  prepareDeviceExport,
  PRINT_PRESETS,
  printerForBed,
  printerModels,
  type PrintPreset,
} from './printDevices';
import { write3mfProject } from './printFiles';
import { bambuStyleProject, boxTriangles, loadAsProject, loadedObjects, SLICERS } from './slicerView.test-util';
import { importPresets, tablePresets } from '../../../tests/support/slicer_preset.mjs';
import { normaliseProject } from './threeMfProject';
import { convertToU1, DEFAULT_U1_OPTIONS, U1_PRINTER } from './u1Convert';
import type { PrintObject, PrintPart } from './printLayout';

const preset = (model: string, nozzle = '0.4') => PRINT_PRESETS.find((p) => p.model === model && p.nozzle === nozzle) as PrintPreset;

// A closed box of the given size with its corner at (x, y, 0).
function box(x: number, y: number, w: number, d: number, h: number, color = '#336699', name = 'Khối'): PrintPart {
  const c = [
    [x, y, 0], [x + w, y, 0], [x + w, y + d, 0], [x, y + d, 0],
    [x, y, h], [x + w, y, h], [x + w, y + d, h], [x, y + d, h],
  ];
  const faces = [[0, 2, 1], [0, 3, 2], [4, 5, 6], [4, 6, 7], [0, 1, 5], [0, 5, 4], [1, 2, 6], [1, 6, 5], [2, 3, 7], [2, 7, 6], [3, 0, 4], [3, 4, 7]];
  return { name, color, triangles: Float32Array.from(faces.flatMap((f) => f.flatMap((i) => c[i]))) };
}

const objects = (...parts: PrintPart[][]): PrintObject[] => parts.map((list, i) => ({ name: `Cụm ${i + 1}`, plate: 0, parts: list }));
const layoutMember = (bed: number) => ({ 'Metadata/Brelvo/layout.json': strToU8(JSON.stringify({ bed, plates: 1, preservePlacement: true })) });
const members = (bytes: Uint8Array) => unzipSync(bytes);
const json = (bytes: Uint8Array, name: string) => JSON.parse(strFromU8(members(bytes)[name]));
const vertexXs = (bytes: Uint8Array) => [...strFromU8(members(bytes)['3D/3dmodel.model']).matchAll(/<vertex x="([-\d.]+)" y="([-\d.]+)"/g)].map((m) => [Number(m[1]), Number(m[2])]);
const transforms = (bytes: Uint8Array) => [...strFromU8(members(bytes)['3D/3dmodel.model']).matchAll(/<item[^>]*transform="([^"]+)"/g)].map((m) => m[1].split(' ').map(Number));

afterEach(() => localStorage.clear());

describe('the preset table', () => {
  test('71 presets of 19 models with unique ids and the telling rows', () => {
    expect(PRINT_PRESETS).toHaveLength(71);
    expect(new Set(PRINT_PRESETS.map((p) => p.id)).size).toBe(71);
    for (const p of PRINT_PRESETS) {
      expect(p.id).toMatch(/^[0-9a-f]{16}$/);
      for (const [profile, type] of [[p.machine, 'machine'], [p.process, 'process'], [p.filament, 'filament']] as const) {
        expect(profile).toMatchObject({ from: 'system', instantiation: 'true', type });
        expect(typeof profile.setting_id).toBe('string');
      }
      expect(p.slicer).toBe(p.vendor === 'Bambu Lab' ? 'Bambu Studio / OrcaSlicer' : 'OrcaSlicer');
      expect(p.process.layer_height).toBe({ '0.2': '0.1', '0.4': '0.2', '0.4+0.6': '0.2', '0.6': '0.3', '0.8': '0.4' }[p.nozzle]);
      expect(p.filament.filament_type).toEqual(['PLA']);
    }
    expect(printerModels()).toHaveLength(19);
    expect(PRINT_PRESETS.filter((p) => p.machine.extruder_variant_list)).toHaveLength(25);
    const a1 = preset('Bambu Lab A1');
    expect([a1.machine.name, a1.process.name, a1.filament.name]).toEqual(['Bambu Lab A1 0.4 nozzle', '0.20mm Standard @BBL A1', 'Bambu PLA Basic @BBL A1']);
    expect(preset('Bambu Lab P1S').machine.bed_exclude_area).toEqual(['0x0', '18x0', '18x28', '0x28']);
    expect(preset('Snapmaker U1').machine.extruder_variant_list).toEqual(Array(4).fill('Direct Drive Standard,Direct Drive High Flow'));
    expect(PRINT_PRESETS.filter((p) => p.model === 'Snapmaker U1').map((p) => p.nozzle)).toEqual(['0.2', '0.4', '0.4+0.6', '0.6', '0.8']);
  });

  // The names are the slicers' own system presets: a project or an
  // imported preset naming any other falls to the slicer's defaults.
  test.each([
    ['Bambu Lab P1S', '0.2', 'Bambu Lab P1S 0.2 nozzle', '0.10mm Standard @BBL X1C 0.2 nozzle', 'Bambu PLA Basic @BBL X1C 0.2 nozzle'],
    ['Bambu Lab P1S', '0.4', 'Bambu Lab P1S 0.4 nozzle', '0.20mm Standard @BBL X1C', 'Bambu PLA Basic @BBL P1S 0.4 nozzle'],
    ['Bambu Lab P1S', '0.6', 'Bambu Lab P1S 0.6 nozzle', '0.30mm Standard @BBL X1C 0.6 nozzle', 'Bambu PLA Basic @BBL P1S 0.6 nozzle'],
    ['Bambu Lab X1 Carbon', '0.8', 'Bambu Lab X1 Carbon 0.8 nozzle', '0.40mm Standard @BBL X1C 0.8 nozzle', 'Bambu PLA Basic @BBL X1C 0.8 nozzle'],
    ['Snapmaker U1', '0.4', 'Snapmaker U1 (0.4 nozzle)', '0.20 Standard @Snapmaker U1 (0.4 nozzle)', 'Snapmaker PLA Basic @U1'],
    ['Snapmaker U1', '0.4+0.6', 'Snapmaker U1 (0.4+0.6 nozzle)', '0.20 Standard @Snapmaker U1 (0.4+0.6 nozzle)', 'Snapmaker PLA Basic @U1'],
    ['Snapmaker U1', '0.8', 'Snapmaker U1 (0.8 nozzle)', '0.40 Standard @Snapmaker U1 (0.8 nozzle)', 'Snapmaker PLA Basic @U1'],
  ])('%s %s names the system presets %s, %s and %s', (model, nozzle, machine, process, filament) => {
    const p = preset(model, nozzle);
    expect([p.machine.name, p.process.name, p.filament.name]).toEqual([machine, process, filament]);
  });

  test('entries that name one system preset agree on it, and its filament lists every printer it serves', () => {
    for (const kind of ['machine', 'process', 'filament'] as const) {
      const byName = new Map<string, string>();
      for (const p of PRINT_PRESETS) {
        const text = JSON.stringify(p[kind]);
        expect(byName.get(p[kind].name) ?? text).toBe(text);
        byName.set(p[kind].name, text);
      }
    }
    const sharing = PRINT_PRESETS.filter((p) => p.filament.name === 'Bambu PLA Basic @BBL X1C 0.2 nozzle').map((p) => p.machine.name);
    expect(sharing).toEqual(['Bambu Lab P1S 0.2 nozzle', 'Bambu Lab X1 Carbon 0.2 nozzle']);
    expect(preset('Bambu Lab P1S', '0.2').filament.compatible_printers).toEqual(sharing);
  });

  test('the project snapshots of the P1S and the U1 name the table\'s presets of their 0.4 nozzles', async () => {
    const { PRINTERS } = await import('../../../geometry/maker/printer_settings.js');
    for (const [key, model, otherFilaments] of [['bambu', 'Bambu Lab P1S', []], ['u1', 'Snapmaker U1', ['Snapmaker PLA SnapSpeed @U1']]] as const) {
      const settings = PRINTERS[key].settings;
      const p = preset(model);
      expect([settings.printer_settings_id, settings.print_settings_id]).toEqual([p.machine.name, p.process.name]);
      for (const filament of settings.filament_settings_id as string[]) expect([p.filament.name, ...otherFilaments]).toContain(filament);
      expect(settings.filament_settings_id).toContain(p.filament.name);
    }
  });

  test.each([
    ['Bambu Lab A1', 256, 256, 256],
    ['Bambu Lab P1S', 256, 256, 250],
    ['Prusa MK4S', 250, 210, 220],
    ['Anycubic Kobra 3 Max', 426, 420, 501],
    ['Snapmaker U1', 270, 270, 270.05],
  ])('%s measures %d × %d × %d mm by its 0.4 preset', (model, width, depth, height) => {
    const entry = printerModels().find((m) => m.model === model);
    expect(entry).toEqual({ model, preset: preset(model).id, width, depth, height });
  });

  test.each([
    ['Bambu Lab P1S', 21],
    ['Bambu Lab X1 Carbon', 21],
    ['Bambu Lab A1', 0],
    ['Snapmaker U1', 0],
  ])('the arrangement on %s starts %d mm right of the corner', (model, shift) => {
    expect(excludedCornerShift(model)).toBe(shift);
  });
});

describe('the stored choice', () => {
  test.each([
    ['nothing stored', 'Bambu Lab A1', 'Bambu Lab A1', null, 256],
    ['a stale id', 'Bambu Lab A1', 'Bambu Lab A1', 'ffffffffffffffff', 256],
    ['the U1 0.6', 'Snapmaker U1', 'Snapmaker U1', preset('Snapmaker U1', '0.6').id, 256],
    ['nothing, a 220 mm studio bed', 'Bambu Lab A1', 'Creality Ender-3 V3 KE', null, 220],
    ['nothing, an unknown bed width', 'Bambu Lab A1', 'Bambu Lab A1', null, 999],
  ])('%s: the dialog starts on %s, the viewer on %s', (_, dialogModel, viewerModel, stored, bed) => {
    if (stored) localStorage.setItem(PRESET_STORAGE_KEY, stored);
    const start = initialPreset();
    expect(start.model).toBe(dialogModel);
    expect(start.nozzle).toBe(stored === preset('Snapmaker U1', '0.6').id ? '0.6' : '0.4');
    expect(printerForBed(bed).model).toBe(viewerModel);
  });

  test.each([
    ['Creality K1', '0.2', '0.4'],
    ['Creality K1', '0.8', '0.8'],
    ['Bambu Lab A1', '0.4+0.6', '0.4'],
    ['Snapmaker U1', '0.4+0.6', '0.4+0.6'],
  ])('switching to %s from a %s nozzle selects %s', (model, from, to) => {
    expect(nozzleFor(model, from)).toBe(to);
  });
});

describe('which files ask for a printer', () => {
  const stl = new Uint8Array(84);
  const zipOf = (...names: string[]) => zipSync(Object.fromEntries(names.map((n) => [n, strToU8('x')])));
  test.each([
    ['a.stl', true, stl],
    ['a.3MF', true, stl],
    ['a.png', false, stl],
    ['a ZIP with a.STL', true, zipOf('a.STL', 'b.txt')],
    ['a ZIP with a.3mf', true, zipOf('a.3mf')],
    ['a ZIP of SVG and text', false, zipOf('a.svg', 'b.txt')],
    ['a broken ZIP', false, strToU8('không phải zip')],
  ])('%s holds printable files: %s', (label, expected, bytes) => {
    const name = label.startsWith('a ') && label.includes('ZIP') ? 'goi.zip' : label;
    expect(hasPrintableFiles(bytes, name)).toBe(expected);
  });

  test('an STL never opens the dialog; a 3MF does, and a cancel cancels the save; an STL-only ZIP is only normalised', async () => {
    const choose = vi.fn(async () => null);
    const prepare = devicePreparation(choose);
    const stlZip = zipOf('ban-in-1.stl', 'ban-in-2.stl');
    // The save road sends only .3mf and .zip names here; an STL name passes by.
    expect(await prepare({ bytes: stlZip, name: 'mau-ban-in.zip', type: 'application/zip' })).toEqual({ bytes: stlZip, name: 'mau-ban-in.zip', type: 'application/zip' });
    expect(choose).not.toHaveBeenCalled();
    const project = write3mfProject(objects([box(0, 0, 10, 10, 5)]), 'mau');
    expect(await prepare({ bytes: project, name: 'mau.3mf', type: 'model/3mf' })).toBeNull();
    expect(choose).toHaveBeenCalledWith('mau.3mf', undefined);
  });

  test('through saveFile on the desktop: the STL is saved as it is, the 3MF as the chosen device project', async () => {
    const bodies: Uint8Array[] = [];
    (window as { __BRELVO_DESKTOP__?: boolean }).__BRELVO_DESKTOP__ = true;
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      bodies.push(init.body as Uint8Array);
      return new Response('"/luu/file"', { headers: { 'Content-Type': 'application/json' } });
    });
    const choose = vi.fn(async () => preset('Prusa MK4S', '0.6').id);
    setPrintPreparation(devicePreparation(choose));
    try {
      const stl = new Uint8Array(84);
      expect(await saveFile(stl, 'mau.stl', 'model/stl')).toBe('/luu/file');
      expect(choose).not.toHaveBeenCalled();
      expect(bodies[0]).toBe(stl);
      expect(await saveFile(write3mfProject(objects([box(0, 0, 10, 10, 5)]), 'mau'), 'mau.3mf')).toBe('/luu/file');
      expect(choose).toHaveBeenCalledTimes(1);
      expect(json(bodies[1], 'Metadata/Brelvo/device.json')).toMatchObject({ model: 'Prusa MK4S', nozzle: '0.6', slicer: 'OrcaSlicer' });
    } finally {
      delete (window as { __BRELVO_DESKTOP__?: boolean }).__BRELVO_DESKTOP__;
      vi.unstubAllGlobals();
      setPrintPreparation(async (file) => file);
    }
  });

  test('the U1 converter\'s project stays a U1 project whatever was stored: the U1 bed, four extruders, and no other printer', async () => {
    localStorage.setItem(PRESET_STORAGE_KEY, preset('Bambu Lab A1').id);
    // A saved project of ours, as the converter is given it.
    const source = normaliseProject(write3mfProject(objects([box(0, 0, 10, 10, 5, '#FF0000'), box(20, 0, 10, 10, 5, '#00FF00')]), 'mau'));
    const converted = convertToU1(source, DEFAULT_U1_OPTIONS).bytes;
    // The dialog's first choice is what a user accepts with "Tải file".
    const accept = vi.fn(async (_name: string, printer?: string) => initialPreset(printer).id);
    const saved = await devicePreparation(accept)({ bytes: converted, name: 'mau-U1.3mf', type: 'model/3mf', printer: U1_PRINTER });
    expect(accept).toHaveBeenCalledWith('mau-U1.3mf', U1_PRINTER);
    const settings = json(saved!.bytes, 'Metadata/project_settings.config');
    expect(settings).toMatchObject({ printer_model: 'Snapmaker U1', printable_area: ['0.5x1', '270.5x1', '270.5x271', '0.5x271'] });
    expect(settings.nozzle_diameter).toEqual(['0.4', '0.4', '0.4', '0.4']);
    expect(settings.filament_colour).toHaveLength(4);
    const wrong = devicePreparation(async () => preset('Bambu Lab A1').id);
    await expect(wrong({ bytes: converted, name: 'mau-U1.3mf', type: 'model/3mf', printer: U1_PRINTER })).rejects.toThrow(NO_PRESET_TEXT);
    localStorage.clear();
  });

  test('a chosen printer replaces the bytes and the type', async () => {
    const prepare = devicePreparation(async () => preset('Bambu Lab A1 mini').id);
    const saved = await prepare({ bytes: write3mfProject(objects([box(0, 0, 10, 10, 5)]), 'mau'), name: 'mau.3mf', type: 'application/octet-stream' });
    expect(saved?.type).toBe('model/3mf');
    expect(json(saved!.bytes, 'Metadata/Brelvo/device.json')).toMatchObject({ model: 'Bambu Lab A1 mini', nozzle: '0.4' });
  });
});

describe('device projects', () => {
  test('the project settings carry the printer, process and the preset filament for an all-PLA project', () => {
    const a1 = preset('Bambu Lab A1');
    const project = write3mfProject(objects([box(0, 0, 10, 10, 5, '#FF0000', 'Đỏ'), box(20, 0, 10, 10, 5, '#00FF00', 'Xanh')]), 'hai-mau');
    const out = prepareDeviceExport(project, 'hai-mau.3mf', a1.id);
    const settings = json(out.bytes, 'Metadata/project_settings.config');
    expect(settings).toMatchObject({
      name: 'project_settings',
      from: 'project',
      printer_model: 'Bambu Lab A1',
      printer_settings_id: 'Bambu Lab A1 0.4 nozzle',
      print_settings_id: '0.20mm Standard @BBL A1',
      nozzle_diameter: ['0.4'],
      layer_height: '0.2',
      filament_colour: ['#FF0000', '#00FF00'],
      filament_self_index: ['1', '2'],
      filament_settings_id: ['Bambu PLA Basic @BBL A1', 'Bambu PLA Basic @BBL A1'],
      nozzle_temperature: ['220', '220'],
      filament_extruder_variant: ['Direct Drive Standard', 'Direct Drive Standard'],
      filament_diameter: ['1.75', '1.75'],
      filament_map: ['1', '1'],
      flush_volumes_matrix: ['0', '140', '140', '0'],
      flush_volumes_vector: ['140', '140', '140', '140'],
      inherits_group: ['0.20mm Standard @BBL A1', 'Bambu PLA Basic @BBL A1', 'Bambu PLA Basic @BBL A1', 'Bambu Lab A1 0.4 nozzle'],
      different_settings_to_system: ['', '', '', ''],
    });
    for (const slicer of SLICERS) expect(loadedObjects(loadAsProject(out.bytes, slicer))).toEqual([['Cụm 1', [['Đỏ', 1, 12], ['Xanh', 2, 12]]]]);
    for (const key of ['setting_id', 'type', 'instantiation', 'compatible_printers']) expect(settings).not.toHaveProperty(key);
    const files = members(out.bytes);
    expect(Object.keys(files)).toEqual(expect.arrayContaining(['Metadata/Brelvo/printer.json', 'Metadata/Brelvo/process.json', 'Metadata/Brelvo/filament.json', 'Metadata/Brelvo/device.json']));
    expect(json(out.bytes, 'Metadata/Brelvo/printer.json')).toMatchObject({ name: 'Brelvo - Bambu Lab A1 0.4 nozzle', from: 'User', default_print_profile: 'Brelvo - 0.20mm Standard @BBL A1' });
    expect(strFromU8(files['[Content_Types].xml'])).toContain('Extension="json"');
    // One plate without a saved arrangement: centred on the 256 mm bed (the model spans x 0..30, y 0..10).
    expect(transforms(out.bytes)).toEqual([[1, 0, 0, 0, 1, 0, 0, 0, 1, 113, 123, 0]]);
  });

  // A project that names no slicer as its own (older robot timetables,
  // tools that write no Application): its printer settings are read only
  // once it is a Bambu Studio project, and it keeps its parts.
  test('a project no slicer names as its own becomes a Bambu Studio project with every part', () => {
    const parts = [
      { name: 'Nền', extruder: 2, triangles: boxTriangles([0, 0, 0], [30, 20, 2]) },
      { name: 'Chữ', extruder: 3, triangles: boxTriangles([4, 4, 2], [26, 16, 3]) },
    ];
    const source = zipSync(bambuStyleProject([{ name: 'Thẻ', parts }], { colours: ['#FFFFFF', '#000000', '#FF0000'], application: 'Công cụ khác 1.0' }));
    for (const chosen of [preset('Bambu Lab P1S'), preset('Snapmaker U1')]) {
      const out = prepareDeviceExport(source, 'the.3mf', chosen.id);
      for (const slicer of SLICERS) expect(loadedObjects(loadAsProject(out.bytes, slicer))).toEqual([['Thẻ', [['Nền', 2, 12], ['Chữ', 3, 12]]]]);
      expect(strFromU8(members(out.bytes)['3D/3dmodel.model'])).not.toContain('Công cụ khác');
    }
  });

  test('a project with one PETG filament keeps that filament\'s settings id and gets no preset filament defaults', () => {
    const normalisedFirst = prepareDeviceExport(write3mfProject(objects([box(0, 0, 10, 10, 5, '#FF0000'), box(20, 0, 10, 10, 5, '#00FF00')]), 'x'), 'x.3mf', preset('Bambu Lab A1').id);
    const files = members(normalisedFirst.bytes);
    const existing = JSON.parse(strFromU8(files['Metadata/project_settings.config']));
    files['Metadata/project_settings.config'] = strToU8(
      JSON.stringify({ filament_colour: existing.filament_colour, filament_type: ['PLA', 'PETG'], filament_settings_id: ['', 'Generic PETG @BBL A1'] }),
    );
    // A slicer's own project: the normalisation leaves it, the device step rewrites it.
    const out = prepareDeviceExport(zipSync(files), 'x.3mf', preset('Creality K1').id);
    const settings = json(out.bytes, 'Metadata/project_settings.config');
    expect(settings.filament_settings_id).toEqual(['Generic PLA @Creality K1', 'Generic PETG @BBL A1']);
    expect(settings.filament_type).toEqual(['PLA', 'PETG']);
    expect(settings).not.toHaveProperty('nozzle_temperature');
    expect(settings.printer_settings_id).toBe('Creality K1 0.4 nozzle');
  });

  // The programs' projects mark their tuned process keys as changed from
  // the process preset, and the U1 converter the layer height and supports
  // it sets: the chosen printer's process takes those values, not its own.
  test('a tuned process stays tuned on the chosen printer\'s process', async () => {
    // @ts-expect-error the programs' writer is plain JavaScript
    const { writeTimetable3MF } = await import('../../../geometry/timetable/threemf.js');
    const program = writeTimetable3MF([{ name: 'Nền', hex: '#ff0000', slot: 1, position: boxTriangles([0, 0, 0], [30, 20, 2]) }], { name: 'bang', machine: 'bambu' });
    const tuned = json(program, 'Metadata/project_settings.config');
    const keys = String(tuned.different_settings_to_system[0]).split(';');
    expect(keys).toHaveLength(37);
    const onA1 = json(prepareDeviceExport(program, 'bang.3mf', preset('Bambu Lab A1').id).bytes, 'Metadata/project_settings.config');
    expect([onA1.print_settings_id, onA1.different_settings_to_system[0]]).toEqual(['0.20mm Standard @BBL A1', tuned.different_settings_to_system[0]]);
    for (const key of keys) expect([key, onA1[key]]).toEqual([key, tuned[key]]);

    const converted = convertToU1(normaliseProject(program), { ...DEFAULT_U1_OPTIONS, layerHeight: 0.12, support: 'tree' }).bytes;
    const onU1 = json(prepareDeviceExport(converted, 'bang-U1.3mf', preset('Snapmaker U1').id).bytes, 'Metadata/project_settings.config');
    expect([onU1.layer_height, onU1.enable_support, onU1.support_type]).toEqual(['0.12', '1', 'tree(auto)']);
  });

  // A project saved with two variant rows per filament (the programs'
  // earlier projects): the slicers refuse a file whose rows outnumber its
  // filament indices, so each filament keeps its first row.
  test('a project with two variant rows per filament gets one row per filament, its first', () => {
    const written = members(write3mfProject(objects([box(0, 0, 10, 10, 5, '#FF0000', 'Đỏ'), box(20, 0, 10, 10, 5, '#00FF00', 'Xanh')]), 'hai-hang'));
    const rows = { filament_self_index: ['1', '1', '2', '2'], filament_extruder_variant: ['Direct Drive High Flow', 'Direct Drive Standard', 'Direct Drive Standard', 'Direct Drive High Flow'] };
    const normalised = members(normaliseProject(zipSync(written)));
    const existing = JSON.parse(strFromU8(normalised['Metadata/project_settings.config']));
    normalised['Metadata/project_settings.config'] = strToU8(JSON.stringify({ ...existing, ...rows, nozzle_temperature: ['230', '231', '240', '241'] }));
    const out = prepareDeviceExport(zipSync(normalised), 'hai-hang.3mf', preset('Snapmaker U1').id);
    const settings = json(out.bytes, 'Metadata/project_settings.config');
    expect(settings).toMatchObject({
      filament_self_index: ['1', '2'],
      filament_extruder_variant: ['Direct Drive High Flow', 'Direct Drive Standard'],
      nozzle_temperature: ['230', '240'],
    });
    for (const slicer of SLICERS) expect(loadedObjects(loadAsProject(out.bytes, slicer))).toEqual([['Cụm 1', [['Đỏ', 1, 12], ['Xanh', 2, 12]]]]);
  });

  test('the U1 gives every filament its first extruder variant and keeps known ones', () => {
    const u1 = preset('Snapmaker U1', '0.4+0.6');
    const out = prepareDeviceExport(write3mfProject(objects([box(0, 0, 10, 10, 5, '#FF0000'), box(20, 0, 10, 10, 5, '#0000FF')]), 'u1'), 'u1.3mf', u1.id);
    const settings = json(out.bytes, 'Metadata/project_settings.config');
    expect(settings.filament_extruder_variant).toEqual(['Direct Drive Standard', 'Direct Drive Standard']);
    expect(settings.nozzle_diameter).toEqual(['0.4', '0.4', '0.6', '0.6']);
    // Centred on the U1's offset area (0.5, 1)..(270.5, 271).
    expect(transforms(out.bytes)[0].slice(9)).toEqual([120.5, 131, 0]);
  });

  test('a saved arrangement is checked, not moved: one that fits stays, one that no longer fits is refused', () => {
    const arranged = write3mfProject(objects([box(5, 5, 60, 60, 10)], [box(180, 5, 60, 60, 10)]), 'ban-in-1', layoutMember(256));
    const onA1 = prepareDeviceExport(arranged, 'ban-in-1.3mf', preset('Bambu Lab A1').id);
    expect(vertexXs(onA1.bytes)).toEqual(vertexXs(arranged));
    expect(transforms(onA1.bytes)).toEqual([]);
    expect(() => prepareDeviceExport(arranged, 'ban-in-1.3mf', preset('Bambu Lab A1 mini').id)).toThrow(
      'Bố trí bàn in vượt vùng in của máy đã chọn. Chọn đúng máy hoặc xếp lại bàn trước khi xuất.',
    );
  });

  test('a plate that reaches into the P1S corner moves to the largest free side', () => {
    const arranged = write3mfProject(objects([box(0, 0, 40, 40, 10)]), 'goc', layoutMember(256));
    const out = prepareDeviceExport(arranged, 'goc.3mf', preset('Bambu Lab P1S').id);
    // Free side right of the grown corner: x 21..256, whole depth; centred there.
    expect(transforms(out.bytes)[0].slice(9)).toEqual([118.5, 108, 0]);
  });

  test.each([
    ['an SCAD name', 'mau.scad', 'id', 'Định dạng xuất SCAD đã được bỏ.'],
    ['an unknown preset', 'mau.3mf', 'ffffffffffffffff', 'Máy in hoặc đầu in chưa có preset phù hợp.'],
    ['a package without a model', 'mau.3mf', null, 'File 3MF không chứa mô hình để in.'],
    ['bytes that are no package', 'hong.3mf', null, 'File 3MF có cấu trúc không hợp lệ.'],
  ])('%s is refused', (_, name, id, message) => {
    const bytes = name === 'hong.3mf' ? strToU8('rác') : zipSync({ '[Content_Types].xml': strToU8('<Types/>') });
    expect(() => prepareDeviceExport(bytes, name, id ?? preset('Bambu Lab A1').id)).toThrow(message);
  });
});

describe('device ZIP packages', () => {
  test('two 3MF become device projects, the STL stays, the SCAD is dropped and four members are added', () => {
    const k1 = preset('Creality K1', '0.6');
    const stl = new Uint8Array(84);
    const one = write3mfProject(objects([box(0, 0, 10, 10, 5)]), 'mot');
    const two = write3mfProject(objects([box(0, 0, 20, 10, 5, '#FFCC00')]), 'hai');
    const zip = zipSync({ 'mot.3mf': one, 'thu-muc/hai.3MF': two, 'mau.stl': stl, 'nguon.scad': strToU8('cube(1);') });
    const out = prepareDeviceExport(zip, 'goi.zip', k1.id);
    expect(out.type).toBe('application/zip');
    expect(out.name).toBe('goi.zip');
    const files = members(out.bytes);
    expect(Object.keys(files).sort()).toEqual(['HUONG-DAN.txt', 'filament.json', 'mau.stl', 'mot.3mf', 'printer.json', 'process.json', 'thu-muc/hai.3MF'].sort());
    expect(files['mau.stl']).toEqual(stl);
    for (const member of ['mot.3mf', 'thu-muc/hai.3MF']) {
      expect(json(files[member], 'Metadata/project_settings.config').printer_settings_id).toBe('Creality K1 0.6 nozzle');
    }
    expect(JSON.parse(strFromU8(files['printer.json']))).toEqual(deviceProfiles(k1).machine);
    expect(strFromU8(files['printer.json'])).toContain('\n  "name": "Brelvo - Creality K1 0.6 nozzle"');
    const guide = strFromU8(files['HUONG-DAN.txt']).split('\n');
    expect(guide[0]).toBe('Brelvo — Creality K1, đầu in 0.6 mm');
    expect(guide[1]).toBe('Phần mềm: OrcaSlicer');
    expect(guide[5]).toBe('Preset gốc: ' + k1.source);
  });

  test('device profiles are user profiles named after the machine, on the system presets they stand for, without setting ids', () => {
    const profiles = deviceProfiles(preset('Prusa MINI'));
    expect(profiles.filament).toMatchObject({ name: 'Brelvo - PLA @ Prusa MINI 0.4 nozzle', type: 'filament', from: 'User', compatible_printers: ['Brelvo - Prusa MINI 0.4 nozzle'] });
    expect(profiles.machine.default_filament_profile).toEqual(['Brelvo - PLA @ Prusa MINI 0.4 nozzle']);
    expect(profiles.process.compatible_printers).toEqual(['Brelvo - Prusa MINI 0.4 nozzle']);
    for (const profile of Object.values(profiles)) expect(profile).not.toHaveProperty('setting_id');
    const p1s = deviceProfiles(preset('Bambu Lab P1S'));
    expect(p1s.machine).toMatchObject({ name: 'Brelvo - Bambu Lab P1S 0.4 nozzle', inherits: 'Bambu Lab P1S 0.4 nozzle', printer_settings_id: 'Brelvo - Bambu Lab P1S 0.4 nozzle', version: '02.08.02.61' });
    expect(p1s.process).toMatchObject({ name: 'Brelvo - 0.20mm Standard @BBL X1C', inherits: '0.20mm Standard @BBL X1C', print_settings_id: 'Brelvo - 0.20mm Standard @BBL X1C' });
    expect(p1s.filament).toMatchObject({ inherits: 'Bambu PLA Basic @BBL P1S 0.4 nozzle', filament_settings_id: ['Brelvo - PLA @ Bambu Lab P1S 0.4 nozzle'] });
  });
});

// The three profiles a package carries, read as the slicers' Import Configs
// reads them against the system presets the table stands for.
describe('the device profiles imported into the slicer', () => {
  const system = tablePresets();
  const settingsOf = (profile: Record<string, unknown>) => Object.keys(profile).filter((key) => !['name', 'type', 'from', 'instantiation', 'setting_id', 'inherits'].includes(key));
  const project = write3mfProject(objects([box(0, 0, 10, 10, 5)]), 'mot');

  test.each(PRINT_PRESETS.map((p) => [p.model, p.nozzle, p] as const))('%s %s: from the ZIP and from the 3MF, each on its system preset with every key of it', (_model, _nozzle, p) => {
    const zip = members(prepareDeviceExport(zipSync({ 'mot.3mf': project }), 'goi.zip', p.id).bytes);
    const inProject = members(zip['mot.3mf']);
    const roads = {
      zip: { 'printer.json': zip['printer.json'], 'process.json': zip['process.json'], 'filament.json': zip['filament.json'] },
      '3mf': Object.fromEntries(['printer', 'process', 'filament'].map((kind) => [`${kind}.json`, inProject[`Metadata/Brelvo/${kind}.json`]])),
    };
    const parents = [p.machine, p.process, p.filament];
    const names = ['Brelvo - ' + p.machine.name, 'Brelvo - ' + p.process.name, 'Brelvo - PLA @ ' + p.machine.name];
    for (const files of Object.values(roads)) {
      const { presets, faults } = importPresets(files, system);
      expect(faults).toEqual([]);
      expect(presets.map((imported) => [imported.kind, imported.name, imported.parent])).toEqual(parents.map((parent, i) => [parent.type, names[i], parent.name]));
      presets.forEach((imported, i) => {
        expect(Object.keys(imported.values!)).toEqual(expect.arrayContaining(settingsOf(parents[i])));
        expect(imported.defaulted).toEqual([]);
      });
      expect(presets.slice(1).map((imported) => imported.shownWith)).toEqual([[names[0]], [names[0]]]);
    }
  });
});

describe('the automatic arrangement on a printer with an excluded corner', () => {
  test('objects are fitted to the narrower bed and moved right of the corner', () => {
    const parts = [box(0, 0, 40, 40, 5), box(100, 0, 40, 40, 5)];
    const plain = bedArrangement(parts, undefined, 256, 256, null);
    const shifted = bedArrangement(parts, undefined, 256, 256, null, 21);
    expect(plain.layout?.placements.map((p) => p.x)).toEqual([5, 48]);
    expect(shifted.layout?.placements.map((p) => p.x)).toEqual([26, 69]);
    expect(shifted.layout?.bed).toBe(256);
    const xs = shifted.layout!.objects.flatMap((o) => [...o.parts[0].triangles].filter((_, i) => i % 3 === 0));
    expect(Math.min(...xs)).toBe(26);
  });
});

// The maker 3MF whose mesh the desktop keeps reaches the page with each
// object's mesh cut to the corners of its box. The desktop puts the mesh
// lines back only if the page left the model before its build as it was:
// the device project of the stand-in must keep that text and give the
// build the whole model's device project gives.
describe('a kept maker 3MF', () => {
  test('is placed as the whole model and keeps its text before the build', async () => {
    // @ts-expect-error the program writer is plain JavaScript
    const { make3MF } = await import('../../../geometry/maker/threemf.js');
    const parts = [box(-30, -12, 60, 24, 2, '#336699', 'Nền'), box(-20, -5, 12, 10, 3.4, '#ffcc00', 'Chữ')];
    const whole: Uint8Array = make3MF(parts, { name: 'maker', level: 0, exactCorners: true, finish: true });
    const files = unzipSync(whole);
    const model = strFromU8(files['3D/3dmodel.model']);
    const standIn = model.replace(/<vertices>([\s\S]*?)<\/vertices>\s*<triangles>[\s\S]*?<\/triangles>/g, (_all, vertices: string) => {
      const points = [...vertices.matchAll(/x="([^"]+)" y="([^"]+)" z="([^"]+)"/g)].map((m) => [Number(m[1]), Number(m[2]), Number(m[3])]);
      const lo = [0, 1, 2].map((k) => Math.min(...points.map((p) => p[k])));
      const hi = [0, 1, 2].map((k) => Math.max(...points.map((p) => p[k])));
      const corners = Array.from({ length: 8 }, (_, c) => `<vertex x="${(c & 1 ? hi : lo)[0]}" y="${(c & 2 ? hi : lo)[1]}" z="${(c & 4 ? hi : lo)[2]}"/>`);
      return `<vertices>${corners.join('')}</vertices><triangles><triangle v1="0" v2="2" v3="3"/></triangles>`;
    });
    expect(standIn.length).toBeLessThan(model.length);
    const head = standIn.slice(0, standIn.lastIndexOf('<build'));
    const kept = zipSync({ ...files, '3D/3dmodel.model': strToU8(standIn) }, { level: 0 });
    const prepare = devicePreparation(async () => preset('Bambu Lab A1').id);
    const fromWhole = members((await prepare({ bytes: whole, name: 'moc.3mf', type: 'model/3mf' }))!.bytes);
    const fromKept = members((await prepare({ bytes: kept, name: 'moc.3mf', type: 'model/3mf' }))!.bytes);
    const keptModel = strFromU8(fromKept['3D/3dmodel.model']);
    const wholeModel = strFromU8(fromWhole['3D/3dmodel.model']);
    expect(keptModel.startsWith(head)).toBe(true);
    expect(keptModel.slice(head.length)).toBe(wholeModel.slice(wholeModel.lastIndexOf('<build')));
    expect(keptModel.slice(head.length)).toMatch(/transform="1 0 0 0 1 0 0 0 1 128 128 0"/);
    expect(Object.keys(fromKept).sort()).toEqual(Object.keys(fromWhole).sort());
    for (const name of Object.keys(fromWhole)) if (name !== '3D/3dmodel.model') expect(strFromU8(fromKept[name])).toBe(strFromU8(fromWhole[name]));
  });
});
