#!/usr/bin/env node
// Writes web/src/print/printPresets.json: the built-in printer presets of the
// page, one per printer model and nozzle. Each preset carries a machine, a
// process and a filament profile in the slicer's own JSON form with the keys
// the page reads (bed, height, excluded corner, extruder variants, layer
// height, filament type) and a few plain defaults, under the names of the
// slicer's own system presets it stands for; everything else is left to
// those presets (docs/print-presets.md).
// Run: node tools/print_presets/generate.mjs
import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const output = resolve(here, '../../web/src/print/printPresets.json');

const NOZZLES = ['0.2', '0.4', '0.6', '0.8'];
const LARGE = ['0.4', '0.6', '0.8'];
const BAMBU_SLICER = 'Bambu Studio / OrcaSlicer';
const ORCA = 'OrcaSlicer';
const PROFILE_SOURCE = {
  'Bambu Lab': 'Hồ sơ hệ thống BBL của Bambu Studio (resources/profiles/BBL)',
  Creality: 'Hồ sơ hệ thống Creality của OrcaSlicer (resources/profiles/Creality)',
  Prusa: 'Hồ sơ hệ thống Prusa của OrcaSlicer (resources/profiles/Prusa)',
  Elegoo: 'Hồ sơ hệ thống Elegoo của OrcaSlicer (resources/profiles/Elegoo)',
  Anycubic: 'Hồ sơ hệ thống Anycubic của OrcaSlicer (resources/profiles/Anycubic)',
  Snapmaker: 'Hồ sơ hệ thống Snapmaker của OrcaSlicer (resources/profiles/Snapmaker)',
};

// vendor, model, nozzles, printable area corners (from, to), height, tag of
// the process and filament names, excluded corner, extruder variants, G-code
// flavour, and `names` where the vendor names that printer's presets its own
// way (below).
const CORNER = ['0x0', '18x0', '18x28', '0x28'];
const nozzleSuffix = (nozzle) => (nozzle === '0.4' ? '' : ` ${nozzle} nozzle`);
// The P1S prints with the X1 Carbon's processes, and with its PLA for the
// 0.2 and 0.8 nozzles; its own PLA presets name every nozzle.
const P1S_NAMES = {
  process: (layer, nozzle) => `${layer}mm Standard @BBL X1C${nozzleSuffix(nozzle)}`,
  filament: (nozzle) => (['0.4', '0.6'].includes(nozzle) ? `Bambu PLA Basic @BBL P1S ${nozzle} nozzle` : `Bambu PLA Basic @BBL X1C${nozzleSuffix(nozzle)}`),
};
// Snapmaker puts the nozzle in brackets, writes layer heights without "mm"
// and has one PLA for every U1 head.
const U1_NAMES = {
  machine: (nozzle) => `Snapmaker U1 (${nozzle} nozzle)`,
  process: (layer, nozzle) => `${layer} Standard @Snapmaker U1 (${nozzle} nozzle)`,
  filament: () => 'Snapmaker PLA Basic @U1',
  filamentVendor: 'Snapmaker',
};
const BAMBU_VARIANTS = ['Direct Drive Standard'];
const U1_VARIANTS = Array.from({ length: 4 }, () => 'Direct Drive Standard,Direct Drive High Flow');
const PRINTERS = [
  { vendor: 'Bambu Lab', model: 'Bambu Lab A1', nozzles: NOZZLES, area: [0, 0, 256, 256], height: '256', tag: 'BBL A1', variants: BAMBU_VARIANTS },
  { vendor: 'Bambu Lab', model: 'Bambu Lab A1 mini', nozzles: NOZZLES, area: [0, 0, 180, 180], height: '180', tag: 'BBL A1M', variants: BAMBU_VARIANTS },
  { vendor: 'Bambu Lab', model: 'Bambu Lab P1S', nozzles: NOZZLES, area: [0, 0, 256, 256], height: '250', tag: 'BBL P1S', exclude: CORNER, variants: BAMBU_VARIANTS, names: P1S_NAMES },
  { vendor: 'Bambu Lab', model: 'Bambu Lab P2S', nozzles: NOZZLES, area: [0, 0, 256, 256], height: '256', tag: 'BBL P2S', variants: BAMBU_VARIANTS },
  { vendor: 'Bambu Lab', model: 'Bambu Lab X1 Carbon', nozzles: NOZZLES, area: [0, 0, 256, 256], height: '250', tag: 'BBL X1C', exclude: CORNER, variants: BAMBU_VARIANTS },
  { vendor: 'Creality', model: 'Creality Ender-3 V3 KE', nozzles: NOZZLES, area: [0, 0, 220, 220], height: '245', tag: 'Creality Ender-3 V3 KE', flavor: 'klipper' },
  { vendor: 'Creality', model: 'Creality Ender-3 V3 SE', nozzles: NOZZLES, area: [0, 0, 220, 220], height: '250', tag: 'Creality Ender-3 V3 SE', flavor: 'marlin2' },
  { vendor: 'Creality', model: 'Creality K1', nozzles: LARGE, area: [0, 0, 220, 220], height: '250', tag: 'Creality K1', flavor: 'klipper' },
  { vendor: 'Creality', model: 'Creality K1 Max', nozzles: LARGE, area: [0, 0, 300, 300], height: '300', tag: 'Creality K1 Max', flavor: 'klipper' },
  { vendor: 'Creality', model: 'Creality K1C', nozzles: LARGE, area: [0, 0, 220, 220], height: '250', tag: 'Creality K1C', flavor: 'klipper' },
  { vendor: 'Prusa', model: 'Prusa MINI', nozzles: LARGE, area: [0, 0, 180, 180], height: '180', tag: 'MINI', flavor: 'marlin2' },
  { vendor: 'Prusa', model: 'Prusa MK4S', nozzles: LARGE, area: [0, 0, 250, 210], height: '220', tag: 'MK4S', flavor: 'marlin2' },
  { vendor: 'Elegoo', model: 'Elegoo Neptune 4 Max', nozzles: NOZZLES, area: [0, 0, 426, 426], height: '480', tag: 'Elegoo Neptune 4 Max', flavor: 'klipper' },
  { vendor: 'Elegoo', model: 'Elegoo Neptune 4 Plus', nozzles: NOZZLES, area: [0, 0, 325, 325], height: '385', tag: 'Elegoo Neptune 4 Plus', flavor: 'klipper' },
  { vendor: 'Elegoo', model: 'Elegoo Neptune 4 Pro', nozzles: NOZZLES, area: [0, 0, 230, 230], height: '265', tag: 'Elegoo Neptune 4 Pro', flavor: 'klipper' },
  { vendor: 'Anycubic', model: 'Anycubic Kobra 3', nozzles: NOZZLES, area: [0, 0, 255, 255], height: '260', tag: 'Anycubic Kobra 3', flavor: 'klipper' },
  { vendor: 'Anycubic', model: 'Anycubic Kobra 3 Max', nozzles: LARGE, area: [0, 0, 426, 420], height: '501', tag: 'Anycubic Kobra 3 Max', flavor: 'klipper' },
  { vendor: 'Anycubic', model: 'Anycubic Kobra 3 V2', nozzles: NOZZLES, area: [0, 0, 255, 255], height: '260', tag: 'Anycubic Kobra 3 V2', flavor: 'klipper' },
  { vendor: 'Snapmaker', model: 'Snapmaker U1', nozzles: ['0.2', '0.4', '0.4+0.6', '0.6', '0.8'], area: [0.5, 1, 270.5, 271], height: '270.05', tag: 'Snapmaker U1', variants: U1_VARIANTS, flavor: 'klipper', heads: 4, names: U1_NAMES },
];

const round = (value) => String(Math.round(value * 100) / 100);

// The nozzle of each tool head: a mixed set puts the smaller nozzle on the
// first half of the heads.
function nozzleDiameters(nozzle, heads) {
  const sizes = nozzle.split('+');
  return Array.from({ length: heads }, (_, i) => sizes[Math.min(sizes.length - 1, Math.floor((i * sizes.length) / heads))]);
}

function areaCorners([x0, y0, x1, y1]) {
  return [`${x0}x${y0}`, `${x1}x${y0}`, `${x1}x${y1}`, `${x0}x${y1}`];
}

// The names the slicer's own system presets of that printer and nozzle
// carry: "<model> <nozzle> nozzle", "<layer>mm Standard @<tag>" and the
// vendor's PLA (Bambu Lab) or the generic one, the tags followed by the
// nozzle for all but 0.4; `printer.names` holds a vendor's own ways.
function presetNames(printer, nozzle, layer) {
  const own = printer.names ?? {};
  const bambu = printer.vendor === 'Bambu Lab';
  const layerText = Number(layer).toFixed(2);
  return {
    machine: own.machine?.(nozzle) ?? `${printer.model} ${nozzle} nozzle`,
    process: own.process?.(layerText, nozzle) ?? `${layerText}mm Standard @${printer.tag}${nozzleSuffix(nozzle)}`,
    filament: own.filament?.(nozzle) ?? `${bambu ? 'Bambu PLA Basic' : 'Generic PLA'} @${printer.tag}${nozzleSuffix(nozzle)}`,
    filamentVendor: own.filamentVendor ?? (bambu ? 'Bambu Lab' : 'Generic'),
  };
}

// A profile's setting id follows its name: entries that name the same
// system preset carry the same one.
const settingId = (kind, name) => `BRV${kind}${createHash('sha256').update(`${kind}/${name}`).digest('hex').slice(0, 6).toUpperCase()}`;

function presetFor(printer, nozzle) {
  const bambu = printer.vendor === 'Bambu Lab';
  const heads = printer.heads ?? 1;
  const diameters = nozzleDiameters(nozzle, heads);
  const smallest = Math.min(...diameters.map(Number));
  const layer = round(smallest / 2);
  const names = presetNames(printer, nozzle, layer);
  const machineName = names.machine;
  const machine = {
    name: machineName,
    from: 'system',
    instantiation: 'true',
    setting_id: settingId('M', machineName),
    type: 'machine',
    printer_technology: 'FFF',
    printer_model: printer.model,
    printer_variant: nozzle,
    nozzle_diameter: diameters,
    printable_area: areaCorners(printer.area),
    printable_height: printer.height,
    bed_exclude_area: printer.exclude ?? [],
    gcode_flavor: bambu ? 'marlin' : printer.flavor,
    max_layer_height: diameters.map((d) => round(Number(d) * 0.75)),
    min_layer_height: diameters.map((d) => round(Math.max(0.04, Number(d) * 0.2))),
    extruders_count: String(heads),
  };
  if (printer.variants) machine.extruder_variant_list = printer.variants;
  const process = {
    name: names.process,
    from: 'system',
    instantiation: 'true',
    setting_id: settingId('P', names.process),
    type: 'process',
    layer_height: layer,
    initial_layer_print_height: round(Math.min(smallest * 0.75, Math.max(0.2, Number(layer)))),
    wall_loops: '2',
    top_shell_layers: String(Math.max(3, Math.round(0.8 / Number(layer)))),
    bottom_shell_layers: '3',
    sparse_infill_density: '15%',
  };
  const filament = {
    name: names.filament,
    from: 'system',
    instantiation: 'true',
    setting_id: settingId('F', names.filament),
    type: 'filament',
    filament_type: ['PLA'],
    filament_vendor: [names.filamentVendor],
    filament_diameter: ['1.75'],
    nozzle_temperature: ['220'],
    nozzle_temperature_initial_layer: ['220'],
    hot_plate_temp: ['60'],
    hot_plate_temp_initial_layer: ['60'],
    compatible_printers: [machineName],
  };
  return {
    id: createHash('sha256').update(`${printer.vendor}/${printer.model}/${nozzle}`).digest('hex').slice(0, 16),
    vendor: printer.vendor,
    model: printer.model,
    nozzle,
    slicer: bambu ? BAMBU_SLICER : ORCA,
    machine,
    process,
    filament,
    source: `${PROFILE_SOURCE[printer.vendor]}: ${machineName}`,
  };
}

// A filament preset several printers share lists them all, as the
// vendor's does.
function shareFilaments(presets) {
  const printers = new Map();
  for (const { filament, machine } of presets) printers.set(filament.name, [...(printers.get(filament.name) ?? []), machine.name]);
  for (const { filament } of presets) filament.compatible_printers = printers.get(filament.name);
}

// Entries that name one system preset must agree on it.
function checkSharedNames(presets) {
  for (const kind of ['machine', 'process', 'filament']) {
    const seen = new Map();
    for (const preset of presets) {
      const text = JSON.stringify(preset[kind]);
      const earlier = seen.get(preset[kind].name);
      if (earlier !== undefined && earlier !== text) throw new Error(`two ${kind} profiles named ${preset[kind].name} differ`);
      seen.set(preset[kind].name, text);
    }
  }
}

const presets = PRINTERS.flatMap((printer) => printer.nozzles.map((nozzle) => presetFor(printer, nozzle)));
if (presets.length !== 71) throw new Error(`expected 71 presets, made ${presets.length}`);
if (new Set(presets.map((p) => p.id)).size !== presets.length) throw new Error('preset ids collide');
shareFilaments(presets);
checkSharedNames(presets);
writeFileSync(output, JSON.stringify(presets, null, 2) + '\n');
console.log(`${presets.length} presets written to ${output}`);
