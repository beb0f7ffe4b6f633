// Pen holders: a cup with a floor and the owner's name standing out of its
// front, either bent round a round cup or flat on one face of a prism.
import * as F from '../lib/fields.js';
import { clean } from '../lib/sections.js';

const FIELDS = {
  font: F.fontChoice(),
  diameter: { label: 'Đường kính', type: 'number', min: 50, max: 120, step: 1 },
  height: { label: 'Chiều cao', type: 'number', min: 60, max: 150, step: 1 },
  wall: { label: 'Độ dày thành', type: 'number', min: 1.2, max: 4, step: 0.1 },
  floor: { label: 'Độ dày đáy', type: 'number', min: 1.6, max: 6, step: 0.2 },
  sides: { label: 'Số cạnh', type: 'number', min: 5, max: 10, step: 1 },
  text: { label: 'Chữ', type: 'text', maxLength: 20 },
  text_size: { label: 'Cỡ chữ', type: 'number', min: 8, max: 40, step: 1 },
  relief: { label: 'Độ nổi chữ', type: 'number', min: 0.6, max: 3, step: 0.1 },
  base_color: { label: 'Màu ống', type: 'color' },
  accent_color: { label: 'Màu chữ', type: 'color' },
};

const ROUND_VALUES = {
  diameter: 75,
  height: 100,
  wall: 2,
  floor: 2.4,
  text: 'Bảo Ngọc',
  font: 'noto',
  text_size: 18,
  relief: 1.2,
  base_color: '#bfdbfe',
  accent_color: '#1d4ed8',
};

const PRISM_VALUES = {
  diameter: 80,
  height: 100,
  wall: 2,
  floor: 2.4,
  sides: 6,
  text: 'An',
  font: 'noto',
  text_size: 24,
  relief: 1.2,
  base_color: '#fecaca',
  accent_color: '#991b1b',
};

export const variants = [
  { id: 'round', preset: ROUND_VALUES },
  { id: 'prism', preset: PRISM_VALUES },
];

export const templates = [
  {
    variant: 'round',
    name: 'Ống bút tròn',
    description: 'Ống bút tròn có tên nổi phía trước.',
    values: ROUND_VALUES,
    fields: F.groupedFields(ROUND_VALUES, FIELDS),
  },
  {
    variant: 'prism',
    name: 'Ống bút nhiều cạnh',
    description: 'Ống bút lăng trụ, tên nổi trên một mặt.',
    values: PRISM_VALUES,
    fields: F.groupedFields(PRISM_VALUES, FIELDS),
  },
];

const SEGMENTS = 128;
const EMBED = 0.4;

// The flat relief bent round the cylinder of radius `radius`: x runs along
// the circumference from the front (-y), y becomes the height, z the
// distance out from the face (starting EMBED inside it).
function bend(section, radius, relief) {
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

function prism(wasm, circumradius, sides, height) {
  // A face towards -y: corners at -90° ± half a step.
  const start = -Math.PI / 2 + Math.PI / sides;
  const points = Array.from({ length: sides }, (_, i) => {
    const a = start + (i * 2 * Math.PI) / sides;
    return [circumradius * Math.cos(a), circumradius * Math.sin(a)];
  });
  return new wasm.CrossSection([points], 'Positive').extrude(height);
}

export function build(params, ctx) {
  const { wasm, lib } = ctx;
  const { Manifold } = wasm;
  const { num, int, text, color } = lib.params;
  const variant = params.variant === 'prism' ? 'prism' : 'round';
  const defaults = variant === 'prism' ? PRISM_VALUES : ROUND_VALUES;
  const n = (key) => num(params, key, defaults[key] ?? FIELDS[key].min, FIELDS[key].min, FIELDS[key].max);
  const radius = n('diameter') / 2;
  const height = n('height');
  const wall = n('wall');
  const floor = n('floor');
  const relief = n('relief');
  const words = text(params, 'text', '', FIELDS.text.maxLength).trim();

  let cup;
  let letters = null;
  if (variant === 'prism') {
    const sides = int(params, 'sides', PRISM_VALUES.sides, FIELDS.sides.min, FIELDS.sides.max);
    const apothem = radius * Math.cos(Math.PI / sides);
    const innerRadius = (apothem - wall) / Math.cos(Math.PI / sides);
    cup = prism(wasm, radius, sides, height).subtract(prism(wasm, innerRadius, sides, height).translate([0, 0, floor]));
    const face = 2 * radius * Math.sin(Math.PI / sides);
    const section = words
      ? clean(lib.text.fitted(wasm, ctx.fonts.main, words, { size: n('text_size'), maxWidth: face * 0.8, maxHeight: height * 0.6 }))
      : null;
    // Stood up on the front face: section x stays x, its y goes up.
    if (section && !section.isEmpty()) {
      letters = section.extrude(relief).rotate([90, 0, 0]).translate([0, -apothem, height / 2]);
    }
  } else {
    // Turned by an odd fraction of a step so the cup's corners never line up
    // with the bent lettering's.
    cup = Manifold.cylinder(height, radius, radius, SEGMENTS)
      .subtract(Manifold.cylinder(height, radius - wall, radius - wall, SEGMENTS).translate([0, 0, floor]))
      .rotate([0, 0, (360 / SEGMENTS) * 0.37]);
    const section = words
      ? clean(lib.text.fitted(wasm, ctx.fonts.main, words, { size: n('text_size'), maxWidth: Math.PI * radius * 0.8, maxHeight: height * 0.6 }))
      : null;
    if (section && !section.isEmpty()) letters = bend(section.translate([0, height / 2]), radius, relief).subtract(cup);
  }
  const parts = [lib.mesh.part('Ống bút', cup, color(params, 'base_color', defaults.base_color), 'base')];
  if (letters) parts.push(lib.mesh.optionalPart('Chữ', letters, color(params, 'accent_color', defaults.accent_color), 'accent'));
  return [lib.mesh.assembly(variant === 'prism' ? 'Ống bút nhiều cạnh' : 'Ống bút tròn', parts)];
}
