// Print files from arranged objects: the 3MF project (one coloured mesh
// object per part, one object put together from its parts' meshes per print
// object, beds as plates, with the settings that slicers read for names and
// filaments), binary STL, and applying a bed arrangement to an exported file
// before it is saved.
import { zipSync } from 'fflate';
import { saveFile, type SaveOptions } from '../native/bridge';
import { binaryStl } from './binaryStl';
import { meshBounds, translateParts, type PrintObject, type PrintPart, type ViewerLayout } from './printLayout';

const ENCODER = new TextEncoder();
const CORE_NAMESPACE = 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02';

export function escapeXml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

interface WrittenPart {
  id: number;
  name: string;
  colour: number;
  extruder: number;
  vertices: string[];
  triangles: [number, number, number][];
}

interface WrittenObject {
  id: number;
  name: string;
  plate: number;
  parts: WrittenPart[];
}

// A coordinate to 4 decimals, "-0.0000" written "0.0000": corners a hair
// either side of zero are one vertex.
function fixed4(value: number): string {
  const text = value.toFixed(4);
  return text === '-0.0000' ? '0.0000' : text;
}

// Vertices are shared when their 4-decimal texts are equal; a triangle with
// two equal corners after that rounding is left out.
function meshOf(part: PrintPart): Pick<WrittenPart, 'vertices' | 'triangles'> {
  const index = new Map<string, number>();
  const vertices: string[] = [];
  const triangles: [number, number, number][] = [];
  const t = part.triangles;
  const text = (i: number) => `x="${fixed4(t[i])}" y="${fixed4(t[i + 1])}" z="${fixed4(t[i + 2])}"`;
  const vertex = (key: string) => {
    let at = index.get(key);
    if (at === undefined) {
      at = vertices.length;
      index.set(key, at);
      vertices.push(key);
    }
    return at;
  };
  for (let i = 0; i < t.length; i += 9) {
    const a = text(i);
    const b = text(i + 3);
    const c = text(i + 6);
    if (a !== b && b !== c && a !== c) triangles.push([vertex(a), vertex(b), vertex(c)]);
  }
  return { vertices, triangles };
}

// Ids from 2: each object's parts, then the object. A part whose triangles
// all fall away holds no mesh and is left out, as is an object left
// without parts.
function layoutObjects(objects: readonly PrintObject[], colours: string[]): WrittenObject[] {
  let next = 2;
  const written: WrittenObject[] = [];
  for (const object of objects) {
    const parts: WrittenPart[] = [];
    for (const part of object.parts) {
      const mesh = meshOf(part);
      if (mesh.triangles.length === 0) continue;
      const colour = colours.indexOf(part.color.toUpperCase());
      const extruder = typeof part.slot === 'number' && Number.isFinite(part.slot) ? part.slot : colour + 1;
      parts.push({ id: next++, name: part.name, colour, extruder, ...mesh });
    }
    if (parts.length > 0) written.push({ id: next++, name: object.name, plate: object.plate, parts });
  }
  return written;
}

function modelXml(objects: WrittenObject[], colours: string[], title: string): string {
  const out: string[] = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    `<model unit="millimeter" xml:lang="en-US" xmlns="${CORE_NAMESPACE}">`,
    ` <metadata name="Title">${escapeXml(title)}</metadata>`,
    ' <metadata name="Application">Brelvo</metadata>',
    ' <resources>',
    '  <basematerials id="1">',
    ...colours.map((c) => `   <base name="${escapeXml(c)}" displaycolor="${escapeXml(c)}FF"/>`),
    '  </basematerials>',
  ];
  // Each part a mesh object of its own, then the print object put together
  // from them: the slicers load the print object with one part per mesh
  // object, each on its own filament. Every object comes after the objects
  // it names, which readers that take the model in one pass need.
  for (const object of objects) {
    for (const part of object.parts) {
      out.push(`  <object id="${part.id}" type="model" pid="1" pindex="${part.colour}" name="${escapeXml(part.name)}">`, '   <mesh>', '    <vertices>');
      for (const v of part.vertices) out.push(`     <vertex ${v}/>`);
      out.push('    </vertices>', '    <triangles>');
      for (const [a, b, c] of part.triangles) out.push(`     <triangle v1="${a}" v2="${b}" v3="${c}" pid="1" p1="${part.colour}"/>`);
      out.push('    </triangles>', '   </mesh>', '  </object>');
    }
    out.push(`  <object id="${object.id}" type="model" name="${escapeXml(object.name)}">`, '   <components>');
    for (const part of object.parts) out.push(`    <component objectid="${part.id}"/>`);
    out.push('   </components>', '  </object>');
  }
  out.push(' </resources>', ' <build>');
  for (const object of objects) out.push(`  <item objectid="${object.id}"/>`);
  out.push(' </build>', '</model>');
  return out.join('\n');
}

const meta = (key: string, value: string | number) => `<metadata key="${key}" value="${escapeXml(String(value))}"/>`;

function modelSettingsXml(objects: WrittenObject[]): string {
  const out = ['<?xml version="1.0" encoding="UTF-8"?>', '<config>'];
  for (const object of objects) {
    out.push(` <object id="${object.id}">`, `  ${meta('name', object.name)}`, `  ${meta('extruder', 1)}`);
    for (const part of object.parts) {
      out.push(`  <part id="${part.id}" subtype="normal_part">`, `   ${meta('name', part.name)}`, `   ${meta('extruder', part.extruder)}`, '  </part>');
    }
    out.push(' </object>');
  }
  const plates: number[] = [];
  for (const object of objects) if (!plates.includes(object.plate)) plates.push(object.plate);
  for (const plate of plates) {
    out.push(' <plate>', `  ${meta('plater_id', plate + 1)}`, `  ${meta('plater_name', 'Bàn ' + (plate + 1))}`, `  ${meta('locked', 'false')}`);
    for (const object of objects.filter((o) => o.plate === plate)) {
      out.push('  <model_instance>', `   ${meta('object_id', object.id)}`, `   ${meta('instance_id', 0)}`, `   ${meta('identify_id', object.id)}`, '  </model_instance>');
    }
    out.push(' </plate>');
  }
  out.push('</config>');
  return out.join('\n');
}

// The volumes PrusaSlicer reads: it loads each mesh object of the model as
// an object of its own, so each part's entry is its mesh object's, one
// volume of all its triangles with the part's name and filament.
function slicerModelXml(objects: WrittenObject[]): string {
  const out = ['<?xml version="1.0" encoding="UTF-8"?>', '<config>'];
  const typed = (type: string, key: string, value: string | number) => `<metadata type="${type}" key="${key}" value="${escapeXml(String(value))}"/>`;
  for (const part of objects.flatMap((object) => object.parts)) {
    out.push(
      ` <object id="${part.id}">`,
      `  ${typed('object', 'name', part.name)}`,
      `  <volume firstid="0" lastid="${part.triangles.length - 1}">`,
      `   ${typed('volume', 'name', part.name)}`,
      `   ${typed('volume', 'extruder', part.extruder)}`,
      `   ${typed('volume', 'volume_type', 'ModelPart')}`,
      '  </volume>',
      ' </object>',
    );
  }
  out.push('</config>');
  return out.join('\n');
}

function contentTypes(withJson: boolean): string {
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">',
    ' <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
    ' <Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/>',
    ' <Default Extension="config" ContentType="text/xml"/>',
    ...(withJson ? [' <Default Extension="json" ContentType="application/json"/>'] : []),
    '</Types>',
  ].join('\n');
}

const RELS = [
  '<?xml version="1.0" encoding="UTF-8"?>',
  '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
  ' <Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>',
  '</Relationships>',
].join('\n');

export function write3mfProject(objects: readonly PrintObject[], title = 'kestrum-keycap', extra: Record<string, Uint8Array> = {}): Uint8Array {
  const colours: string[] = [];
  for (const object of objects) {
    for (const part of object.parts) {
      const colour = part.color.toUpperCase();
      if (!colours.includes(colour)) colours.push(colour);
    }
  }
  const written = layoutObjects(objects, colours);
  const files: Record<string, Uint8Array> = {
    '[Content_Types].xml': ENCODER.encode(contentTypes(Object.keys(extra).some((name) => name.endsWith('.json')))),
    '_rels/.rels': ENCODER.encode(RELS),
    '3D/3dmodel.model': ENCODER.encode(modelXml(written, colours, title)),
    'Metadata/model_settings.config': ENCODER.encode(modelSettingsXml(written)),
    'Metadata/Slic3r_PE_model.config': ENCODER.encode(slicerModelXml(written)),
    ...extra,
  };
  return zipSync(files, { level: 6 });
}

export function writeStl(parts: readonly PrintPart[]): Uint8Array {
  meshBounds(parts);
  return binaryStl(parts);
}

export interface LaidOutFile {
  bytes: Uint8Array;
  name: string;
}

// The exported file with the bed arrangement applied: a 3MF becomes the
// project of the arranged objects with the layout member that tells the
// print preparation to keep the placement; an STL holds the arranged parts,
// one STL per bed in a ZIP when there are several beds.
export function applyLayout(bytes: Uint8Array, name: string, layout: ViewerLayout | null | undefined): LaidOutFile {
  const lower = name.toLowerCase();
  if (!layout || layout.objects.length === 0 || !(lower.endsWith('.stl') || lower.endsWith('.3mf'))) return { bytes, name };
  if (lower.endsWith('.3mf')) {
    const member = ENCODER.encode(JSON.stringify({ bed: layout.bed, plates: layout.plates, preservePlacement: true }));
    return { bytes: write3mfProject(layout.objects, name.slice(0, -4), { 'Metadata/Brelvo/layout.json': member }), name };
  }
  const beds = [...new Set(layout.objects.map((object) => object.plate))].sort((a, b) => a - b);
  if (beds.length <= 1) return { bytes: writeStl(layout.objects.flatMap((object) => object.parts)), name };
  const files: Record<string, Uint8Array> = {};
  for (const bed of beds) {
    files[`ban-in-${bed + 1}.stl`] = writeStl(layout.objects.filter((object) => object.plate === bed).flatMap((object) => object.parts));
  }
  return { bytes: zipSync(files, { level: 6 }), name: name.slice(0, -4) + '-ban-in.zip' };
}

// The beds of a build whose preview lays plate k beside plate 1, moved
// right by (k - 1) x (bed + 20) mm, each plate centred on its own origin:
// the parts of each bed moved back onto it, as a layout that saves one STL
// per bed. Null for a build on one bed.
export function platesSideBySide(parts: readonly PrintPart[], bed: number): ViewerLayout | null {
  const pitch = bed + 20;
  const beds = new Map<number, PrintPart[]>();
  for (const part of parts) {
    const { lo, hi } = meshBounds([part]);
    const plate = Math.max(0, Math.floor(((lo[0] + hi[0]) / 2 + pitch / 2) / pitch));
    const list = beds.get(plate) ?? [];
    list.push(...translateParts([part], -plate * pitch, 0));
    beds.set(plate, list);
  }
  if (beds.size <= 1) return null;
  const objects = [...beds.entries()].sort((a, b) => a[0] - b[0]).map(([plate, list]) => ({ name: `Bàn ${plate + 1}`, plate, parts: list }));
  return { objects, plates: Math.max(...beds.keys()) + 1, bed, bedDepth: bed };
}

const TYPES: Record<string, string> = { '.3mf': 'model/3mf', '.stl': 'model/stl', '.zip': 'application/zip' };

export function saveWithLayout(bytes: Uint8Array, name: string, layout: ViewerLayout | null | undefined, type?: string, options: SaveOptions = {}): Promise<string | null> {
  const file = applyLayout(bytes, name, layout);
  const changed = file.name !== name || file.bytes !== bytes;
  return saveFile(file.bytes, file.name, changed ? (TYPES[file.name.toLowerCase().slice(-4)] ?? type) : type, options);
}
