// Reads preset files the way Bambu Studio and OrcaSlicer import them
// (Import Configs) and load them again at their next start, so that tests
// see which presets the user ends up with and what each one holds.
//
// The rules of the slicers' import and start:
// - A file is a JSON object with a `version` that reads as a version
//   (two to four numbers joined by dots), or it is skipped; Bambu Studio 2
//   drops one whose major is above 2 at its next start.
// - The kind is the first of printer_settings_id (machine),
//   print_settings_id (process) and filament_settings_id (filament) the
//   file carries; `type` is not read. A file with none is skipped.
// - A name equal to a system preset of its kind is skipped. A name
//   imported before asks to overwrite that preset: one of the two is lost.
// - `inherits` names the parent: the preset holds the parent's values, then
//   the file's own. A parent that is no system preset of the kind skips the
//   file; one that is not instantiable, or a user preset, is dropped at the
//   next start. Without `inherits` the preset stands alone and every key it
//   leaves out takes the slicer's built-in default.
// - A process or filament shows with a printer when its compatible_printers
//   is empty or names that printer or the printer's parent.
//
//   importPresets(files, systemPresets) -> { presets, faults }
//     files: Map (or object) of file name -> bytes or text, in import order;
//     systemPresets: the slicer's system presets as profiles in its JSON
//     form ({ name, type, instantiation, ...values }).
//   tablePresets() -> the page's built-in preset table as the system
//     presets its profiles stand for.
//
// A preset: { file, name, kind ('machine' | 'process' | 'filament' | null),
// imported (false when the slicer skips it), inherits, parent (the system
// preset's name, or null), values (the keys it holds: the parent's, then its
// own; identity keys left out), defaulted (keys its kind's system presets
// carry that it takes from the built-in defaults), shownWith (the imported
// printers a process or filament shows with), faults (texts) }. `faults` of
// the whole import: "file: text" for every preset's fault.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const KIND_KEYS = [
  ['machine', 'printer_settings_id'],
  ['process', 'print_settings_id'],
  ['filament', 'filament_settings_id'],
];
// Keys the slicers read as the file's identity, never as settings.
const IDENTITY_KEYS = new Set(['version', 'name', 'url', 'type', 'setting_id', 'filament_id', 'from', 'description', 'instantiation', 'is_custom_defined', 'renamed_from', 'inherits']);
const NEWEST_BAMBU_MAJOR = 2;
const VERSION = /^(\d+)(?:\.\d+){1,3}$/;
// A path, not a URL: the page's tests run under a DOM whose URL the file
// reader does not take.
const PRINT_PRESETS_FILE = resolve(dirname(fileURLToPath(import.meta.url)), '../../web/src/print/printPresets.json');

export function tablePresets() {
  const seen = new Map();
  for (const preset of JSON.parse(readFileSync(PRINT_PRESETS_FILE, 'utf8'))) {
    for (const profile of [preset.machine, preset.process, preset.filament]) {
      const key = profile.type + '\n' + profile.name;
      if (!seen.has(key)) seen.set(key, profile);
    }
  }
  return [...seen.values()];
}

function systemIndex(systemPresets) {
  const byKind = new Map(KIND_KEYS.map(([kind]) => [kind, new Map()]));
  for (const profile of systemPresets) byKind.get(profile.type)?.set(profile.name, profile);
  return byKind;
}

function settingsOf(profile) {
  return Object.fromEntries(Object.entries(profile).filter(([key]) => !IDENTITY_KEYS.has(key)));
}

function textOf(content) {
  return typeof content === 'string' ? content : new TextDecoder().decode(content);
}

function parseFile(content) {
  try {
    const value = JSON.parse(textOf(content));
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

// Why the slicer skips the file at once or at its next start, or null.
function refusal(json, kind, systems, imported) {
  if (json === null) return 'not a JSON object: skipped';
  const version = VERSION.exec(String(json.version ?? ''));
  if (!version) return `version ${JSON.stringify(json.version ?? null)} does not read as a version: skipped`;
  if (Number(version[1]) > NEWEST_BAMBU_MAJOR) return `version ${json.version} is newer than Bambu Studio ${NEWEST_BAMBU_MAJOR}: dropped at its next start`;
  if (kind === null) return 'no printer_settings_id, print_settings_id or filament_settings_id: the kind is unknown, skipped';
  if (typeof json.name !== 'string' || json.name === '') return 'no name: skipped';
  if (systems.get(kind).has(json.name)) return `named "${json.name}" like a system ${kind} preset: skipped`;
  const inherits = json.inherits ?? '';
  if (inherits === '') return null;
  const parent = systems.get(kind).get(inherits);
  if (parent) return parent.instantiation === 'true' ? null : `inherits "${inherits}", which is not instantiable: dropped at the next start`;
  if (imported.get(kind).has(inherits)) return `inherits "${inherits}", a user preset: dropped at the next start`;
  return `inherits "${inherits}", which is no system ${kind} preset: skipped`;
}

function kindOf(json) {
  if (json === null) return null;
  return KIND_KEYS.find(([, key]) => key in json)?.[0] ?? null;
}

function readPreset(file, content, systems, imported) {
  const json = parseFile(content);
  const kind = kindOf(json);
  const preset = { file, name: json?.name ?? null, kind, imported: false, inherits: json?.inherits ?? null, parent: null, values: null, defaulted: [], shownWith: [], faults: [] };
  const refused = refusal(json, kind, systems, imported);
  if (refused !== null) {
    preset.faults.push(refused);
    return preset;
  }
  if (json.type !== undefined && json.type !== kind) preset.faults.push(`type "${json.type}", but the slicer files it as a ${kind} preset`);
  const parent = json.inherits ? systems.get(kind).get(json.inherits) : null;
  preset.imported = true;
  preset.parent = parent?.name ?? null;
  preset.values = { ...(parent ? settingsOf(parent) : {}), ...settingsOf(json) };
  if (!parent) {
    const known = new Set([...systems.get(kind).values()].flatMap((profile) => Object.keys(settingsOf(profile))));
    preset.defaulted = [...known].filter((key) => !(key in preset.values)).sort();
    preset.faults.push(`no inherits: the keys it leaves out take the built-in defaults (${preset.defaulted.length} of those its kind's system presets carry)`);
  }
  const earlier = imported.get(kind).get(json.name);
  if (earlier) preset.faults.push(`replaces "${json.name}" imported from ${earlier.file}: the slicer asks to overwrite, one of the two is lost`);
  imported.get(kind).set(json.name, preset);
  return preset;
}

const listOf = (value) => (Array.isArray(value) ? value.map(String) : value === undefined || value === '' ? [] : [String(value)]);

function named(name, kind, systems, imported) {
  return systems.get(kind).has(name) || imported.get(kind).has(name);
}

// What an imported printer names as its defaults, and which printers a
// process or filament shows with.
function checkLinks(preset, systems, imported) {
  if (!preset.imported) return;
  if (preset.kind === 'machine') {
    for (const [key, kind] of [['default_print_profile', 'process'], ['default_filament_profile', 'filament']]) {
      for (const name of listOf(preset.values[key])) {
        if (!named(name, kind, systems, imported)) preset.faults.push(`${key} names "${name}", which is no ${kind} preset here`);
      }
    }
    return;
  }
  const compatible = listOf(preset.values.compatible_printers);
  for (const name of compatible) {
    if (!named(name, 'machine', systems, imported)) preset.faults.push(`compatible_printers names "${name}", which is neither imported nor a system printer`);
  }
  const printers = [...imported.get('machine').values()];
  preset.shownWith = printers.filter((printer) => compatible.length === 0 || compatible.includes(printer.name) || compatible.includes(printer.inherits)).map((printer) => printer.name);
  if (printers.length > 0 && preset.shownWith.length === 0) preset.faults.push('shows with none of the imported printers');
}

function entriesOf(files) {
  return files instanceof Map ? [...files.entries()] : Object.entries(files);
}

export function importPresets(files, systemPresets) {
  const systems = systemIndex(systemPresets);
  const imported = new Map(KIND_KEYS.map(([kind]) => [kind, new Map()]));
  const presets = entriesOf(files).map(([file, content]) => readPreset(file, content, systems, imported));
  for (const preset of presets) checkLinks(preset, systems, imported);
  return { presets, faults: presets.flatMap((preset) => preset.faults.map((fault) => `${preset.file}: ${fault}`)) };
}
