// Our own robot timetable for the system template pack: a 7-day board with
// a morning and an afternoon row, a robot face over the title band and a
// name plate, laid out as published robot projects are (the name in its own
// model file as object 24, a text setting holding the "TÊN" placeholder),
// with the floats of every part for the page's preview.
import { zipFiles } from './zip.mjs';

const WIDTH = 212.38;
const HEIGHT = 171.78;
const MODEL_NS = 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02';
const PRODUCTION_NS = 'http://schemas.microsoft.com/3dmanufacturing/production/2015/06';
export const NAME_POSITION = [150, 24, 0];

// A closed prism over a counter-clockwise outline, nine floats per triangle.
function prism(outline, z0, z1) {
  const out = [];
  const n = outline.length;
  for (let i = 1; i + 1 < n; i += 1) {
    const [a, b, c] = [outline[0], outline[i], outline[i + 1]];
    out.push(a[0], a[1], z0, c[0], c[1], z0, b[0], b[1], z0);
    out.push(a[0], a[1], z1, b[0], b[1], z1, c[0], c[1], z1);
  }
  for (let i = 0; i < n; i += 1) {
    const p = outline[i];
    const q = outline[(i + 1) % n];
    out.push(p[0], p[1], z0, q[0], q[1], z0, q[0], q[1], z1);
    out.push(p[0], p[1], z0, q[0], q[1], z1, p[0], p[1], z1);
  }
  return out;
}

const rect = (x0, y0, x1, y1) => [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
const disc = (cx, cy, r, n = 40) => Array.from({ length: n }, (_, i) => [cx + r * Math.cos((2 * Math.PI * i) / n), cy + r * Math.sin((2 * Math.PI * i) / n)]);

function cells(y0, y1) {
  const out = [];
  const gap = 3;
  const w = (WIDTH - 16 - 6 * gap) / 7;
  for (let d = 0; d < 7; d += 1) out.push(...prism(rect(8 + d * (w + gap), y0, 8 + d * (w + gap) + w, y1), 0, 1.2));
  return out;
}

function robotParts() {
  const face = [...prism(disc(40, 148, 16), 0, 1.6), ...prism(rect(20, 126, 60, 132), 0, 1.6)];
  const eyes = [...prism(disc(33, 150, 3.2, 24), 1.6, 2.4), ...prism(disc(47, 150, 3.2, 24), 1.6, 2.4)];
  return [
    { name: 'Bảng nền', slot: 0, floats: prism(rect(0, 0, WIDTH, HEIGHT), -4, 0) },
    { name: 'Dải tiêu đề', slot: 1, floats: prism(rect(70, 132, WIDTH - 8, 162), 0, 1.2) },
    { name: 'Mặt robot', slot: 3, floats: face },
    { name: 'Mắt robot', slot: 2, floats: eyes },
    { name: 'Ô buổi sáng', slot: 1, floats: cells(78, 124) },
    { name: 'Ô buổi chiều', slot: 3, floats: cells(40, 72) },
    { name: 'Khung tên', slot: 0, floats: prism(rect(118, 12, 182, 36), 0, 0.8) },
  ];
}

function floatsBase64(floats) {
  return Buffer.from(new Float32Array(floats).buffer).toString('base64');
}

// A mesh element whose corners share vertices by position, so that a
// reader sees each part closed.
function meshXml(floats) {
  const index = new Map();
  const vertices = [];
  const corners = [];
  for (let i = 0; i < floats.length; i += 3) {
    const key = `x="${floats[i]}" y="${floats[i + 1]}" z="${floats[i + 2]}"`;
    if (!index.has(key)) {
      index.set(key, vertices.length);
      vertices.push(`<vertex ${key}/>`);
    }
    corners.push(index.get(key));
  }
  const triangles = [];
  for (let t = 0; t < corners.length; t += 3) triangles.push(`<triangle v1="${corners[t]}" v2="${corners[t + 1]}" v3="${corners[t + 2]}"/>`);
  return `<mesh><vertices>${vertices.join('')}</vertices><triangles>${triangles.join('')}</triangles></mesh>`;
}

function sourceProject(parts, colors) {
  const objects = parts.map((part, i) => `<object id="${i + 1}" type="model" name="${part.name}">${meshXml(part.floats.map((v, k) => (k % 3 === 2 ? v + 4 : v)))}</object>`);
  const [nx, ny, nz] = NAME_POSITION;
  const placeholder = prism(rect(-12, -3, 12, 3), -0.5, 0.5);
  const files = {
    '[Content_Types].xml': Buffer.from(
      '<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
        '<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/>' +
        '<Default Extension="png" ContentType="image/png"/><Default Extension="gcode" ContentType="text/x.gcode"/>' +
        '<Default Extension="config" ContentType="text/xml"/><Default Extension="json" ContentType="application/json"/></Types>',
    ),
    '_rels/.rels': Buffer.from(
      '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
        '<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>',
    ),
    '3D/_rels/3dmodel.model.rels': Buffer.from(
      '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
        '<Relationship Target="/3D/Objects/object_28.model" Id="rel1" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>',
    ),
    '3D/3dmodel.model': Buffer.from(
      `<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" xml:lang="vi-VN" xmlns="${MODEL_NS}" xmlns:p="${PRODUCTION_NS}" requiredextensions="p">` +
        `<resources>${objects.join('')}<object id="30" type="model" name="Tên học sinh"><components>` +
        `<component p:path="/3D/Objects/object_28.model" objectid="24" transform="1 0 0 0 1 0 0 0 1 ${nx} ${ny} ${nz + 4.5}"/>` +
        `</components></object></resources><build>${parts.map((_, i) => `<item objectid="${i + 1}"/>`).join('')}<item objectid="30"/></build></model>`,
    ),
    '3D/Objects/object_28.model': Buffer.from(
      `<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" xmlns="${MODEL_NS}"><resources><object id="24" type="model">${meshXml(placeholder)}</object></resources><build/></model>`,
    ),
    'Metadata/model_settings.config': Buffer.from(
      '<?xml version="1.0" encoding="UTF-8"?>\n<config>' +
        parts.map((part, i) => `<object id="${i + 1}"><metadata key="name" value="${part.name}"/><metadata key="extruder" value="${part.slot + 1}"/></object>`).join('') +
        '<object id="30"><metadata key="name" value="Tên học sinh"/><metadata key="extruder" value="3"/>' +
        '<part id="24" subtype="normal_part"><text_info text="TÊN" font_name="Be Vietnam Pro" font_size="5"/></part></object></config>',
    ),
    'Metadata/project_settings.config': Buffer.from(JSON.stringify({ printer_model: 'Bambu Lab P1S', filament_colour: colors }, null, 2)),
    'Metadata/plate_1.gcode': Buffer.from('; sliced for the original colours\n'),
    'Metadata/plate_1.png': Buffer.from('PNG'),
    'Metadata/plate_1.json': Buffer.from('{}'),
    'Auxiliaries/.thumbnails/thumbnail_3mf.png': Buffer.from('PNG'),
  };
  return zipFiles(files).toString('base64');
}

export function robotTimetable() {
  const colors = ['#f4efe6', '#9ccfb0', '#2f6fb0', '#f2a65a'];
  const parts = robotParts();
  return {
    version: 1,
    name: 'Robot · 7 ngày, 2 buổi',
    colors,
    text: 'Tên học sinh',
    textColor: '#2f6fb0',
    textSize: 5,
    namePosition: NAME_POSITION,
    source: sourceProject(parts, colors),
    parts: parts.map((part) => ({ name: part.name, slot: part.slot, data: floatsBase64(part.floats) })),
  };
}
