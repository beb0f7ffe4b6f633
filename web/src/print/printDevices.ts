// Print devices and their presets: the printer models of the built-in
// preset table (presetTable.ts) that the 3-D view offers, the stored
// choice, and turning a 3MF (or a ZIP holding 3MF files) into a slicer-ready
// package for the chosen printer and nozzle before it is saved. The choice
// itself is made in the print-device dialog, a piece of the page loaded on
// first use. Failures are thrown as the Vietnamese sentence the page shows.
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import type { FileToSave, PrintPreparation } from '../native/printPreparation';
import { defaultPreset, PRINT_PRESETS, settingsForMachine, type PrintPreset, type Profile } from './presetTable';
import { areaExtents, asSlicerProject, BROKEN_3MF_TEXT, BROKEN_ZIP_TEXT, buildExtents, centreOnBed, editedMemberBytes, keepClearOfExcludedArea, memberBytes, memberText, MODEL_SETTINGS, normaliseFile, normaliseMembers, PROJECT_SETTINGS, ROOT_MODEL, unpackPackage } from './threeMfProject';
import { zipPackage } from './zipPackage';

type Files = Record<string, Uint8Array>;
export { PRINT_PRESETS, type PrintPreset, type Profile };

export interface PrinterModel {
  model: string;
  preset: string;
  width: number;
  depth: number;
  height: number;
}

export interface DeviceProfiles {
  machine: Profile;
  process: Profile;
  filament: Profile;
}

export const PRESET_STORAGE_KEY = 'brelvo-print-preset';
export const SCAD_REMOVED_TEXT = 'Định dạng xuất SCAD đã được bỏ.';
export const NO_PRESET_TEXT = 'Máy in hoặc đầu in chưa có preset phù hợp.';
export const NO_MODEL_TEXT = 'File 3MF không chứa mô hình để in.';
export const LAYOUT_OUTSIDE_TEXT = 'Bố trí bàn in vượt vùng in của máy đã chọn. Chọn đúng máy hoặc xếp lại bàn trước khi xuất.';
const LAYOUT_MEMBER = 'Metadata/Brelvo/layout.json';
const CONTENT_TYPES = '[Content_Types].xml';
const PROJECT_VERSION = '02.08.02.61';
const TOLERANCE = 0.01;
// Keys of a profile that name or classify it rather than set anything.
const PROFILE_IDENTITY = ['name', 'type', 'from', 'instantiation', 'setting_id', 'inherits'];

// ---- The table and the stored choice ---------------------------------------

export function findPreset(id: string | null | undefined): PrintPreset | undefined {
  return id ? PRINT_PRESETS.find((preset) => preset.id === id) : undefined;
}

export function readStoredPreset(): string | null {
  try {
    return globalThis.localStorage?.getItem(PRESET_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

export function storePreset(id: string): void {
  try {
    globalThis.localStorage?.setItem(PRESET_STORAGE_KEY, id);
  } catch {
    // A full or blocked storage only loses the remembered choice.
  }
}

// The stored preset, else "Bambu Lab A1" with a 0.4 nozzle, else the first.
// A file made for one printer model (`model`) starts on that model: the
// stored nozzle when it is that model's, else its 0.4 nozzle, else its first.
export function initialPreset(model?: string): PrintPreset {
  const stored = findPreset(readStoredPreset());
  if (model !== undefined) {
    const presets = presetsOf(model);
    if (presets.length > 0) {
      if (stored && stored.model === model) return stored;
      return presets.find((p) => p.nozzle === '0.4') ?? presets[0];
    }
  }
  return stored ?? defaultPreset();
}

export function vendors(): string[] {
  return [...new Set(PRINT_PRESETS.map((preset) => preset.vendor))];
}

export function modelsOf(vendor: string): string[] {
  return [...new Set(PRINT_PRESETS.filter((preset) => preset.vendor === vendor).map((preset) => preset.model))];
}

export function presetsOf(model: string): PrintPreset[] {
  return PRINT_PRESETS.filter((preset) => preset.model === model);
}

// The nozzle kept when the model changes: the same one when the new model
// has it, else 0.4, else the model's first.
export function nozzleFor(model: string, nozzle: string): string {
  const nozzles = presetsOf(model).map((preset) => preset.nozzle);
  if (nozzles.includes(nozzle)) return nozzle;
  return nozzles.includes('0.4') ? '0.4' : (nozzles[0] ?? '');
}

function textList(value: unknown): string[] {
  if (Array.isArray(value)) return value.map(String);
  return typeof value === 'string' ? [value] : [];
}

function printableArea(preset: PrintPreset): string[] {
  return textList(preset.machine.printable_area);
}

function printableHeight(preset: PrintPreset): number {
  return Number(preset.machine.printable_height);
}

let models: PrinterModel[] | null = null;

// One entry per printer model in table order, measured by its 0.4 preset.
export function printerModels(): PrinterModel[] {
  if (models) return models;
  const seen = new Set<string>();
  models = [];
  for (const { model } of PRINT_PRESETS) {
    if (seen.has(model)) continue;
    seen.add(model);
    const presets = presetsOf(model);
    const preset = presets.find((p) => p.nozzle === '0.4') ?? presets[0];
    const area = areaExtents(printableArea(preset));
    models.push({ model, preset: preset.id, width: area.maxX - area.minX, depth: area.maxY - area.minY, height: printableHeight(preset) });
  }
  return models;
}

// The printer the 3-D view starts with: the stored preset's model, else the
// first as wide as the studio's bed, else the first.
export function printerForBed(bedWidth = 256): PrinterModel {
  const list = printerModels();
  const stored = findPreset(readStoredPreset());
  return (stored && list.find((m) => m.model === stored.model)) ?? list.find((m) => m.width === bedWidth) ?? list[0];
}

// How far right the automatic arrangement starts on a printer whose first
// preset excludes a corner at the bed's origin (the corner's width + 3 mm).
export function excludedCornerShift(model: string): number {
  const first = presetsOf(model)[0];
  const corners = first ? textList(first.machine.bed_exclude_area) : [];
  if (corners.length !== 4) return 0;
  let box;
  try {
    box = areaExtents(corners);
  } catch {
    return 0;
  }
  return box.minX === 0 && box.minY === 0 ? box.maxX + 3 : 0;
}

// ---- Profiles ----------------------------------------------------------------

function withoutKeys(profile: Profile, keys: readonly string[]): Record<string, unknown> {
  const copy: Record<string, unknown> = { ...profile };
  for (const key of keys) delete copy[key];
  return copy;
}

// The profiles a user imports into the slicer: user presets of their own
// names, each on the system preset it stands for (`inherits`), so that
// every key one leaves out takes that preset's value. The slicers' import
// files a preset by its "<kind>_settings_id" key, not by `type`, and skips
// one without a `version` it can read (or, in Bambu Studio, with a newer
// major version than its own).
export function deviceProfiles(preset: PrintPreset): DeviceProfiles {
  const machineName = 'Brelvo - ' + preset.machine.name;
  const processName = 'Brelvo - ' + preset.process.name;
  const filamentName = 'Brelvo - PLA @ ' + preset.machine.name;
  const user = (profile: Profile, name: string, type: string, extra: Record<string, unknown>): Profile => {
    const copy = { ...profile, name, from: 'User', instantiation: 'true', type, inherits: profile.name, version: PROJECT_VERSION, ...extra };
    delete (copy as Record<string, unknown>).setting_id;
    return copy;
  };
  return {
    machine: user(preset.machine, machineName, 'machine', { printer_settings_id: machineName, default_print_profile: processName, default_filament_profile: [filamentName] }),
    process: user(preset.process, processName, 'process', { print_settings_id: processName, compatible_printers: [machineName] }),
    filament: user(preset.filament, filamentName, 'filament', { filament_settings_id: [filamentName], compatible_printers: [machineName] }),
  };
}

const profileJson = (profile: Profile) => strToU8(JSON.stringify(profile, null, 2));

// ---- Which files go through the dialog ---------------------------------------

function memberNames(bytes: Uint8Array): string[] {
  const names: string[] = [];
  unzipSync(bytes, {
    filter: (file) => {
      names.push(file.name);
      return false;
    },
  });
  return names;
}

function zipHolds(bytes: Uint8Array, endings: readonly string[]): boolean {
  try {
    return memberNames(bytes).some((name) => endings.some((ending) => name.toLowerCase().endsWith(ending)));
  } catch {
    return false;
  }
}

export function hasPrintableFiles(bytes: Uint8Array, name: string): boolean {
  const lower = name.toLowerCase();
  if (lower.endsWith('.3mf') || lower.endsWith('.stl')) return true;
  return lower.endsWith('.zip') && zipHolds(bytes, ['.3mf', '.stl']);
}

// ---- The device project ------------------------------------------------------

function readJson(bytes: Uint8Array | undefined): Record<string, unknown> {
  if (!bytes) return {};
  try {
    const value = JSON.parse(strFromU8(bytes));
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    throw new Error(BROKEN_3MF_TEXT);
  }
}

function allPla(types: unknown): boolean {
  return types === undefined || textList(types).every((type) => type === 'PLA');
}

// The filament profile as defaults for n filaments: one-element lists
// become n copies.
function filamentDefaults(preset: PrintPreset, n: number): Record<string, unknown> {
  const defaults = withoutKeys(preset.filament, [...PROFILE_IDENTITY, 'compatible_printers', 'compatible_printers_condition']);
  for (const [key, value] of Object.entries(defaults)) {
    if (Array.isArray(value) && value.length === 1) defaults[key] = Array.from({ length: n }, () => value[0]);
  }
  return defaults;
}

// The process keys the project marks as changed from its process preset,
// with its values: a tuned process (the programs' own, the U1 converter's
// layer height and supports) stays tuned on the chosen printer's process,
// shown by the slicer as that preset modified.
function tunedProcess(existing: Record<string, unknown>): Record<string, unknown> {
  const changed = textList(existing.different_settings_to_system)[0] ?? '';
  return Object.fromEntries(changed.split(';').filter((key) => key in existing).map((key) => [key, existing[key]]));
}

// The chosen printer's presets over the project's own settings, made whole
// for its filaments with the machine's extruder variants (a filament's own
// variant stays when the machine has it).
export function projectSettings(existing: Record<string, unknown>, preset: PrintPreset): Record<string, unknown> {
  const { machine, process, filament } = preset;
  const printer = { ...withoutKeys(machine, PROFILE_IDENTITY), ...withoutKeys(process, PROFILE_IDENTITY) };
  const kept = Object.fromEntries(Object.entries(existing).filter(([key]) => key.startsWith('filament_') || key.startsWith('ams_')));
  const colours = existing.filament_colour;
  const n = Array.isArray(colours) && colours.length > 0 ? colours.length : 1;
  const existingTypes = existing.filament_type;
  const defaults = allPla(existingTypes) ? filamentDefaults(preset, n) : {};
  const types = existingTypes === undefined ? null : textList(existingTypes);
  const ids = textList(existing.filament_settings_id);
  const settingIds = Array.from({ length: n }, (_, k) => (types === null || types[k] === 'PLA' ? filament.name : (ids[k] ?? '')));
  const settings: Record<string, unknown> = {
    ...defaults,
    ...existing,
    ...printer,
    ...kept,
    ...tunedProcess(existing),
    name: 'project_settings',
    from: 'project',
    version: PROJECT_VERSION,
    printer_model: machine.printer_model,
    printer_settings_id: machine.name,
    print_settings_id: process.name,
    nozzle_diameter: machine.nozzle_diameter,
    filament_settings_id: settingIds,
    inherits_group: [process.name, ...settingIds, machine.name],
  };
  return settingsForMachine(settings, machine);
}

function otherModels(files: Files): Record<string, string> {
  const texts: Record<string, string> = {};
  for (const name of Object.keys(files)) if (name !== ROOT_MODEL && name.endsWith('.model')) texts[name] = memberText(files[name]);
  return texts;
}

function plateCount(settingsText: string | null): number {
  if (settingsText === null) return 1;
  return (settingsText.match(/<plate[\s>/]/g) ?? []).length;
}

// A saved arrangement is checked, never moved: every vertex must lie on the
// chosen printer's bed and under its height.
function checkSavedPlacement(modelText: string, preset: PrintPreset, models: Record<string, string>): void {
  const box = buildExtents(modelText, models);
  const bed = areaExtents(printableArea(preset));
  const height = printableHeight(preset);
  const inside =
    box.lo[0] >= bed.minX - TOLERANCE &&
    box.hi[0] <= bed.maxX + TOLERANCE &&
    box.lo[1] >= bed.minY - TOLERANCE &&
    box.hi[1] <= bed.maxY + TOLERANCE &&
    box.lo[2] >= -TOLERANCE &&
    box.hi[2] <= height + TOLERANCE;
  if (!inside) throw new Error(LAYOUT_OUTSIDE_TEXT);
}

function withJsonType(files: Files): void {
  const bytes = files[CONTENT_TYPES];
  if (!bytes) return;
  const text = strFromU8(bytes);
  if (/Extension="json"/i.test(text)) return;
  files[CONTENT_TYPES] = strToU8(text.replace('</Types>', '<Default Extension="json" ContentType="application/json"/></Types>'));
}

export function deviceProject(bytes: Uint8Array, preset: PrintPreset): Uint8Array {
  return zipSync(deviceProjectMembers(bytes, preset), { level: 6 });
}

// The members of the device project, for packing: the package is unpacked
// and normalised once, in place.
export function deviceProjectMembers(bytes: Uint8Array, preset: PrintPreset): Files {
  const files = unpackPackage(bytes, BROKEN_3MF_TEXT);
  normaliseMembers(files);
  if (!files[ROOT_MODEL]) throw new Error(NO_MODEL_TEXT);
  const project = asSlicerProject(memberText(files[ROOT_MODEL]));
  if (project !== memberText(files[ROOT_MODEL])) files[ROOT_MODEL] = memberBytes(project);
  const modelBytes = files[ROOT_MODEL];
  const settings = projectSettings(readJson(files[PROJECT_SETTINGS]), preset);

  const models = otherModels(files);
  const settingsText = files[MODEL_SETTINGS] ? strFromU8(files[MODEL_SETTINGS]) : null;
  const area = printableArea(preset);
  const height = printableHeight(preset);
  const original = memberText(modelBytes);
  let model = original;
  if (files[LAYOUT_MEMBER]) checkSavedPlacement(model, preset, models);
  else if (plateCount(settingsText) <= 1) model = centreOnBed(model, area, height, models);
  model = keepClearOfExcludedArea(model, settingsText, area, textList(preset.machine.bed_exclude_area), height, models);
  if (model !== original) files[ROOT_MODEL] = editedMemberBytes(modelBytes, original, model);

  const profiles = deviceProfiles(preset);
  files[PROJECT_SETTINGS] = strToU8(JSON.stringify(settings));
  files['Metadata/Brelvo/printer.json'] = profileJson(profiles.machine);
  files['Metadata/Brelvo/process.json'] = profileJson(profiles.process);
  files['Metadata/Brelvo/filament.json'] = profileJson(profiles.filament);
  files['Metadata/Brelvo/device.json'] = strToU8(JSON.stringify({ model: preset.model, nozzle: preset.nozzle, slicer: preset.slicer, source: preset.source }, null, 2));
  withJsonType(files);
  return files;
}

export function importInstructions(preset: PrintPreset): string {
  return [
    `Brelvo — ${preset.model}, đầu in ${preset.nozzle} mm`,
    `Phần mềm: ${preset.slicer}`,
    'Nhập printer.json, process.json và filament.json bằng chức năng Import Configs của slicer, chọn preset Brelvo tương ứng rồi mở STL. Preset vật liệu ban đầu là PLA; chọn đúng vật liệu thực tế trong slicer.',
    'STL giữ nguyên hình học và không chứa màu hay cấu hình máy. File 3MF trong gói đã có cấu hình máy/đầu in.',
    "Dùng chức năng Slice của slicer trước khi in; đây không phải G-code.",
    `Preset gốc: ${preset.source}`,
    '',
  ].join('\n');
}

function deviceZip(bytes: Uint8Array, preset: PrintPreset): Uint8Array {
  const members = unpackPackage(bytes, BROKEN_ZIP_TEXT);
  const out: Files = {};
  for (const [name, member] of Object.entries(members)) {
    const lower = name.toLowerCase();
    if (lower.endsWith('.scad')) continue;
    out[name] = lower.endsWith('.3mf') ? deviceProject(member, preset) : member;
  }
  const profiles = deviceProfiles(preset);
  out['printer.json'] = profileJson(profiles.machine);
  out['process.json'] = profileJson(profiles.process);
  out['filament.json'] = profileJson(profiles.filament);
  out['HUONG-DAN.txt'] = strToU8(importInstructions(preset));
  return zipSync(out, { level: 6 });
}

export function prepareDeviceExport(bytes: Uint8Array, name: string, presetId: string): FileToSave {
  const lower = name.toLowerCase();
  if (lower.endsWith('.scad')) throw new Error(SCAD_REMOVED_TEXT);
  const preset = findPreset(presetId);
  if (!preset) throw new Error(NO_PRESET_TEXT);
  if (lower.endsWith('.3mf')) return { bytes: deviceProject(bytes, preset), name, type: 'model/3mf' };
  if (lower.endsWith('.zip')) return { bytes: deviceZip(bytes, preset), name, type: 'application/zip' };
  return { bytes, name, type: 'application/octet-stream' };
}

// ---- The dialog and the save road --------------------------------------------

// `printer`: the printer model the file was made for; the choice is then
// among that model's nozzles only.
export type DeviceChooser = (fileName: string, printer?: string) => Promise<string | null>;

// Asks for a printer and nozzle; null when the user cancels. The dialog's
// code is fetched on first use.
export const choosePrintDevice: DeviceChooser = async (fileName, printer) => {
  const { openPrintDeviceDialog } = await import('./PrintDeviceDialog');
  return openPrintDeviceDialog(fileName, printer);
};

// A 3MF, or a ZIP with a 3MF member, that holds printable files asks for a
// printer and is prepared for it; a cancelled choice cancels the save. Any
// other 3MF or ZIP is only normalised.
export function devicePreparation(choose: DeviceChooser = choosePrintDevice): PrintPreparation {
  return async (file) => {
    const lower = file.name.toLowerCase();
    const asks = (lower.endsWith('.3mf') || (lower.endsWith('.zip') && zipHolds(file.bytes, ['.3mf']))) && hasPrintableFiles(file.bytes, file.name);
    if (!asks) return { ...file, bytes: normaliseFile(file.bytes, file.name) };
    const id = await choose(file.name, file.printer);
    if (id === null) return null;
    if (file.printer !== undefined && findPreset(id)?.model !== file.printer) throw new Error(NO_PRESET_TEXT);
    const preset = findPreset(id);
    // A project is packed by the web view's own deflater: the same file,
    // in a fraction of the time for a detailed model.
    if (preset && lower.endsWith('.3mf')) return { bytes: await zipPackage(deviceProjectMembers(file.bytes, preset)), name: file.name, type: 'model/3mf' };
    return prepareDeviceExport(file.bytes, file.name, id);
  };
}
