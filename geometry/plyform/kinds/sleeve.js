// Can and cup sleeves: a tube of the can's diameter with a name or a
// pattern standing out of its outer face.
//
// The decoration is drawn flat on the unrolled outer face (u along the
// circumference from the front, v up), extruded outwards, refined and bent
// onto the cylinder; the decoration part is the bent relief less the tube, so
// it sits exactly on the tube's face. A pattern repeats a whole number of
// times round the tube, so cells that run past the seam simply continue
// round it and never meet a cut; wave ribbons are swept rings of their own.
import * as F from '../lib/fields.js';
import { clean, polygonAt } from '../lib/sections.js';

const PATTERNS = ['dots', 'diamond', 'waves'];

const FIELDS = {
  font: F.fontChoice(),
  inner_diameter: { label: 'Đường kính trong', type: 'number', min: 40, max: 110, step: 0.5 },
  height: { label: 'Chiều cao', type: 'number', min: 30, max: 160, step: 1 },
  wall: { label: 'Độ dày thành', type: 'number', min: 1.2, max: 4, step: 0.1 },
  bottom: { label: 'Có đáy', type: 'boolean' },
  text: { label: 'Chữ', type: 'text', maxLength: 30 },
  text_size: { label: 'Cỡ chữ', type: 'number', min: 8, max: 40, step: 1 },
  bands: { label: 'Viền trên dưới', type: 'boolean' },
  pattern: {
    label: 'Họa tiết',
    type: 'select',
    options: [
      { label: 'Chấm tròn', value: 'dots' },
      { label: 'Kim cương', value: 'diamond' },
      { label: 'Sóng', value: 'waves' },
    ],
  },
  cell: { label: 'Kích thước ô', type: 'number', min: 8, max: 25, step: 0.5 },
  relief: { label: 'Độ nổi', type: 'number', min: 0.6, max: 3, step: 0.1 },
  base_color: { label: 'Màu vỏ', type: 'color' },
  accent_color: { label: 'Màu trang trí', type: 'color' },
};

const NAME_VALUES = {
  inner_diameter: 67,
  height: 90,
  wall: 2,
  bottom: true,
  text: 'Minh Anh',
  font: 'noto',
  text_size: 18,
  bands: true,
  relief: 1.2,
  base_color: '#111827',
  accent_color: '#f59e0b',
};

const PATTERN_VALUES = {
  inner_diameter: 67,
  height: 90,
  wall: 2,
  bottom: false,
  pattern: 'dots',
  cell: 11,
  relief: 1.2,
  base_color: '#f8fafc',
  accent_color: '#dc2626',
};

export const variants = [
  { id: 'name', preset: NAME_VALUES },
  { id: 'pattern', preset: PATTERN_VALUES },
];

export const templates = [
  {
    variant: 'name',
    name: 'Vỏ lon in tên',
    description: 'Vỏ bọc lon hoặc cốc có tên nổi và viền.',
    values: NAME_VALUES,
    fields: F.groupedFields(NAME_VALUES, FIELDS),
  },
  {
    variant: 'pattern',
    name: 'Vỏ lon họa tiết',
    description: 'Vỏ bọc lon với họa tiết nổi quanh thân.',
    values: PATTERN_VALUES,
    fields: F.groupedFields(PATTERN_VALUES, FIELDS),
  },
];

const SEGMENTS = 128;
const EMBED = 0.4;
const FLOOR = 1.6;
const MARGIN = 5;

// The flat relief bent round the cylinder of radius `radius`: x runs along
// the circumference from the front (-y), y becomes the height, z the
// distance out from the face (starting EMBED inside it).
function bend(wasm, section, radius, relief) {
  if (section.isEmpty()) return null;
  const flat = section.extrude(relief + EMBED).refineToLength(2.5);
  return flat.warp((v) => {
    const angle = v[0] / radius;
    const r = radius - EMBED + v[2];
    const height = v[1];
    v[0] = r * Math.sin(angle);
    v[1] = -r * Math.cos(angle);
    v[2] = height;
  });
}

// A wave ribbon running once round the tube: a swept four-sided ring built
// directly as a mesh, closed by construction (no seam to join).
function waveRing(wasm, radius, relief, y0, pitch) {
  const count = Math.max(48, Math.ceil((2 * Math.PI * radius) / 1.5));
  const amplitude = pitch * 0.22;
  const half = pitch * 0.14;
  const inner = radius - EMBED;
  const outer = radius + relief;
  const verts = [];
  for (let i = 0; i < count; i += 1) {
    const angle = (2 * Math.PI * i) / count;
    const y = y0 + amplitude * Math.sin((2 * Math.PI * angle * radius) / pitch);
    const [sx, sy] = [Math.sin(angle), -Math.cos(angle)];
    for (const [r, z] of [
      [inner, y - half],
      [outer, y - half],
      [outer, y + half],
      [inner, y + half],
    ]) {
      verts.push(r * sx, r * sy, z);
    }
  }
  const tris = [];
  for (let i = 0; i < count; i += 1) {
    const a = i * 4;
    const b = ((i + 1) % count) * 4;
    for (let k = 0; k < 4; k += 1) {
      const k1 = (k + 1) % 4;
      tris.push(a + k, b + k, b + k1, a + k, b + k1, a + k1);
    }
  }
  const ring = new wasm.Manifold(new wasm.Mesh({ numProp: 3, vertProperties: new Float32Array(verts), triVerts: new Uint32Array(tris) }));
  return ring.volume() < 0 ? null : ring;
}

// The decoration of the pattern variant, as solids on the tube.
function patternSolids(wasm, kind, radius, relief, height, cell) {
  const circumference = 2 * Math.PI * radius;
  const count = Math.max(6, Math.round(circumference / cell));
  const pitch = circumference / count;
  const rows = Math.max(1, Math.floor((height - 2 * MARGIN) / (pitch * (kind === 'waves' ? 1 : 0.866))));
  const rowPitch = rows > 1 ? (height - 2 * MARGIN - pitch * 0.7) / (rows - 1) : 0;
  const rowY = (j) => (rows > 1 ? MARGIN + pitch * 0.35 + j * rowPitch : height / 2);
  if (kind === 'waves') return Array.from({ length: rows }, (_, j) => waveRing(wasm, radius, relief, rowY(j), pitch));
  const contours = [];
  const sides = pitch < 10 ? 12 : 20;
  for (let j = 0; j < rows; j += 1) {
    const shift = j % 2 ? pitch / 2 : 0;
    for (let i = 0; i < count; i += 1) {
      const centre = [-circumference / 2 + (i + 0.5) * pitch + shift, rowY(j)];
      contours.push(kind === 'dots' ? polygonAt(centre, pitch * 0.3, sides, 0) : polygonAt(centre, pitch * 0.34, 4, 0));
    }
  }
  return [bend(wasm, new wasm.CrossSection(contours, 'Positive'), radius, relief)];
}

export function build(params, ctx) {
  const { wasm, lib } = ctx;
  const { Manifold } = wasm;
  const { num, text, bool, color, choice } = lib.params;
  const variant = params.variant === 'pattern' ? 'pattern' : 'name';
  const defaults = variant === 'pattern' ? PATTERN_VALUES : NAME_VALUES;
  const n = (key) => num(params, key, defaults[key] ?? FIELDS[key].min, FIELDS[key].min, FIELDS[key].max);
  const inner = n('inner_diameter') / 2;
  const height = n('height');
  const wall = n('wall');
  const relief = n('relief');
  const outer = inner + wall;
  // The bore is drawn round the circle so the can always fits.
  const bore = inner / Math.cos(Math.PI / SEGMENTS);
  const floor = bool(params, 'bottom', false) ? FLOOR : 0;
  // Turned by an odd fraction of a step: the corners of the tube then never
  // line up with the evenly spaced corners of the bent decoration.
  const tube = Manifold.cylinder(height, outer, outer, SEGMENTS)
    .subtract(Manifold.cylinder(height + 2, bore, bore, SEGMENTS).translate([0, 0, floor > 0 ? floor : -1]))
    .rotate([0, 0, (360 / SEGMENTS) * 0.37]);

  const circumference = 2 * Math.PI * outer;
  const pieces = [];
  if (variant === 'name') {
    const words = text(params, 'text', '', FIELDS.text.maxLength).trim();
    if (words) {
      const letters = clean(lib.text.fitted(wasm, ctx.fonts.main, words, {
        size: n('text_size'),
        maxWidth: circumference * 0.45,
        maxHeight: height - 2 * MARGIN - 8,
      }));
      if (!letters.isEmpty()) pieces.push(bend(wasm, letters.translate([0, height / 2]), outer, relief));
    }
    if (bool(params, 'bands', true)) {
      const band = Math.min(3, height / 12);
      const ring = Manifold.cylinder(band, outer + relief, outer + relief, SEGMENTS).subtract(
        Manifold.cylinder(band + 2, outer - EMBED, outer - EMBED, SEGMENTS).translate([0, 0, -1]),
      );
      pieces.push(ring, ring.translate([0, 0, height - band]));
    }
  } else {
    pieces.push(...patternSolids(wasm, choice(params, 'pattern', PATTERNS), outer, relief, height, n('cell')));
  }
  const parts = [lib.mesh.part('Vỏ', tube, color(params, 'base_color', defaults.base_color), 'base')];
  const kept = pieces.filter(Boolean);
  if (kept.length) {
    const decoration = Manifold.union(kept).subtract(tube);
    parts.push(lib.mesh.optionalPart('Trang trí', decoration, color(params, 'accent_color', defaults.accent_color), 'accent'));
  }
  return [lib.mesh.assembly(variant === 'pattern' ? 'Vỏ lon họa tiết' : 'Vỏ lon in tên', parts)];
}
