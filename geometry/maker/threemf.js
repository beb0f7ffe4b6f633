// The 3MF project writer for the two printers, "bambu" and "u1": each
// coloured part a mesh object with its colour, each part group a print
// object made of its parts' mesh objects, every part on its filament slot;
// the slicer's project settings and metadata entries; and the finishing
// pass applied to every package written. Shared by the geometry programs.
//
//   make3MF(parts, { name, may, plates, level, exactCorners, finish }) -> Uint8Array
//     (a ZIP archive, entries deflated at `level`, 6 when absent; corners
//     merged only at equal positions with `exactCorners`; the model entries
//     finished before they are packed with `finish`, the same as
//     finish3MF of the package, deflating once)
//   threeMFEntries(parts, { name, may, plates, now, exactCorners, finish }) -> [[entry name, text]]
//     (`finish`: the model entry already finished)
//   threeMFFrame(parts, triangleCounts, options) -> { entries, model } | null
//     (the same members for parts welded by the caller, who writes the
//     mesh lines; see below)
//   zipEntries(entries, { level, now, finish }) -> Uint8Array (`finish`:
//     model entries pass the finishing pass first)
//   finish3MF(bytes) -> Uint8Array
// A part: name, hex (or color), position (flat x, y, z, nine a triangle),
// slot (1 when absent or 0), plate, group, groupName; optionally daIndex
// ({verts, tris}: the same mesh already indexed, taken instead of welding)
// and breaks (coordinate indices at which a separate shell starts).
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { inKeyOrder, PRINTERS } from './printer_settings.js';
import { completeProjectSettings } from './project_settings.js';

const ID_TAIL = '-0000-4000-8000-000000000000';
// The geometry host runs programs in a sandbox where every global name is
// looked up through the sandbox object, slowly: the hot loops below use
// these bindings instead of Math.
const { imul, floor, fround, min, max } = Math;
const SETTINGS_EXEMPT_BAMBU = new Set([
  'bed_exclude_area', 'printable_area', 'print_compatible_printers', 'upward_compatible_machine',
  'thumbnail_size', 'extruder_colour', 'bed_custom_texture', 'bed_custom_model', 'extruder_ams_count',
  'extruder_type', 'extruder_variant_list',
]);
const SETTINGS_EXEMPT_U1 = new Set([
  'deretraction_speed', 'extruder_colour', 'extruder_offset', 'long_retractions_when_cut',
  'max_layer_height', 'min_layer_height', 'nozzle_diameter', 'nozzle_volume_type', 'printable_area',
  'retract_before_wipe', 'retract_length_toolchange', 'retract_lift_above', 'retract_lift_below',
  'retract_lift_enforce', 'retract_restart_extra', 'retract_restart_extra_toolchange',
  'retract_when_changing_layer', 'retraction_distances_when_cut', 'retraction_length',
  'retraction_minimum_travel', 'retraction_speed', 'travel_slope', 'wipe', 'wipe_distance', 'z_hop',
  'z_hop_types', 'z_hop_when_prime',
]);

function problem(text) {
  throw new Error(text);
}

export function identifier(n) {
  return n.toString(16).padStart(8, '0') + ID_TAIL;
}

// Shortest round-trip decimal, no exponent, negative zero as "0".
export function numberText(value) {
  if (value === 0) return '0';
  const text = '' + value;
  if (!/e/i.test(text)) return text;
  const [mantissa, exponentText] = text.split(/e/i);
  const exponent = Number(exponentText);
  const negative = mantissa.startsWith('-');
  const digits = mantissa.replace('-', '').replace('.', '');
  const point = mantissa.replace('-', '').indexOf('.');
  const whole = (point < 0 ? mantissa.replace('-', '').length : point) + exponent;
  let out;
  if (whole <= 0) out = '0.' + '0'.repeat(-whole) + digits;
  else if (whole >= digits.length) out = digits + '0'.repeat(whole - digits.length);
  else out = digits.slice(0, whole) + '.' + digits.slice(whole);
  return (negative ? '-' : '') + out;
}

// Decimal with n digits nearest the float's exact value, halves away from zero.
// toFixed works on the exact binary value and takes the larger of two
// equally near digits, which for the magnitude is away from zero.
export function cut(value, n) {
  const magnitude = +(value < 0 ? -value : value).toFixed(n);
  return (value < 0 ? -magnitude : magnitude) || 0;
}

function roundHalfUp(value) {
  return floor(value + 0.5);
}

function millionths(value) {
  return roundHalfUp(value * 1e6) / 1e6;
}

// A corner of a mesh that is closed by position, as the file gives it: the
// shortest decimal that reads back as the very same 32-bit float. Readers
// that keep floats, as the slicers do, get the triangles exactly as they
// were cut; a coarser grid could turn a needle of a cap over.
export function floatDecimal(value) {
  const single = fround(value);
  if (single === 0 || single !== single || single === Infinity || single === -Infinity) return single;
  // Nine digits always read back; a decimal of n digits that reads back
  // means one of n + 1 does too, so the fewest are found by halving.
  let low = 1;
  let high = 9;
  let decimal = Number(single.toPrecision(9));
  while (low < high) {
    const digits = (low + high) >> 1;
    const shorter = Number(single.toPrecision(digits));
    if (fround(shorter) === single) {
      high = digits;
      decimal = shorter;
    } else {
      low = digits + 1;
    }
  }
  return decimal;
}

export function xmlText(value) {
  let out = '';
  for (const ch of String(value ?? '')) {
    const code = ch.codePointAt(0);
    if (code < 32 && code !== 9 && code !== 10 && code !== 13) continue;
    if (code === 0xfffe || code === 0xffff || (code >= 0xd800 && code <= 0xdfff)) continue;
    if (ch === '&') out += '&amp;';
    else if (ch === '<') out += '&lt;';
    else if (ch === '>') out += '&gt;';
    else if (ch === '"') out += '&quot;';
    else if (ch === "'") out += '&apos;';
    else if (code === 9) out += '&#9;';
    else if (code === 10) out += '&#10;';
    else if (code === 13) out += '&#13;';
    else out += ch;
  }
  return out;
}

function colourDigits(hex) {
  const text = String(hex ?? '').trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(text)) return text.slice(1).toUpperCase();
  if (/^#[0-9a-f]{3}$/.test(text)) return [...text.slice(1)].map((d) => d + d).join('').toUpperCase();
  return null;
}

export function displayColour(hex) {
  const digits = colourDigits(hex);
  return digits ? '#' + digits + 'FF' : '#CCCCCCFF';
}

export function filamentColour(hex) {
  const digits = colourDigits(hex);
  return digits ? '#' + digits : '#CCCCCC';
}

function partName(part, index) {
  return typeof part.name === 'string' && part.name !== '' ? part.name : '#' + (index + 1);
}

function slotOf(part) {
  return part.slot ? part.slot : 1;
}

// A bucket may hold vertices of other cells too; the distance test sorts
// them out.
function cellHash(cx, cy, cz) {
  return (imul(cx, 73856093) ^ imul(cy, 19349663) ^ imul(cz, 83492791)) >>> 0;
}

function dropDegenerate(indices) {
  const triangles = [];
  let dropped = 0;
  for (let t = 0; t + 2 < indices.length; t += 3) {
    const [a, b, c] = [indices[t], indices[t + 1], indices[t + 2]];
    if (a === b || b === c || a === c) dropped += 1;
    else triangles.push([a, b, c]);
  }
  return { triangles, dropped };
}

// An already indexed mesh: coordinates rounded to millionths, indices kept.
export function weldIndexed(verts, tris) {
  const vertices = [];
  for (let i = 0; i + 2 < verts.length; i += 3) {
    vertices.push([millionths(verts[i]), millionths(verts[i + 1]), millionths(verts[i + 2])]);
  }
  return { vertices, ...dropDegenerate(tris) };
}

function weldPart(part, exact) {
  const index = part.daIndex;
  if (index && index.verts && index.tris) return weldIndexed(index.verts, index.tris);
  return weld(part.position || part.triangles, part.breaks, exact);
}

// Indexed mesh of one part: vertices within 0.001 mm become one, or with
// `exact` only corners at the very same position (meshes that are closed
// by position already, whose sub-micrometre edges a merge would cut).
export function weld(position, breaks, exact = false) {
  if (exact) return weldExact(position);
  const cells = new CellTable(position.length / 3);
  const stored = new Float64Array(position.length);
  let count = 0;
  const indices = new Int32Array(position.length / 3);
  const nextBreak = Array.isArray(breaks) ? [...breaks] : [];
  for (let i = 0; i + 2 < position.length; i += 3) {
    while (nextBreak.length > 0 && i >= nextBreak[0]) {
      nextBreak.shift();
      cells.forget();
    }
    const x = position[i];
    const y = position[i + 1];
    const z = position[i + 2];
    const cx = roundHalfUp(x * 1000);
    const cy = roundHalfUp(y * 1000);
    const cz = roundHalfUp(z * 1000);
    let found = -1;
    for (let dx = -1; dx <= 1 && found < 0; dx++) {
      for (let dy = -1; dy <= 1 && found < 0; dy++) {
        for (let dz = -1; dz <= 1 && found < 0; dz++) {
          for (let index = cells.first(cellHash(cx + dx, cy + dy, cz + dz)); index >= 0; index = cells.next(index)) {
            const ex = stored[index * 3] - x;
            const ey = stored[index * 3 + 1] - y;
            const ez = stored[index * 3 + 2] - z;
            if (ex * ex + ey * ey + ez * ez <= 0.001 * 0.001) {
              found = index;
              break;
            }
          }
        }
      }
    }
    if (found < 0) {
      found = count++;
      stored[found * 3] = millionths(x);
      stored[found * 3 + 1] = millionths(y);
      stored[found * 3 + 2] = millionths(z);
      cells.add(cellHash(cx, cy, cz), found);
    }
    indices[i / 3] = found;
  }
  const vertices = new Array(count);
  for (let v = 0; v < count; v++) vertices[v] = [stored[v * 3], stored[v * 3 + 1], stored[v * 3 + 2]];
  return { vertices, ...dropDegenerate(indices) };
}

// The weld's buckets: vertices by cell hash, each bucket in the order its
// vertices were added, in flat typed arrays (open addressing on the hash).
// `forget` empties the table for the next shell without clearing it.
class CellTable {
  constructor(vertices) {
    let size = 16;
    while (size < vertices * 2) size *= 2;
    this.mask = size - 1;
    this.keys = new Uint32Array(size);
    this.heads = new Int32Array(size);
    this.tails = new Int32Array(size);
    this.stamps = new Uint32Array(size);
    this.after = new Int32Array(Math.max(1, vertices)).fill(-1);
    this.stamp = 1;
  }
  forget() {
    this.stamp += 1;
  }
  slot(hash) {
    let slot = hash & this.mask;
    while (this.stamps[slot] === this.stamp && this.keys[slot] !== hash) slot = (slot + 1) & this.mask;
    return slot;
  }
  first(hash) {
    const slot = this.slot(hash);
    return this.stamps[slot] === this.stamp ? this.heads[slot] : -1;
  }
  next(index) {
    return this.after[index];
  }
  add(hash, index) {
    const slot = this.slot(hash);
    if (this.stamps[slot] === this.stamp) {
      this.after[this.tails[slot]] = index;
      this.tails[slot] = index;
    } else {
      this.stamps[slot] = this.stamp;
      this.keys[slot] = hash;
      this.heads[slot] = index;
      this.tails[slot] = index;
    }
  }
}

// The same table as the tolerant weld, but a corner joins only a stored one
// at its very position: one look-up in its own cell instead of 27.
function weldExact(position) {
  const cells = new CellTable(position.length / 3);
  const stored = new Float64Array(position.length);
  let count = 0;
  const indices = new Int32Array(position.length / 3);
  for (let i = 0; i + 2 < position.length; i += 3) {
    const x = position[i];
    const y = position[i + 1];
    const z = position[i + 2];
    const hash = cellHash(roundHalfUp(x * 1000), roundHalfUp(y * 1000), roundHalfUp(z * 1000));
    let found = -1;
    for (let index = cells.first(hash); index >= 0; index = cells.next(index)) {
      if (stored[index * 3] === x && stored[index * 3 + 1] === y && stored[index * 3 + 2] === z) {
        found = index;
        break;
      }
    }
    if (found < 0) {
      found = count++;
      stored[found * 3] = x;
      stored[found * 3 + 1] = y;
      stored[found * 3 + 2] = z;
      cells.add(hash, found);
    }
    indices[i / 3] = found;
  }
  const vertices = new Array(count);
  for (let v = 0; v < count; v++) {
    vertices[v] = [floatDecimal(stored[v * 3]), floatDecimal(stored[v * 3 + 1]), floatDecimal(stored[v * 3 + 2])];
  }
  return { vertices, ...dropDegenerate(indices) };
}

function checkParts(parts) {
  if (!Array.isArray(parts) || parts.length === 0) problem('Không có khối nào để ghi vào 3MF.');
  parts.forEach((part, index) => {
    const position = part.position || part.triangles || [];
    const name = partName(part, index);
    if (position.length === 0) problem('Khối “' + name + '” không có tam giác nào — không ghi được 3MF.');
    if (position.length % 9 !== 0) {
      problem('Khối “' + name + '” có ' + position.length + ' toạ độ, không chia hết cho 9 — lưới dở dang, không ghi được 3MF.');
    }
  });
}

function groupObjects(parts, objectName) {
  const objects = [];
  const byGroup = new Map();
  parts.forEach((part, index) => {
    const key = part.group === undefined || part.group === null ? null : part.group;
    let object = byGroup.get(key);
    if (!object) {
      const named = key !== null && typeof part.groupName === 'string' && part.groupName !== '';
      object = { name: named ? part.groupName : objectName || 'model', plate: Math.max(1, part.plate || 1), parts: [] };
      byGroup.set(key, object);
      objects.push(object);
    }
    object.parts.push(index);
  });
  return objects;
}

function element(indent, text) {
  return ' '.repeat(indent) + text;
}

function attributes(list) {
  return list.map(([name, value]) => ` ${name}="${xmlText(value)}"`).join('');
}

function selfClosed(indent, name, list) {
  return element(indent, `<${name}${attributes(list)}/>`);
}

function metadataLine(indent, name, text) {
  return element(indent, `<metadata name="${xmlText(name)}">${xmlText(text)}</metadata>`);
}

const DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>';
const MODEL_OPEN =
  '<model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"' +
  ' xmlns:BambuStudio="http://schemas.bambulab.com/package/2021"' +
  ' xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06" requiredextensions="p">';
const RELATIONSHIP_TYPE = 'http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel';

function rels(target) {
  return [
    DECLARATION,
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
    selfClosed(1, 'Relationship', [['Target', target], ['Id', 'rel-1'], ['Type', RELATIONSHIP_TYPE]]),
    '</Relationships>',
  ].join('\n');
}

function contentTypes() {
  return [
    DECLARATION,
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">',
    selfClosed(1, 'Default', [['Extension', 'rels'], ['ContentType', 'application/vnd.openxmlformats-package.relationships+xml']]),
    selfClosed(1, 'Default', [['Extension', 'model'], ['ContentType', 'application/vnd.ms-package.3dmanufacturing-3dmodel+xml']]),
    selfClosed(1, 'Default', [['Extension', 'config'], ['ContentType', 'application/vnd.ms-printing.3dmanufacturing-3dmodel-config+xml']]),
    '</Types>',
  ].join('\n');
}

function today(now) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${now.getUTCFullYear()}-${pad(now.getUTCMonth() + 1)}-${pad(now.getUTCDate())}`;
}

// Each coloured part is a mesh object of its own, with its colour, and
// each build object an object of components naming its parts' mesh
// objects: slicers load the components of a build object as its parts,
// each on its filament. All of them are in the one model, the mesh
// objects first: a reader that takes objects in order meets no component
// before the object it names.
function mainModel(parts, objects, meshes, materialId, title, date, finish) {
  const { head, components, tail } = modelEnds(parts, objects, materialId, title, date, finish);
  const bodies = parts.map((part, p) => meshObjectOpening(part, p, materialId) + meshText(meshes[p]));
  return [head, ...bodies, components, tail].join('\n');
}

// The model text before the first mesh object (the model element, its
// metadata and the materials), the component objects after the last one,
// and what follows them (the build).
function modelEnds(parts, objects, materialId, title, date, finish) {
  const lines = [DECLARATION, MODEL_OPEN];
  const metadata = [
    ['Application', 'BambuStudio-02.08.02.60'], ['BambuStudio:3mfVersion', '1'], ['Copyright', ''],
    ['CreationDate', date], ['Description', ''], ['Designer', ''], ['DesignerCover', ''],
    ['DesignerUserId', ''], ['License', ''], ['ModificationDate', date], ['Origin', ''],
    ['ProfileCover', ''], ['ProfileDescription', ''], ['ProfileTitle', ''], ['Title', title],
  ];
  for (const [name, text] of metadata) lines.push(metadataLine(1, name, text));
  lines.push(element(1, '<resources>'));
  lines.push(element(2, `<basematerials id="${materialId}">`));
  parts.forEach((part) => {
    const name = typeof part.name === 'string' && part.name !== '' ? part.name : 'Khe ' + slotOf(part);
    lines.push(selfClosed(3, 'base', [['name', name], ['displaycolor', displayColour(part.hex ?? part.color)]]));
  });
  lines.push(element(2, '</basematerials>'));
  const head = lines.join('\n');
  const components = objects.map((object, b) => componentObject(object, b)).join('\n');
  const tail = [element(1, '</resources>'), element(1, `<build p:UUID="${identifier(9000)}">`)];
  objects.forEach((object, b) => {
    tail.push(selfClosed(2, 'item', [['objectid', object.id], ['p:UUID', identifier(9001 + b)],
      ['transform', object.transform], ['printable', '1']]));
  });
  tail.push(element(1, '</build>'));
  tail.push('</model>');
  // Only the head (the model element and its metadata) and the build hold
  // what the finishing pass changes: the mesh lines, nearly all of the
  // text, are not scanned again, nor the components, which hold neither.
  const production = PRODUCTION_NS.test(head);
  const finished = (text) => (finish ? finishModelText(text, production) : text);
  return { head: finished(head), components, tail: finished(tail.join('\n')) };
}

// Named as the part, so that every 3MF reader shows the part's name, not
// only the slicers that read the settings entries.
function meshObjectOpening(part, p, materialId) {
  return element(2, `<object${attributes([['id', p + 1], ['p:UUID', identifier(p + 1)], ['type', 'model'],
    ['pid', materialId], ['pindex', p], ['name', partName(part, p)]])}>`);
}

function componentObject(object, b) {
  const lines = [element(2, `<object${attributes([['id', object.id], ['p:UUID', identifier(7001 + b)], ['type', 'model'],
    ['name', object.name]])}>`), element(3, '<components>')];
  for (const p of object.parts) {
    lines.push(selfClosed(4, 'component', [['objectid', p + 1], ['p:UUID', identifier(7100 + p)],
      ['transform', '1 0 0 0 1 0 0 0 1 0 0 0']]));
  }
  lines.push(element(3, '</components>'), element(2, '</object>'));
  return lines.join('\n');
}

// One mesh object's mesh element after its opening tag, its lines built
// as one string: far less garbage than a line array for hundreds of
// thousands of lines. The desktop's own writer
// (src/native_maker/maker_3mf_mesh.cpp) writes the same text.
export function meshText(mesh) {
  let out = '\n   <mesh>\n    <vertices>';
  // Numbers need no escaping: the mesh lines, by far the most, are
  // written directly.
  for (const v of mesh.vertices) out += `\n     <vertex x="${numberText(v[0])}" y="${numberText(v[1])}" z="${numberText(v[2])}"/>`;
  out += '\n    </vertices>\n    <triangles>';
  for (const t of mesh.triangles) out += `\n     <triangle v1="${t[0]}" v2="${t[1]}" v3="${t[2]}"/>`;
  return out + '\n    </triangles>\n   </mesh>\n  </object>';
}

function configMeta(indent, key, value) {
  return selfClosed(indent, 'metadata', [['key', key], ['value', value]]);
}

function modelSettings(parts, meshes, objects, plateCount, plateNames, may) {
  const lines = [DECLARATION, '<config>'];
  objects.forEach((object) => {
    const faces = object.parts.reduce((sum, p) => sum + meshes[p].triangles.length, 0);
    lines.push(element(2, `<object id="${object.id}">`));
    lines.push(configMeta(4, 'name', object.name));
    lines.push(configMeta(4, 'extruder', slotOf(parts[object.parts[0]])));
    lines.push(selfClosed(4, 'metadata', [['face_count', faces]]));
    for (const p of object.parts) {
      lines.push(element(4, `<part${attributes([['id', p + 1], ['subtype', 'normal_part'], ['uuid', identifier(500 + p)]])}>`));
      lines.push(configMeta(6, 'name', partName(parts[p], p)));
      lines.push(configMeta(6, 'matrix', '1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1'));
      lines.push(configMeta(6, 'extruder', slotOf(parts[p])));
      lines.push(selfClosed(6, 'mesh_stat', [['face_count', meshes[p].triangles.length], ['edges_fixed', '0'],
        ['degenerate_facets', '0'], ['facets_removed', '0'], ['facets_reversed', '0'], ['backwards_edges', '0']]));
      lines.push(element(4, '</part>'));
    }
    lines.push(element(2, '</object>'));
  });
  const highest = Math.max(1, ...parts.map(slotOf));
  for (let k = 1; k <= plateCount; k++) {
    lines.push(element(2, '<plate>'));
    lines.push(configMeta(4, 'plater_id', k));
    lines.push(configMeta(4, 'plater_name', (plateNames && plateNames[k - 1]) || ''));
    lines.push(configMeta(4, 'locked', 'false'));
    lines.push(configMeta(4, 'filament_map_mode', 'Auto For Flush'));
    if (may === 'u1') lines.push(configMeta(4, 'filament_maps', Array(Math.max(4, highest)).fill('1').join(' ')));
    objects.forEach((object, b) => {
      if (object.plate !== k) return;
      lines.push(element(4, '<model_instance>'));
      lines.push(configMeta(6, 'object_id', object.id));
      lines.push(configMeta(6, 'instance_id', '0'));
      lines.push(configMeta(6, 'identify_id', 463 + b));
      lines.push(element(4, '</model_instance>'));
    });
    lines.push(element(2, '</plate>'));
  }
  lines.push(element(2, '<assemble>'));
  for (const object of objects) {
    lines.push(selfClosed(3, 'assemble_item', [['object_id', object.id], ['instance_id', '0'],
      ['transform', object.transform], ['offset', '0 0 0']]));
  }
  lines.push(element(2, '</assemble>'));
  lines.push('</config>');
  return lines.join('\n');
}

function firstColourOfSlot(parts, s) {
  const part = parts.find((p) => slotOf(p) === s && (p.hex ?? p.color));
  return part ? filamentColour(part.hex ?? part.color) : null;
}

// Keys that completeProjectSettings sizes to the filament count itself.
const SIZED_WHEN_MADE_WHOLE = new Set(['different_settings_to_system', 'inherits_group', 'flush_volumes_matrix', 'flush_volumes_vector']);

export function projectSettings(may, parts) {
  const settings = structuredClone(PRINTERS[may].settings);
  if (may === 'bambu') {
    const S = Math.max(1, ...parts.map(slotOf));
    if (S > settings.filament_colour.length) {
      for (const key of Object.keys(settings)) {
        const list = settings[key];
        if (!Array.isArray(list) || SETTINGS_EXEMPT_BAMBU.has(key) || key.startsWith('machine_max_') || SIZED_WHEN_MADE_WHOLE.has(key)) continue;
        if (list.length > 0 && list.length % 4 === 0) {
          const per = list.length / 4;
          const out = [];
          for (let s = 1; s <= S; s++) out.push(...list.slice((Math.min(s, 4) - 1) * per, Math.min(s, 4) * per));
          settings[key] = out;
        }
      }
    }
    for (let s = 1; s <= S; s++) settings.filament_colour[s - 1] = firstColourOfSlot(parts, s) ?? '#CCCCCC';
  } else {
    const S = Math.max(4, ...parts.map(slotOf));
    if (S > 4) {
      for (const key of Object.keys(settings)) {
        const list = settings[key];
        if (Array.isArray(list) && list.length === 4 && !SETTINGS_EXEMPT_U1.has(key) && !SIZED_WHEN_MADE_WHOLE.has(key)) {
          settings[key] = Array.from({ length: S }, (_, i) => list[Math.min(i, 3)]);
        }
      }
    }
    for (let s = 1; s <= S; s++) settings.filament_colour[s - 1] = firstColourOfSlot(parts, s) ?? '#FFFFFF';
  }
  settings.from = 'project';
  return inKeyOrder(completeProjectSettings(settings));
}

function sliceInfo(parts, plateCount, profile) {
  const lines = [DECLARATION, '<config>', element(2, '<header>'),
    selfClosed(4, 'header_item', [['key', 'X-BBL-Client-Type'], ['value', 'slicer']]),
    selfClosed(4, 'header_item', [['key', 'X-BBL-Client-Version'], ['value', '1.0.0']]),
    element(2, '</header>')];
  const slots = Math.max(1, ...parts.map(slotOf), profile.khe);
  const colours = Array(slots).fill('#CCCCCC');
  for (const part of parts) colours[slotOf(part) - 1] = filamentColour(part.hex ?? part.color);
  for (let k = 1; k <= plateCount; k++) {
    lines.push(element(2, '<plate>'));
    lines.push(configMeta(4, 'index', k));
    lines.push(configMeta(4, 'printer_model_id', profile.ten));
    lines.push(configMeta(4, 'nozzle_diameters', profile.voi[0]));
    for (let s = 1; s <= slots; s++) {
      lines.push(selfClosed(4, 'filament', [['id', s], ['type', 'PLA'], ['color', colours[s - 1]], ['used_m', '0'], ['used_g', '0']]));
    }
    lines.push(element(2, '</plate>'));
  }
  lines.push('</config>');
  return lines.join('\n');
}

// PrusaSlicer reads this entry, not the project's settings: it loads each
// mesh object the build reaches as an object of its own and takes an
// entry's volumes as triangle ranges of the mesh object of its id. So the
// entry names every part's mesh object, with one volume of all its
// triangles on its filament, and that slicer too prints each part in its
// colour.
function slic3rConfig(parts, meshes) {
  const lines = [DECLARATION, '<config>'];
  parts.forEach((part, p) => {
    const name = partName(part, p);
    lines.push(element(2, `<object id="${p + 1}">`));
    lines.push(selfClosed(4, 'metadata', [['type', 'object'], ['key', 'name'], ['value', name]]));
    lines.push(element(4, `<volume firstid="0" lastid="${meshes[p].triangles.length - 1}">`));
    lines.push(selfClosed(6, 'metadata', [['type', 'volume'], ['key', 'name'], ['value', name]]));
    lines.push(selfClosed(6, 'metadata', [['type', 'volume'], ['key', 'volume_type'], ['value', 'ModelPart']]));
    lines.push(selfClosed(6, 'metadata', [['type', 'volume'], ['key', 'extruder'], ['value', slotOf(part)]]));
    lines.push(element(4, '</volume>'));
    lines.push(element(2, '</object>'));
  });
  lines.push('</config>');
  return lines.join('\n');
}

function cutInformation(objects) {
  const lines = ['<?xml version="1.0" encoding="utf-8"?>', '<objects>'];
  objects.forEach((object, b) => {
    lines.push(element(1, `<object id="${b + 1}">`));
    lines.push(selfClosed(2, 'cut_id', [['id', '0'], ['check_sum', '1'], ['connectors_cnt', '0']]));
    lines.push(element(1, '</object>'));
  });
  lines.push('</objects>');
  return lines.join('\n');
}

function placeObjects(parts, meshes, objects, profile) {
  const plateCount = Math.max(1, ...parts.map((p) => p.plate || 1));
  const G = Math.ceil(Math.sqrt(plateCount));
  const [bedW, bedD] = profile ? profile.ban : [256, 256];
  objects.forEach((object) => {
    let cx = 0;
    let cy = 0;
    if (objects.length > 1) {
      let lowX = Infinity, highX = -Infinity, lowY = Infinity, highY = -Infinity;
      for (const p of object.parts) {
        for (const v of meshes[p].vertices) {
          lowX = min(lowX, v[0]); highX = max(highX, v[0]);
          lowY = min(lowY, v[1]); highY = max(highY, v[1]);
        }
      }
      cx = cut((lowX + highX) / 2, 4);
      cy = cut((lowY + highY) / 2, 4);
      for (const p of object.parts) {
        for (const v of meshes[p].vertices) {
          v[0] = cut(v[0] - cx, 6);
          v[1] = cut(v[1] - cy, 6);
        }
      }
    }
    const k = object.plate;
    const plateX = ((k - 1) % G) * bedW * 1.2;
    const plateY = -Math.floor((k - 1) / G) * bedD * 1.2;
    const x = cut(128 + cx + plateX, 4);
    const y = cut(128 + cy + plateY, 4);
    object.transform = `1 0 0 0 1 0 0 0 1 ${numberText(x)} ${numberText(y)} 0`;
  });
  return plateCount;
}

export function threeMFEntries(parts, options = {}) {
  checkParts(parts);
  const meshes = parts.map((part, index) => {
    const mesh = weldPart(part, options.exactCorners === true);
    if (mesh.triangles.length === 0) emptyAfterWeld(part, index, mesh.dropped);
    return mesh;
  });
  const plan = planProject(parts, meshes, options);
  const model = mainModel(parts, plan.objects, meshes, plan.materialId, plan.title, plan.date, options.finish === true);
  return projectMembers(parts, meshes, plan, options, model);
}

function emptyAfterWeld(part, index, dropped) {
  problem('Khối “' + partName(part, index) + '” chỉ còn tam giác suy biến sau khi hàn đỉnh (' + dropped + ' tam giác bị loại) — không ghi được 3MF.');
}

// The objects, their ids and places, the plates and the model's names.
function planProject(parts, meshes, options) {
  const may = options.may === 'u1' ? 'u1' : 'bambu';
  const profile = PRINTERS[may].profile;
  const objects = groupObjects(parts, options.name);
  objects.forEach((object, b) => {
    object.id = parts.length + 1 + b;
  });
  const materialId = parts.length + 1 + objects.length;
  const plateCount = placeObjects(parts, meshes, objects, profile);
  return { may, profile, objects, materialId, plateCount, title: options.name || 'model', date: today(options.now || new Date()) };
}

function projectMembers(parts, meshes, plan, options, model) {
  const { may, profile, objects, plateCount } = plan;
  const entries = [
    ['[Content_Types].xml', contentTypes()],
    ['_rels/.rels', rels('/3D/3dmodel.model')],
    ['3D/3dmodel.model', model],
    ['Metadata/model_settings.config', modelSettings(parts, meshes, objects, plateCount, options.plates, may)],
    ['Metadata/project_settings.config', JSON.stringify(projectSettings(may, parts), null, 4)],
    ['Metadata/slice_info.config', sliceInfo(parts, plateCount, profile)],
    ['Metadata/Slic3r_PE_model.config', slic3rConfig(parts, meshes)],
  ];
  if (may === 'bambu') entries.push(['Metadata/cut_information.xml', cutInformation(objects)]);
  const sequence = {};
  for (let k = 1; k <= plateCount; k++) sequence['plate_' + k] = { nozzle_sequence: [], optimal_assignment: [], sequence: [] };
  entries.push(['Metadata/filament_sequence.json', JSON.stringify(sequence)]);
  return entries;
}

// The project of parts welded by the caller, whose mesh lines the caller
// writes too: every member as threeMFEntries gives it, but the model's
// text null, and the model's text around its meshes: `head`, per mesh
// object its opening tag and the part whose mesh it holds (`objects`:
// [{opening, part}]), the component objects (`components`) and `tail`;
// joined with line breaks, the head, each opening tag followed by its
// part's mesh, the components and the tail are the model's text.
// `triangleCounts[p]`: part p's triangles after the weld. Only a project of
// one object: several are moved apart by their meshes' extents, which the
// caller does not give (null then).
export function threeMFFrame(parts, triangleCounts, options = {}) {
  checkParts(parts);
  if (!Array.isArray(triangleCounts) || triangleCounts.length !== parts.length) problem('Số tam giác của các khối không khớp với các khối.');
  const meshes = parts.map((part, index) => {
    const count = triangleCounts[index];
    if (!Number.isInteger(count) || count < 0) problem('Số tam giác của khối “' + partName(part, index) + '” không hợp lệ.');
    if (count === 0) emptyAfterWeld(part, index, (part.position || part.triangles).length / 9);
    return { triangles: { length: count }, vertices: [] };
  });
  if (groupObjects(parts, options.name).length !== 1) return null;
  const plan = planProject(parts, meshes, options);
  const { head, components, tail } = modelEnds(parts, plan.objects, plan.materialId, plan.title, plan.date, options.finish === true);
  const objects = parts.map((part, p) => ({ opening: meshObjectOpening(part, p, plan.materialId), part: p }));
  return { entries: projectMembers(parts, meshes, plan, options, null), model: { head, objects, components, tail } };
}

export function zipEntries(entries, options = {}) {
  const files = {};
  const level = options.level ?? 6;
  const mtime = options.now || new Date();
  for (const [name, text] of entries) {
    const finished = options.finish && name.endsWith('.model') ? finishModelText(text) : text;
    files[name] = [strToU8(finished), { level, mtime }];
  }
  return zipSync(files);
}

export function make3MF(parts, options = {}) {
  return zipEntries(threeMFEntries(parts, options), { level: options.level ?? 6, now: options.now });
}

// ----- finishing -----

const PRODUCTION_NS = /xmlns:p\s*=\s*["']http:\/\/schemas\.microsoft\.com\/3dmanufacturing\/production\/2015\/06["']/;
const STANDARD_NAMES = new Set(['Title', 'Designer', 'Description', 'Copyright', 'LicenseTerms', 'Rating',
  'Application', 'CreationDate', 'ModificationDate']);

// `production`: whether the model declares the production prefix, for a
// piece of a model text whose model element is in another piece.
export function finishModelText(text, production = PRODUCTION_NS.test(text)) {
  let out = text;
  if (production) {
    out = out.replace(/<item\b[^>]*>/g, (tag) => tag.replace(/(\s)printable(\s*=)/, '$1p:printable$2'));
  }
  out = out.replace(/<metadata\b([^>]*?)(?<!\/)>([^<]*)<\/metadata>/g, (whole, attrs, content) => {
    const name = /\bname\s*=\s*(?:"([^"]*)"|'([^']*)')/.exec(attrs);
    if (!name) return whole;
    const value = name[1] ?? name[2];
    if (value.includes(':') || STANDARD_NAMES.has(value) || content.trim() !== '') return whole;
    return '';
  });
  return out;
}

export function finish3MF(bytes, now = new Date()) {
  const entries = unzipSync(bytes);
  const files = {};
  for (const name of Object.keys(entries)) {
    let data = entries[name];
    if (name.endsWith('.model')) {
      const text = strFromU8(data);
      const finished = finishModelText(text);
      if (finished !== text) data = strToU8(finished);
    }
    files[name] = [data, { level: 6, mtime: now }];
  }
  return zipSync(files);
}
