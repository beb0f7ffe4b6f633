// What the tests of the 3MF writers share: a project laid out as Bambu
// Studio saves one (each object's meshes in a model file of its own under
// 3D/Objects/, the root model's objects put together from them by path,
// settings naming each part by its mesh object's id, project settings
// naming system presets), closed boxes, the forms the page saves a 3MF in,
// and the objects and parts a 3MF loads as in Bambu Studio and OrcaSlicer.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { strToU8 } from 'fflate';
import { colourMismatches, readSlicerProject, type SlicerProject } from '../../../tests/support/slicer_project.mjs';
import { deviceProject, type PrintPreset } from './printDevices';
import { modelPreset } from './presetTable';
import { normaliseProject } from './threeMfProject';
import { convertToU1, DEFAULT_U1_OPTIONS, filamentCount, headsOn, openCheckedProject } from './u1Convert';

const CORE = 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02';
const PRODUCTION = 'http://schemas.microsoft.com/3dmanufacturing/production/2015/06';
const BAMBU = 'http://schemas.bambulab.com/package/2021';
const MODEL_TYPE = 'http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel';

// The twelve triangles of a closed box, outward, nine floats each.
export function boxTriangles(lo: readonly number[], hi: readonly number[]): number[] {
  const corner = (c: number) => [(c & 1 ? hi : lo)[0], (c & 2 ? hi : lo)[1], (c & 4 ? hi : lo)[2]];
  const faces = [
    [0, 2, 3, 1],
    [4, 5, 7, 6],
    [0, 1, 5, 4],
    [2, 6, 7, 3],
    [0, 4, 6, 2],
    [1, 3, 7, 5],
  ];
  return faces.flatMap(([a, b, c, d]) => [a, b, c, a, c, d].flatMap(corner));
}

function meshXml(triangles: readonly number[]): string {
  const index = new Map<string, number>();
  const vertices: string[] = [];
  const corners: number[] = [];
  for (let i = 0; i < triangles.length; i += 3) {
    const key = `x="${triangles[i]}" y="${triangles[i + 1]}" z="${triangles[i + 2]}"`;
    if (!index.has(key)) {
      index.set(key, vertices.length);
      vertices.push(`<vertex ${key}/>`);
    }
    corners.push(index.get(key) as number);
  }
  const list: string[] = [];
  for (let t = 0; t < corners.length; t += 3) list.push(`<triangle v1="${corners[t]}" v2="${corners[t + 1]}" v3="${corners[t + 2]}"/>`);
  return `<mesh><vertices>${vertices.join('')}</vertices><triangles>${list.join('')}</triangles></mesh>`;
}

export interface FixturePart {
  name: string;
  extruder: number;
  triangles: number[];
}

export interface FixtureObject {
  name: string;
  parts: FixturePart[];
}

export interface FixtureOptions {
  colours: string[];
  application?: string;
  // "global": ids count up over the whole project, as the slicer numbers
  // them; "per file": every object's file numbers its meshes from 1, so
  // that the ids of different files clash.
  ids?: 'global' | 'per file';
}

const preset = (model: string) => modelPreset(model) as PrintPreset;

// The settings keys of a project Bambu Studio saved for the A1 with its
// system presets, n filaments of its PLA: each filament's list of one value
// per filament, one extruder variant row each, the project's own keys.
function savedSettings(colours: readonly string[]): Record<string, unknown> {
  const { machine, process, filament } = preset('Bambu Lab A1');
  const n = colours.length;
  const each = (value: string, count = n) => Array.from({ length: count }, () => value);
  return {
    curr_bed_type: 'Textured PEI Plate',
    different_settings_to_system: each('', n + 2),
    filament_colour: colours,
    filament_diameter: each('1.75'),
    filament_extruder_variant: each('Direct Drive Standard'),
    filament_map: each('1'),
    filament_self_index: Array.from({ length: n }, (_, i) => String(i + 1)),
    filament_settings_id: each(filament.name),
    filament_type: each('PLA'),
    flush_multiplier: '1',
    flush_volumes_matrix: Array.from({ length: n * n }, (_, i) => (i % (n + 1) === 0 ? '0' : '280')),
    flush_volumes_vector: each('140', 2 * n),
    inherits_group: each('', n + 2),
    nozzle_diameter: ['0.4'],
    print_settings_id: process.name,
    printable_area: ['0x0', '256x0', '256x256', '0x256'],
    printer_model: machine.printer_model,
    printer_settings_id: machine.name,
    version: '02.08.02.61',
  };
}

// The members of the project: each object's parts as mesh objects in
// "3D/Objects/object_<first part id>.model", the root object with one
// component per part, one build item per object.
export function bambuStyleProject(objects: readonly FixtureObject[], options: FixtureOptions): Record<string, Uint8Array> {
  const application = options.application ?? 'BambuStudio-02.08.02.61';
  const files: Record<string, string> = {};
  const rootObjects: string[] = [];
  const items: string[] = [];
  const settings: string[] = [];
  const instances: string[] = [];
  const targets: string[] = [];
  let next = 1;
  let rootId = 1000;
  objects.forEach((object, k) => {
    const firstId = options.ids === 'per file' ? 1 : next;
    const ids = object.parts.map((_, i) => firstId + i);
    next = firstId + object.parts.length;
    const id = options.ids === 'per file' ? rootId++ : next++;
    const path = `/3D/Objects/object_${options.ids === 'per file' ? k + 1 : firstId}.model`;
    targets.push(path);
    const meshes = object.parts.map((part, i) => `<object id="${ids[i]}" p:UUID="0001000${k}-0000-0000-0000-00000000000${i}" type="model">${meshXml(part.triangles)}</object>`);
    files[path.slice(1)] =
      `<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" xml:lang="en-US" xmlns="${CORE}" xmlns:BambuStudio="${BAMBU}" xmlns:p="${PRODUCTION}" requiredextensions="p">` +
      ` <metadata name="BambuStudio:3mfVersion">1</metadata><resources>${meshes.join('')}</resources><build/></model>`;
    const components = ids.map((partId) => `<component p:path="${path}" objectid="${partId}" transform="1 0 0 0 1 0 0 0 1 0 0 0"/>`);
    rootObjects.push(`<object id="${id}" p:UUID="0000000${k}-61cb-4c03-9d28-80fed5dfa1dc" type="model"><components>${components.join('')}</components></object>`);
    items.push(`<item objectid="${id}" p:UUID="0000000${k}-b1ec-4553-aec9-835e5b724bb4" transform="1 0 0 0 1 0 0 0 1 ${40 + 60 * k} 60 0" printable="1"/>`);
    const parts = object.parts.map(
      (part, i) =>
        `<part id="${ids[i]}" subtype="normal_part"><metadata key="name" value="${part.name}"/><metadata key="matrix" value="1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"/>` +
        `<metadata key="extruder" value="${part.extruder}"/><mesh_stat edges_fixed="0" degenerate_facets="0" facets_removed="0" facets_reversed="0" backwards_edges="0"/></part>`,
    );
    settings.push(`<object id="${id}"><metadata key="name" value="${object.name}"/><metadata key="extruder" value="1"/>${parts.join('')}</object>`);
    instances.push(`<model_instance><metadata key="object_id" value="${id}"/><metadata key="instance_id" value="0"/><metadata key="identify_id" value="${500 + k}"/></model_instance>`);
  });
  files['3D/3dmodel.model'] =
    `<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" xml:lang="en-US" xmlns="${CORE}" xmlns:BambuStudio="${BAMBU}" xmlns:p="${PRODUCTION}" requiredextensions="p">` +
    `<metadata name="Application">${application}</metadata><metadata name="BambuStudio:3mfVersion">1</metadata><metadata name="Title">Dự án</metadata>` +
    `<resources>${rootObjects.join('')}</resources><build p:UUID="2c7c17d8-22b5-4d84-8835-1976022ea369">${items.join('')}</build></model>`;
  files['3D/_rels/3dmodel.model.rels'] =
    '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    targets.map((target, i) => `<Relationship Target="${target}" Id="rel-${i + 1}" Type="${MODEL_TYPE}"/>`).join('') +
    '</Relationships>';
  files['Metadata/model_settings.config'] =
    `<?xml version="1.0" encoding="UTF-8"?>\n<config>${settings.join('')}<plate><metadata key="plater_id" value="1"/><metadata key="plater_name" value=""/>` +
    `<metadata key="locked" value="false"/>${instances.join('')}</plate></config>`;
  files['Metadata/project_settings.config'] = JSON.stringify(savedSettings(options.colours));
  files['[Content_Types].xml'] =
    '<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/>' +
    '<Default Extension="png" ContentType="image/png"/><Default Extension="gcode" ContentType="text/x.gcode"/></Types>';
  files['_rels/.rels'] =
    '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    `<Relationship Target="/3D/3dmodel.model" Id="rel-1" Type="${MODEL_TYPE}"/></Relationships>`;
  return Object.fromEntries(Object.entries(files).map(([name, text]) => [name, strToU8(text)]));
}

// Two objects for such a project: a card of one part (its filament in the
// settings is 2, but a single part prints on its object's) and a keychain
// of three parts on filaments 2, 3 and 4; with four filaments.
export const TWO_OBJECTS: FixtureObject[] = [
  { name: 'Thẻ', parts: [{ name: 'Thẻ', extruder: 2, triangles: boxTriangles([0, 0, 0], [20, 20, 1]) }] },
  {
    name: 'Móc khóa',
    parts: [
      { name: 'Nền', extruder: 2, triangles: boxTriangles([0, 0, 0], [30, 20, 2]) },
      { name: 'Chữ', extruder: 3, triangles: boxTriangles([4, 4, 2], [26, 16, 3]) },
      { name: 'Viền', extruder: 4, triangles: boxTriangles([0, 0, 2], [30, 2, 2.4]) },
    ],
  },
];
export const FOUR_COLOURS = ['#FFFFFF', '#000000', '#FF0000', '#00AA00'];

export type Slicer = 'bambu' | 'orca';
export const SLICERS: Slicer[] = ['bambu', 'orca'];

// The print objects as the slicer loads them: name, then per part its
// name, filament and triangle count.
export type LoadedObject = [string, [string, number, number][]];

export function loadedObjects(project: SlicerProject): LoadedObject[] {
  return project.objects.map((object) => [object.name, object.parts.map((part) => [part.name, part.extruder, part.triangles] as [string, number, number])]);
}

// The project as the slicer loads it, with the checks every project we
// save must pass: read as a project of a released 2.x version with every
// component found, its settings loading as the presets they name, each
// part closed and outward, each coloured part on the filament of its
// colour; a file the slicer refuses throws. (A part on a filament the
// project does not list comes back on filament 1: the tests' expected
// filaments catch it.)
export function loadAsProject(bytes: Uint8Array, slicer: Slicer): SlicerProject {
  const project = readSlicerProject(bytes, { slicer });
  const problems: string[] = [...project.warnings, ...project.settingsFaults, ...project.skipped.map((s) => `component ${s.component} of ${s.object} is missing`)];
  if (project.route !== 'project') problems.push(`read as ${project.route}`);
  if (!/^BambuStudio-02\.\d\d\.\d\d\.\d\d$/.test(project.application)) problems.push(`application ${project.application}`);
  problems.push(...colourMismatches(project));
  for (const object of project.objects) {
    for (const part of object.parts) if (!part.closed || !(Number(part.volume) > 0)) problems.push(`part ${part.name} is not a closed outward solid`);
  }
  if (problems.length > 0) throw new Error(`${slicer}: ${problems.join('; ')}`);
  return project;
}

// The forms a 3MF is saved in: normalised (no printer chosen), the device
// projects for a Bambu Lab printer and for the U1, and the U1 converter's
// project of the normalised file (the page's options for it: the heads on
// the first filaments) as written and as its U1 device project.
export function savedForms(bytes: Uint8Array): [string, Uint8Array][] {
  const normalised = normaliseProject(bytes);
  const u1 = preset('Snapmaker U1');
  const slots = headsOn(filamentCount(openCheckedProject(normalised).config));
  const converted = convertToU1(normalised, { ...DEFAULT_U1_OPTIONS, slots }).bytes;
  return [
    ['normalised', normalised],
    ['bambu', deviceProject(bytes, preset('Bambu Lab A1'))],
    ['u1', deviceProject(bytes, u1)],
    ['u1 converted', converted],
    ['u1 converted, saved', deviceProject(converted, u1)],
  ];
}

// The filament colours a saved form loads with, for a file of the given
// colours: the U1 converter's forms have its four heads.
export function formColours(form: string, colours: readonly string[]): string[] {
  return form.startsWith('u1 converted') ? headsOn(colours.length).map((slot) => colours[slot]) : [...colours];
}

// The mesh objects lib3mf reads in the file (the checker is built beside
// the release build), or null without the checker.
const CHECKER = process.env.BRELVO_CHECK_3MF ?? join(dirname(fileURLToPath(import.meta.url)), '../../../build/release/tools/brelvo-check-3mf');

export function lib3mfMeshes(bytes: Uint8Array): { name: string; triangles: number; manifold: boolean }[] | null {
  if (!existsSync(CHECKER)) return null;
  const dir = mkdtempSync(join(tmpdir(), 'brelvo-3mf-'));
  try {
    const file = join(dir, 'project.3mf');
    writeFileSync(file, bytes);
    return (JSON.parse(execFileSync(CHECKER, [file], { encoding: 'utf8' })) as { meshes: { name: string; triangles: number; manifold: boolean }[] }).meshes;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
