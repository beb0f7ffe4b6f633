// A small robot timetable for tests: a source project laid out as the
// published ones are (the name object in its own model file, a text setting
// with the placeholder, sliced leftovers), and two board parts.
import { strToU8, zipSync } from 'fflate';
import type { ImportedTimetable } from './robotTimetable';

// A closed box as nine floats per triangle, outward facing.
export function boxTriangles(x0: number, y0: number, z0: number, x1: number, y1: number, z1: number): Float32Array {
  const p = [
    [x0, y0, z0], [x1, y0, z0], [x1, y1, z0], [x0, y1, z0],
    [x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1],
  ];
  const faces = [
    [0, 2, 1], [0, 3, 2], [4, 5, 6], [4, 6, 7], [0, 1, 5], [0, 5, 4],
    [1, 2, 6], [1, 6, 5], [2, 3, 7], [2, 7, 6], [3, 0, 4], [3, 4, 7],
  ];
  return Float32Array.from(faces.flatMap((f) => f.flatMap((i) => p[i])));
}

export function floatsBase64(floats: Float32Array): string {
  const bytes = new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength);
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text);
}

const MODEL_NS = 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02';
const PRODUCTION_NS = 'http://schemas.microsoft.com/3dmanufacturing/production/2015/06';

export const ROBOT_LEFTOVERS = [
  'Metadata/plate_1.gcode',
  'Metadata/plate_1.gcode.md5',
  'Metadata/plate_1.png',
  'Metadata/top_1.png',
  'Metadata/pick_2.png',
  'Metadata/plate_no_light_1.png',
  'Metadata/plate_1.json',
  'Auxiliaries/.thumbnails/thumbnail_3mf.png',
];
export const ROBOT_KEPT = ['Metadata/plate_1_small.png', 'Auxiliaries/notes.txt'];

export function robotSourceProject({ withNameModel = true } = {}): Uint8Array {
  const files: Record<string, Uint8Array> = {
    '[Content_Types].xml': strToU8(
      '<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
        '<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>',
    ),
    '_rels/.rels': strToU8(
      '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
        '<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>',
    ),
    '3D/3dmodel.model': strToU8(
      `<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" xmlns="${MODEL_NS}" xmlns:p="${PRODUCTION_NS}" requiredextensions="p">` +
        '<resources><object id="30" type="model"><components>' +
        '<component p:path="/3D/Objects/object_28.model" objectid="24" transform="1 0 0 0 1 0 0 0 1 150 30 5"/>' +
        '</components></object></resources><build><item objectid="30"/></build></model>',
    ),
    'Metadata/model_settings.config': strToU8(
      '<?xml version="1.0" encoding="UTF-8"?>\n<config><object id="30"><metadata key="name" value="Tên học sinh"/>' +
        '<part id="24" subtype="normal_part"><metadata key="name" value="TÊN"/><text_info text="TÊN" font_name="Be Vietnam Pro" font_size="5"/></part>' +
        '</object></config>',
    ),
    'Metadata/project_settings.config': strToU8(JSON.stringify({ printer_model: 'Bambu Lab P1S', filament_colour: ['#000000', '#000000', '#000000'] })),
  };
  if (withNameModel) {
    files['3D/Objects/object_28.model'] = strToU8(
      `<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" xmlns="${MODEL_NS}"><resources>` +
        '<object id="24" type="model"><mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/>' +
        '<vertex x="0" y="1" z="0"/><vertex x="0" y="0" z="1"/></vertices><triangles><triangle v1="0" v2="2" v3="1"/>' +
        '<triangle v1="0" v2="1" v3="3"/><triangle v1="1" v2="2" v3="3"/><triangle v1="2" v2="0" v3="3"/></triangles></mesh></object>' +
        '</resources><build/></model>',
    );
  }
  for (const name of [...ROBOT_LEFTOVERS, ...ROBOT_KEPT]) files[name] = strToU8('x');
  return zipSync(files);
}

export function robotRecord(overrides: Partial<ImportedTimetable> = {}): ImportedTimetable {
  let source = '';
  for (const b of robotSourceProject()) source += String.fromCharCode(b);
  return {
    version: 1,
    name: 'Robot 7 ngày',
    colors: ['#f4efe6', '#9ccfb0', '#2f6fb0', '#b9a7e0'],
    text: 'Minh Anh',
    textColor: '#ffffff',
    textSize: 5,
    namePosition: [150, 30, 0],
    source: btoa(source),
    parts: [
      { name: 'Bảng nền', slot: 0, data: floatsBase64(boxTriangles(0, 0, -4, 212.38, 171.78, 0)) },
      { name: 'Ô buổi sáng', slot: 1, data: floatsBase64(boxTriangles(10, 10, 0, 40, 20, 2)) },
    ],
    ...overrides,
  };
}
