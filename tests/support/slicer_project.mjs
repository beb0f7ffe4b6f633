// Reads a 3MF file the way Bambu Studio and OrcaSlicer load a project, so
// that tests see what the user of those slicers sees: the print objects of
// the build, each with the parts the slicer makes of it, their triangle
// counts and the filament (extruder) each part prints with.
//
// The rules the slicers' loaders follow:
// - Only the root model's "Application" metadata makes the file a project
//   ("BambuStudio-…", and for OrcaSlicer also "OrcaSlicer-…"); then the
//   project settings are read. A Bambu version with a major above 2 makes
//   the slicer reset every object and part setting; one below 1.5.9 makes
//   it re-offset the plates of an old project.
// - Without "3D/_rels/3dmodel.model.rels", an Application naming
//   PrusaSlicer sends the file to the PrusaSlicer importer: geometry and
//   the Slic3r_PE_model.config volumes only, no project.
// - Each build item is one object; its parts are the leaf objects holding a
//   mesh, reached by walking components breadth-first, one part per leaf.
//   Components may point into files under 3D/Objects/ listed in the root
//   model's relationships. A component whose object is missing is skipped.
// - Metadata/model_settings.config: <object id> is the build item's
//   objectid; <part id> must equal the leaf mesh object's id. Parts are
//   matched by position (guarded by the id), then by id; entries carrying
//   firstid/lastid triangle ranges never match. An object of one part
//   keeps no extruder of its own: the object's counts.
// - After loading, an extruder above the number of filament_settings_id
//   entries of the project settings becomes 1.
// - Metadata/project_settings.config gives the printer, process and
//   filament presets (the rules where it is read, below): a file whose
//   variant rows do not fit its filaments is refused whole; what makes a
//   preset fall to the slicer's built-in defaults is a settings fault.
// - Object ids repeated within one model file fail the load.
//
//   readSlicerProject(bytes, { slicer: 'bambu' | 'orca' }) -> project
//   readSlicerMembers(files, options) -> project (files: Map name -> bytes or text)
//   unzip(bytes) -> Map name -> Uint8Array
//   summary(project) -> the project without per-triangle data, for messages
//   colourMismatches(project) -> ['object/part: colour on filament n of
//     colour'], the parts not printing on the filament of their colour
//
// A project: { slicer, application, route ('project', 'plain' or
// 'prusa-importer'), version problems in `warnings`, `settingsFaults`
// (texts; none when the settings load as the presets they name),
// `filaments` ({ settingsId, colour } per filament, null when the
// settings are not read), `plates` (object ids per plate), `skipped`
// (components whose object is missing), `objects`: [{ id, name, extruder,
// parts: [{ id, name, extruder, subtype, colour, triangles, vertices,
// closed, volume }] }] }. `colour`: the part's own colour in the model
// ("#RRGGBB" of the mesh object's base material or colour group, null
// without one), which tests hold against its filament's colour; `closed`:
// every edge of the part joins exactly two of its triangles in opposite
// directions; `volume`: the signed volume, positive when the triangles face
// outwards.
//
// Run as a program, `node slicer_project.mjs FILE.3mf [--slicer orca]`
// prints the summary as JSON (for the native tests); a file the loader
// refuses prints {"error": text} and exits with 1.
import { inflateRawSync } from 'node:zlib';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
// Which settings the slicers keep one value per filament of: a fact of the
// slicers that the project writers size their lists by too.
import { isFilamentSetting } from '../../geometry/maker/project_settings.js';
import { tablePresets } from './slicer_preset.mjs';

const ROOT_MODEL = '3D/3dmodel.model';
const ROOT_RELS = '3D/_rels/3dmodel.model.rels';
const MODEL_SETTINGS = 'Metadata/model_settings.config';
const PROJECT_SETTINGS = 'Metadata/project_settings.config';
const SLIC3R_CONFIG = 'Metadata/Slic3r_PE_model.config';
const NEWEST_BAMBU_MAJOR = 2;
const OLDEST_PLATE_LAYOUT = [1, 5, 9];

export class SlicerLoadError extends Error {}

function refuse(text) {
  throw new SlicerLoadError(text);
}

// ----- ZIP -----

export function unzip(bytes) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  let end = -1;
  for (let at = data.length - 22; at >= Math.max(0, data.length - 22 - 65535); at--) {
    if (view.getUint32(at, true) === 0x06054b50) {
      end = at;
      break;
    }
  }
  if (end < 0) refuse('not a ZIP archive');
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const files = new Map();
  for (let i = 0; i < count; i++) {
    if (view.getUint32(at, true) !== 0x02014b50) refuse('broken ZIP directory');
    const method = view.getUint16(at + 10, true);
    const size = view.getUint32(at + 20, true);
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    const local = view.getUint32(at + 42, true);
    const name = new TextDecoder().decode(data.subarray(at + 46, at + 46 + nameLength));
    const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    const stored = data.subarray(start, start + size);
    if (method === 0) files.set(name, stored);
    else if (method === 8) files.set(name, new Uint8Array(inflateRawSync(stored)));
    else refuse('unknown ZIP method ' + method + ' for ' + name);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return files;
}

// ----- XML -----

// A small reader for the XML of 3MF packages: elements with attributes
// (prefixes kept in the names) and their text. The vertex and triangle
// lists of meshes are read into flat arrays instead of elements.
const TAG = /<(\/?)([A-Za-z_][\w:.-]*)((?:\s+[A-Za-z_][\w:.-]*\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>|<\?[\s\S]*?\?>|<!--[\s\S]*?-->|<!\[CDATA\[([\s\S]*?)\]\]>|<!DOCTYPE[^>]*>/g;
const ATTRIBUTE = /([A-Za-z_][\w:.-]*)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;
const NUMBER_ATTRIBUTE = (name) => new RegExp('\\s' + name + '\\s*=\\s*["\']([^"\']*)["\']');
const V1 = NUMBER_ATTRIBUTE('v1');
const V2 = NUMBER_ATTRIBUTE('v2');
const V3 = NUMBER_ATTRIBUTE('v3');
const VX = NUMBER_ATTRIBUTE('x');
const VY = NUMBER_ATTRIBUTE('y');
const VZ = NUMBER_ATTRIBUTE('z');

function unescape(text) {
  return text.replace(/&(#x[0-9a-fA-F]+|#\d+|amp|lt|gt|quot|apos);/g, (_, code) => {
    if (code === 'amp') return '&';
    if (code === 'lt') return '<';
    if (code === 'gt') return '>';
    if (code === 'quot') return '"';
    if (code === 'apos') return "'";
    return String.fromCodePoint(code[1] === 'x' ? parseInt(code.slice(2), 16) : parseInt(code.slice(1), 10));
  });
}

function localName(name) {
  const colon = name.indexOf(':');
  return colon < 0 ? name : name.slice(colon + 1);
}

function readAttributes(text) {
  const attributes = {};
  for (const match of text.matchAll(ATTRIBUTE)) attributes[match[1]] = unescape(match[2] ?? match[3]);
  return attributes;
}

function newElement(name, attributes) {
  return { name: localName(name), qualified: name, attributes, children: [], text: '' };
}

// Reads the mesh lists of `text` from `from` to the closing tag of `tag`;
// returns the index after it.
function readList(text, from, tag, into) {
  const close = text.indexOf('</', from);
  const endTag = new RegExp('</(?:[\\w.-]+:)?' + tag + '\\s*>', 'g');
  endTag.lastIndex = close < 0 ? text.length : close;
  const found = endTag.exec(text);
  const stop = found ? found.index : text.length;
  const body = text.slice(from, stop);
  const item = new RegExp('<(?:[\\w.-]+:)?' + (tag === 'vertices' ? 'vertex' : 'triangle') + '\\b([^>]*)>', 'g');
  for (const match of body.matchAll(item)) {
    if (tag === 'vertices') {
      into.push(Number(VX.exec(match[1])?.[1]), Number(VY.exec(match[1])?.[1]), Number(VZ.exec(match[1])?.[1]));
    } else {
      into.push(Number(V1.exec(match[1])?.[1]), Number(V2.exec(match[1])?.[1]), Number(V3.exec(match[1])?.[1]));
    }
  }
  return found ? found.index + found[0].length : text.length;
}

export function parseXml(text) {
  const root = newElement('#document', {});
  const stack = [root];
  let last = 0;
  TAG.lastIndex = 0;
  for (let match = TAG.exec(text); match; match = TAG.exec(text)) {
    const top = stack[stack.length - 1];
    top.text += unescape(text.slice(last, match.index));
    last = TAG.lastIndex;
    if (match[5] !== undefined) {
      top.text += match[5];
      continue;
    }
    if (match[2] === undefined) continue;
    if (match[1] === '/') {
      if (stack.length === 1 || top.qualified !== match[2]) refuse('XML: unexpected </' + match[2] + '>');
      stack.pop();
      continue;
    }
    const element = newElement(match[2], readAttributes(match[3]));
    top.children.push(element);
    if (match[4] === '/') continue;
    if (element.name === 'vertices' || element.name === 'triangles') {
      element.values = [];
      TAG.lastIndex = last = readList(text, last, element.name, element.values);
      continue;
    }
    stack.push(element);
  }
  if (stack.length !== 1) refuse('XML: <' + stack[stack.length - 1].qualified + '> is not closed');
  return root;
}

function childrenNamed(element, name) {
  return element ? element.children.filter((child) => child.name === name) : [];
}

function childNamed(element, name) {
  return childrenNamed(element, name)[0] ?? null;
}

// Attributes by local name: the slicers read `p:path` whatever its prefix.
function attribute(element, name) {
  for (const [key, value] of Object.entries(element.attributes)) {
    if (key === name || localName(key) === name) return value;
  }
  return undefined;
}

// ----- the package -----

function memberText(files, name) {
  const data = files.get(name);
  if (data === undefined) return null;
  return typeof data === 'string' ? data : new TextDecoder().decode(data);
}

function stripSlash(path) {
  return path.startsWith('/') ? path.slice(1) : path;
}

function modelObjects(document, path) {
  const model = childNamed(document, 'model');
  if (!model) refuse(path + ': no model element');
  const objects = new Map();
  const resources = childNamed(model, 'resources');
  for (const object of childrenNamed(resources, 'object')) {
    const id = object.attributes.id;
    if (objects.has(id)) refuse('Found object with duplicate id ' + id + ' in ' + path);
    objects.set(id, object);
  }
  return { model, objects, colours: propertyColours(resources) };
}

// The colours of the model's property groups by group id: base materials'
// display colours and colour groups' colours, each as "#RRGGBB".
function propertyColours(resources) {
  const groups = new Map();
  for (const [group, item, key] of [['basematerials', 'base', 'displaycolor'], ['colorgroup', 'color', 'color']]) {
    for (const element of childrenNamed(resources, group)) {
      groups.set(element.attributes.id, childrenNamed(element, item).map((entry) => rgbOf(entry.attributes[key])));
    }
  }
  return groups;
}

function rgbOf(text) {
  const match = /^#([0-9a-fA-F]{6})(?:[0-9a-fA-F]{2})?$/.exec(String(text ?? '').trim());
  return match ? '#' + match[1].toUpperCase() : null;
}

// The colour a mesh object gives its triangles: its own property
// (pid, pindex) in its model file's groups.
function objectColour(object, model) {
  const group = model?.colours.get(object.attributes.pid);
  if (!group) return null;
  return group[Number(object.attributes.pindex ?? 0)] ?? null;
}

function relationshipTargets(files) {
  const text = memberText(files, ROOT_RELS);
  if (text === null) return [];
  return childrenNamed(childNamed(parseXml(text), 'Relationships'), 'Relationship')
    .map((relationship) => relationship.attributes.Target)
    .filter(Boolean);
}

function applicationOf(model) {
  const entry = childrenNamed(model, 'metadata').find((metadata) => metadata.attributes.name === 'Application');
  return entry ? entry.text.trim() : '';
}

function versionWarnings(application) {
  const match = /^(?:BambuStudio|OrcaSlicer)-(\d+)\.(\d+)\.(\d+)/.exec(application);
  if (!match || !application.startsWith('BambuStudio-')) return [];
  const version = match.slice(1, 4).map(Number);
  if (version[0] > NEWEST_BAMBU_MAJOR) return ['newer major version: every object and part setting is reset'];
  for (let i = 0; i < 3; i++) {
    if (version[i] !== OLDEST_PLATE_LAYOUT[i]) {
      return version[i] < OLDEST_PLATE_LAYOUT[i] ? ['version below 1.5.9: the plates are offset again'] : [];
    }
  }
  return [];
}

function isProject(application, slicer) {
  return application.startsWith('BambuStudio-') || (slicer === 'orca' && application.startsWith('OrcaSlicer-'));
}

// ----- meshes -----

function meshPart(object) {
  const mesh = childNamed(object, 'mesh');
  const vertices = childNamed(mesh, 'vertices')?.values ?? [];
  const triangles = childNamed(mesh, 'triangles')?.values ?? [];
  return { vertices: vertices.length / 3, triangles: triangles.length / 3, ...meshShape(vertices, triangles) };
}

function meshShape(vertices, triangles) {
  const edges = new Map();
  let volume = 0;
  for (let t = 0; t < triangles.length; t += 3) {
    const corners = [triangles[t], triangles[t + 1], triangles[t + 2]];
    for (let k = 0; k < 3; k++) {
      const key = corners[k] + ',' + corners[(k + 1) % 3];
      edges.set(key, (edges.get(key) ?? 0) + 1);
    }
    const [a, b, c] = corners.map((v) => [vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]]);
    volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
  }
  let closed = triangles.length > 0;
  for (const [key, count] of edges) {
    const [from, to] = key.split(',');
    if (count !== 1 || edges.get(to + ',' + from) !== 1) {
      closed = false;
      break;
    }
  }
  return { closed, volume };
}

// The leaf mesh objects of a build item's object, breadth-first.
function leafParts(start, startPath, models, skipped) {
  const leaves = [];
  const queue = [{ object: start, path: startPath }];
  for (let at = 0; at < queue.length && at < 100000; at++) {
    const { object, path } = queue[at];
    if (childNamed(object, 'mesh')) {
      leaves.push({ object, path });
      continue;
    }
    for (const component of childrenNamed(childNamed(object, 'components'), 'component')) {
      const target = attribute(component, 'path');
      const file = target === undefined ? path : stripSlash(target);
      const found = models.get(file)?.objects.get(component.attributes.objectid);
      if (found) queue.push({ object: found, path: file });
      else skipped.push({ object: start.attributes.id, component: component.attributes.objectid, path: file });
    }
  }
  return leaves;
}

// ----- settings -----

function metadataMap(element) {
  const values = {};
  for (const entry of childrenNamed(element, 'metadata')) {
    if (entry.attributes.key !== undefined) values[entry.attributes.key] = entry.attributes.value ?? '';
  }
  return values;
}

function readModelSettings(files) {
  const text = memberText(files, MODEL_SETTINGS);
  const objects = new Map();
  const plates = [];
  if (text === null) return { objects, plates };
  const config = childNamed(parseXml(text), 'config');
  for (const object of childrenNamed(config, 'object')) {
    const parts = childrenNamed(object, 'part')
      .filter((part) => part.attributes.firstid === undefined && part.attributes.lastid === undefined)
      .map((part) => ({ id: part.attributes.id, subtype: part.attributes.subtype, values: metadataMap(part) }));
    objects.set(object.attributes.id, { values: metadataMap(object), parts });
  }
  for (const plate of childrenNamed(config, 'plate')) {
    const ids = childrenNamed(plate, 'model_instance').map((instance) => metadataMap(instance).object_id);
    plates.push({ id: Number(metadataMap(plate).plater_id), objects: ids });
  }
  return { objects, plates };
}

// ----- project settings -----
//
// How Metadata/project_settings.config becomes the presets the user gets:
// - Keys the file lacks take the slicer's built-in defaults first.
// - The filament count n is the length of filament_colour (default: one).
// - Extruder variants: filament_extruder_variant (default: one row) must
//   have as many rows as filament_self_index (missing: made 1..n) and at
//   least n, or the slicer throws "invalid configuration file" and skips
//   the whole file, geometry included. With another row count than n,
//   every variant-split filament key must have that many values
//   ('Invalid values of "<key>"').
// - The filament lists are cut to the length of filament_diameter
//   (default: one), so filaments past it lose their preset names.
// - The print, printer and filament presets are looked up by
//   print_settings_id, printer_settings_id and filament_settings_id[i] and
//   by inherits_group ([0] print, [1..n] filaments, [n + 1] printer); a key
//   listed in different_settings_to_system keeps the file's value (the
//   built-in default when the file lacks it); an inherits_group entry that
//   names no installed preset keeps the built-in defaults in.
// - curr_bed_type, flush_volumes_matrix (n x n), flush_volumes_vector
//   (2n), flush_multiplier and filament_map (n) never come from a preset.
// Each way a file falls short of loading as the presets it names is a
// settings fault; the two throws refuse the file.

// Filament settings with one value per variant row.
const VARIANT_SPLIT_KEYS = [
  'filament_deretraction_speed', 'filament_flow_ratio', 'filament_long_retractions_when_cut', 'filament_max_volumetric_speed',
  'filament_retract_before_wipe', 'filament_retract_lift_above', 'filament_retract_lift_below', 'filament_retract_lift_enforce',
  'filament_retract_restart_extra', 'filament_retract_when_changing_layer', 'filament_retraction_distances_when_cut',
  'filament_retraction_length', 'filament_retraction_minimum_travel', 'filament_retraction_speed', 'filament_wipe',
  'filament_wipe_distance', 'filament_z_hop', 'filament_z_hop_types', 'nozzle_temperature', 'nozzle_temperature_initial_layer',
];

// The system presets the slicers ship that our projects may name: the
// page's built-in printer table stands for them, beside those the
// printers' own project snapshots name and the generic filaments.
const SNAPSHOT_PRESETS = [
  'Bambu Lab P1S 0.4 nozzle', '0.20mm Standard @BBL X1C', '0.16mm Optimal @BBL X1C', 'Bambu PLA Basic @BBL P1S 0.4 nozzle',
  'Snapmaker U1 (0.4 nozzle)', '0.20 Standard @Snapmaker U1 (0.4 nozzle)', 'Snapmaker PLA SnapSpeed @U1', 'Snapmaker PLA Basic @U1',
];
const GENERIC_FILAMENT = /^Generic [A-Z][A-Za-z0-9+-]*$/;
let systemPresets = null;

function isSystemPreset(name) {
  if (systemPresets === null) {
    systemPresets = new Set([...SNAPSHOT_PRESETS, ...tablePresets().map((profile) => profile.name)]);
  }
  return systemPresets.has(name) || GENERIC_FILAMENT.test(name);
}

const listOf = (value) => (Array.isArray(value) ? value : value === undefined ? undefined : [value]);

function parseProjectSettings(text) {
  let settings;
  try {
    settings = JSON.parse(text);
  } catch {
    refuse('project settings are not JSON');
  }
  if (settings === null || typeof settings !== 'object' || Array.isArray(settings)) refuse('project settings are not a JSON object');
  return settings;
}

// The two checks that throw.
function checkVariantRows(settings, n) {
  const rows = listOf(settings.filament_extruder_variant)?.length ?? 1;
  const indices = listOf(settings.filament_self_index)?.length ?? n;
  if (rows !== indices || rows < n) {
    refuse(`invalid configuration file: ${rows} filament_extruder_variant rows, ${indices} filament_self_index entries, ${n} filaments`);
  }
  if (rows === n) return;
  for (const key of VARIANT_SPLIT_KEYS) {
    const values = listOf(settings[key]);
    if (values && values.length !== rows) refuse(`Invalid values of "${key}"`);
  }
}

function filamentListFaults(settings, n) {
  const faults = [];
  if (settings.filament_diameter === undefined) faults.push(`filament_diameter missing: filaments 2..${n} load as nameless presets of defaults`);
  for (const [key, value] of Object.entries(settings)) {
    if (!isFilamentSetting(key)) continue;
    const length = listOf(value).length;
    if (length !== n) faults.push(`${key} has ${length} values for ${n} filaments`);
  }
  return faults;
}

function presetFaults(settings, n) {
  const faults = [];
  const named = (key, name) => {
    if (typeof name !== 'string' || name === '') faults.push(`${key} names no preset`);
    else if (!isSystemPreset(name)) faults.push(`${key} names "${name}", which is no system preset`);
  };
  named('printer_settings_id', settings.printer_settings_id);
  named('print_settings_id', settings.print_settings_id);
  const filaments = listOf(settings.filament_settings_id) ?? [];
  for (let i = 0; i < n; i++) named(`filament_settings_id[${i}]`, filaments[i]);
  const groups = listOf(settings.inherits_group);
  if (groups) {
    if (groups.length !== n + 2) faults.push(`inherits_group has ${groups.length} entries for ${n} filaments`);
    groups.forEach((name, i) => {
      if (name !== '' && !isSystemPreset(name)) faults.push(`inherits_group[${i}] names "${name}", which is no system preset`);
    });
  }
  const changed = listOf(settings.different_settings_to_system);
  if (changed) {
    if (changed.length !== n + 2) faults.push(`different_settings_to_system has ${changed.length} entries for ${n} filaments`);
    for (const entry of changed) {
      for (const key of String(entry).split(';')) {
        if (key !== '' && !(key in settings)) faults.push(`different_settings_to_system lists ${key}, which the file lacks`);
      }
    }
  }
  return faults;
}

function projectKeyFaults(settings, n) {
  const faults = [];
  const sizes = { curr_bed_type: null, flush_volumes_matrix: n * n, flush_volumes_vector: 2 * n, flush_multiplier: null, filament_map: n };
  for (const [key, size] of Object.entries(sizes)) {
    if (settings[key] === undefined) faults.push(`project key ${key} missing`);
    else if (size !== null && listOf(settings[key]).length !== size) faults.push(`${key} has ${listOf(settings[key]).length} values for ${n} filaments`);
  }
  return faults;
}

// The filaments the project loads with, and what keeps them from loading
// as the presets they name.
function readFilaments(files) {
  const text = memberText(files, PROJECT_SETTINGS);
  if (text === null) return { filaments: null, faults: ['no project settings: geometry only, on the presets the user has chosen'] };
  const settings = parseProjectSettings(text);
  const colours = listOf(settings.filament_colour) ?? [null];
  const n = colours.length;
  checkVariantRows(settings, n);
  const ids = listOf(settings.filament_settings_id) ?? [];
  const kept = listOf(settings.filament_diameter)?.length ?? 1;
  const filaments = colours.map((colour, i) => ({ settingsId: i < kept ? (ids[i] ?? '') : '', colour: colour ?? null }));
  const faults = [...filamentListFaults(settings, n), ...presetFaults(settings, n), ...projectKeyFaults(settings, n)];
  return { filaments, count: ids.length, faults };
}

function extruderValue(values) {
  const number = Number(values?.extruder);
  return Number.isInteger(number) && number > 0 ? number : 0;
}

function partSettings(entry, leaf, index) {
  if (!entry) return null;
  const id = leaf.object.attributes.id;
  const byPosition = entry.parts[index];
  if (byPosition && byPosition.id === id) return byPosition;
  return entry.parts.find((part) => part.id === id) ?? null;
}

// ----- loading -----

export function readSlicerProject(bytes, options = {}) {
  return readSlicerMembers(unzip(bytes), options);
}

export function readSlicerMembers(files, options = {}) {
  const slicer = options.slicer === 'orca' ? 'orca' : 'bambu';
  const rootText = memberText(files, ROOT_MODEL);
  if (rootText === null) refuse('no ' + ROOT_MODEL);
  const root = modelObjects(parseXml(rootText), ROOT_MODEL);
  const application = applicationOf(root.model);
  if (!files.has(ROOT_RELS) && application.includes('PrusaSlicer')) return prusaImport(files, root, application, slicer);
  const models = new Map([[ROOT_MODEL, root]]);
  for (const target of relationshipTargets(files)) {
    const path = stripSlash(target);
    const text = memberText(files, path);
    if (text !== null && !models.has(path)) models.set(path, modelObjects(parseXml(text), path));
  }
  const project = isProject(application, slicer);
  const warnings = project ? versionWarnings(application) : [];
  const reset = warnings.some((warning) => warning.startsWith('newer major'));
  const settings = readModelSettings(files);
  const { filaments, count, faults: settingsFaults } = project ? readFilaments(files) : { filaments: null, faults: [] };
  const skipped = [];
  const objects = childrenNamed(childNamed(root.model, 'build'), 'item').map((item) => {
    const start = root.objects.get(item.attributes.objectid);
    if (!start) refuse('build item names no object: ' + item.attributes.objectid);
    const entry = reset ? null : settings.objects.get(item.attributes.objectid);
    const objectExtruder = extruderValue(entry?.values) || 1;
    const leaves = leafParts(start, ROOT_MODEL, models, skipped);
    const parts = leaves.map((leaf, index) => {
      const own = partSettings(entry, leaf, index);
      const extruder = leaves.length > 1 ? extruderValue(own?.values) || objectExtruder : objectExtruder;
      return {
        id: leaf.object.attributes.id,
        name: own?.values.name ?? leaf.object.attributes.name ?? '',
        extruder,
        subtype: own?.subtype ?? 'normal_part',
        colour: objectColour(leaf.object, models.get(leaf.path)),
        ...meshPart(leaf.object),
      };
    });
    return { id: item.attributes.objectid, name: entry?.values.name ?? start.attributes.name ?? '', extruder: objectExtruder, parts };
  });
  if (filaments) clampExtruders(objects, count);
  return { slicer, application, route: project ? 'project' : 'plain', warnings, settingsFaults, filaments, plates: settings.plates, skipped, objects };
}

function clampExtruders(objects, count) {
  for (const object of objects) {
    if (object.extruder > count) object.extruder = 1;
    for (const part of object.parts) if (part.extruder > count) part.extruder = 1;
  }
}

// The PrusaSlicer importer of Bambu Studio and OrcaSlicer: each build
// object split into the volumes of Slic3r_PE_model.config by triangle range.
function prusaImport(files, root, application, slicer) {
  const text = memberText(files, SLIC3R_CONFIG);
  const volumes = new Map();
  if (text !== null) {
    for (const object of childrenNamed(childNamed(parseXml(text), 'config'), 'object')) {
      volumes.set(object.attributes.id, childrenNamed(object, 'volume').map((volume) => ({
        first: Number(volume.attributes.firstid),
        last: Number(volume.attributes.lastid),
        values: Object.fromEntries(childrenNamed(volume, 'metadata').map((m) => [m.attributes.key, m.attributes.value])),
      })));
    }
  }
  const objects = childrenNamed(childNamed(root.model, 'build'), 'item').map((item) => {
    const object = root.objects.get(item.attributes.objectid);
    if (!object || !childNamed(object, 'mesh')) refuse('the PrusaSlicer importer needs one mesh per build object');
    const mesh = meshPart(object);
    const ranges = volumes.get(item.attributes.objectid) ?? [{ first: 0, last: mesh.triangles - 1, values: {} }];
    const parts = ranges.map((range) => ({
      id: item.attributes.objectid,
      name: range.values.name ?? object.attributes.name ?? '',
      extruder: extruderValue(range.values) || 1,
      subtype: 'normal_part',
      colour: objectColour(object, root),
      triangles: range.last - range.first + 1,
    }));
    return { id: item.attributes.objectid, name: object.attributes.name ?? '', extruder: 1, parts };
  });
  return { slicer, application, route: 'prusa-importer', warnings: ['load geometry data only'], settingsFaults: [], filaments: null, plates: [], skipped: [], objects };
}

// Parts whose own colour differs from the colour of the filament they
// print on (a part without a colour of its own is not checked).
export function colourMismatches(project) {
  const mismatches = [];
  for (const object of project.objects) {
    for (const part of object.parts) {
      const filament = project.filaments?.[part.extruder - 1]?.colour ?? null;
      if (part.colour === null || filament === null) continue;
      if (part.colour !== String(filament).toUpperCase().slice(0, 7)) {
        mismatches.push(`${object.name}/${part.name}: ${part.colour} on filament ${part.extruder} of ${filament}`);
      }
    }
  }
  return mismatches;
}

export function summary(project) {
  return {
    ...project,
    objects: project.objects.map((object) => ({
      ...object,
      parts: object.parts.map((part) => ({ ...part, volume: part.volume === undefined ? undefined : Number(part.volume.toFixed(3)) })),
    })),
  };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const file = process.argv[2];
  const slicer = process.argv.includes('--slicer') ? process.argv[process.argv.indexOf('--slicer') + 1] : 'bambu';
  try {
    process.stdout.write(JSON.stringify(summary(readSlicerProject(readFileSync(file), { slicer }))) + '\n');
  } catch (error) {
    process.stdout.write(JSON.stringify({ error: String(error.message ?? error) }) + '\n');
    process.exitCode = 1;
  }
}
