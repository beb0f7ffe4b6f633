// Puffy letters and charms: an outline inflated as stacked slabs, each slab
// the outline shrunk a little more and standing a little higher, so that a
// quarter-ellipse rises from the edge and thin strokes stay lower than wide
// areas, the look of a balloon.
import * as F from '../lib/fields.js';
import { clean, grow } from '../lib/sections.js';

const SHAPES = ['heart', 'star', 'circle', 'cloud'];

const FIELDS = {
  font: F.fontChoice(),
  text: { label: 'Chữ', type: 'text', maxLength: 24 },
  text_size: { label: 'Cỡ chữ', type: 'number', min: 12, max: 60, step: 1 },
  puff: { label: 'Độ phồng', type: 'number', min: 1, max: 8, step: 0.2 },
  base: { label: 'Độ dày nền', type: 'number', min: 1.2, max: 5, step: 0.2 },
  outline: { label: 'Viền nền', type: 'number', min: 1.5, max: 8, step: 0.5 },
  ring: { label: 'Lỗ móc khóa', type: 'boolean' },
  shape: {
    label: 'Hình',
    type: 'select',
    options: [
      { label: 'Trái tim', value: 'heart' },
      { label: 'Ngôi sao', value: 'star' },
      { label: 'Tròn', value: 'circle' },
      { label: 'Đám mây', value: 'cloud' },
    ],
  },
  size: { label: 'Kích thước', type: 'number', min: 25, max: 90, step: 1 },
  text_relief: { label: 'Độ nổi chữ', type: 'number', min: 0.6, max: 2, step: 0.2 },
  base_color: { label: 'Màu nền', type: 'color' },
  accent_color: { label: 'Màu chữ phồng', type: 'color' },
  part_color_1: { label: 'Màu chữ', type: 'color' },
};

const TEXT_VALUES = {
  text: 'Mây',
  font: 'noto',
  text_size: 30,
  puff: 3,
  base: 2,
  outline: 3,
  ring: true,
  base_color: '#ffffff',
  accent_color: '#ec4899',
};

const CHARM_VALUES = {
  shape: 'heart',
  size: 45,
  puff: 4,
  base: 2,
  text: 'Love',
  font: 'noto',
  text_size: 12,
  text_relief: 0.8,
  ring: true,
  base_color: '#f472b6',
  part_color_1: '#ffffff',
};

export const variants = [
  { id: 'text', preset: TEXT_VALUES },
  { id: 'charm', preset: CHARM_VALUES },
];

export const templates = [
  {
    variant: 'text',
    name: 'Chữ phồng',
    description: 'Chữ phồng tròn trên nền ôm chữ, có lỗ móc khóa.',
    values: TEXT_VALUES,
    fields: F.groupedFields(TEXT_VALUES, FIELDS),
  },
  {
    variant: 'charm',
    name: 'Charm phồng',
    description: 'Charm hình phồng có chữ nổi theo mặt cong.',
    values: CHARM_VALUES,
    fields: F.groupedFields(CHARM_VALUES, FIELDS),
  },
];

const STEP = 0.3;

// A heart `size` mm wide, centred, counter-clockwise.
function heart(wasm, size) {
  const count = 96;
  const raw = Array.from({ length: count }, (_, i) => {
    const t = (-i / count) * 2 * Math.PI;
    return [16 * Math.sin(t) ** 3, 13 * Math.cos(t) - 5 * Math.cos(2 * t) - 2 * Math.cos(3 * t) - Math.cos(4 * t)];
  });
  const scale = size / 32;
  return new wasm.CrossSection([raw.map(([x, y]) => [x * scale, (y + 2.5) * scale])], 'NonZero');
}

// The outline inflated: flat sides up to `base`, then a dome `dome` high
// whose inset reaches `reach` at the top. Near the edge the profile is
// nearly upright, so steps whose inset would differ from the slab below by
// less than MIN_STEP only raise that slab: walls of two slabs never run
// closer than that.
const MIN_STEP = 0.12;

function inflate(wasm, section, base, dome, reach) {
  const steps = Math.max(4, Math.min(16, Math.ceil(dome / STEP)));
  const slabs = [];
  for (let i = 1; i <= steps; i += 1) {
    const below = (i - 1) / steps;
    const inset = reach * (1 - Math.sqrt(1 - below * below));
    const top = base + (dome * i) / steps;
    const last = slabs[slabs.length - 1];
    if (last && inset - last.inset < MIN_STEP) {
      last.top = top;
      continue;
    }
    slabs.push({ inset, top });
  }
  // Each slab starts a little below the top of the one under it, so no two
  // slabs share a face (shared faces of nested slabs leave corners closer
  // than a float apart once joined).
  const solids = [];
  let floor = 0;
  let below = 0;
  for (const { inset, top } of slabs) {
    const layer = inset > 0 ? grow(section, -inset, 24) : section;
    if (layer.isEmpty() || layer.area() < 0.05) break;
    const from = solids.length === 0 ? 0 : below - Math.min(0.05, (below - floor) / 3);
    solids.push(layer.extrude(top - from).translate([0, 0, from]));
    floor = from;
    below = top;
  }
  return solids.length ? wasm.Manifold.union(solids) : new wasm.Manifold();
}

function cloud(wasm, size) {
  const r = size / 4.4;
  const puffs = [
    [-size / 2 + r, -r * 0.35, r],
    [-size / 6, r * 0.45, r * 1.2],
    [size / 5, r * 0.35, r * 1.05],
    [size / 2 - r * 0.9, -r * 0.3, r * 0.9],
  ];
  const bottom = wasm.CrossSection.square([size - 2 * r, r * 1.3], true).translate([0, -r * 0.6]);
  return wasm.CrossSection.union([bottom, ...puffs.map(([x, y, rr]) => wasm.CrossSection.circle(rr, 48).translate([x, y]))]);
}

function outlineOf(wasm, lib, shape, size) {
  if (shape === 'cloud') return cloud(wasm, size);
  const section = shape === 'heart' ? heart(wasm, size) : lib.shapes.named(wasm, shape, size);
  const box = section.bounds();
  return section.translate([-(box.min[0] + box.max[0]) / 2, -(box.min[1] + box.max[1]) / 2]);
}

// A flat disc centred at `at` and the hole to cut through it (and the body).
function loop(wasm, lib, at, height) {
  const ring = lib.shapes.circle(wasm, 4.5).translate(at).extrude(height);
  const hole = lib.shapes.circle(wasm, 2.2).translate(at).extrude(height * 4).translate([0, 0, -height]);
  return { ring, hole };
}

function buildText(params, ctx) {
  const { wasm, lib } = ctx;
  const { num, text, bool, color } = lib.params;
  const n = (key) => num(params, key, TEXT_VALUES[key], FIELDS[key].min, FIELDS[key].max);
  const words = text(params, 'text', '', FIELDS.text.maxLength).trim();
  const size = n('text_size');
  const letters = clean(lib.text.crossSection(wasm, ctx.fonts.main, words, { size }));
  if (letters.isEmpty()) lib.fail('Hãy nhập chữ để tạo chữ phồng.');
  const base = n('base');
  const puff = n('puff');
  const border = n('outline');
  let backing = grow(letters, border, 32);
  const box = backing.bounds();
  const withRing = bool(params, 'ring', true);
  let hole = null;
  if (withRing) {
    const at = [box.min[0] - 2.5, (box.min[1] + box.max[1]) / 2];
    backing = backing.add(lib.shapes.circle(wasm, 4.5).translate(at));
    hole = lib.shapes.circle(wasm, 2.2).translate(at);
    backing = backing.subtract(hole);
  }
  const plate = backing.extrude(base);
  const reach = Math.min(puff * 1.2, size * 0.12);
  const puffed = inflate(wasm, letters, 0, puff, reach).translate([0, 0, base]);
  return [
    lib.mesh.assembly('Chữ phồng', [
      lib.mesh.part('Nền', plate, color(params, 'base_color', TEXT_VALUES.base_color), 'base'),
      lib.mesh.part('Chữ', puffed, color(params, 'accent_color', TEXT_VALUES.accent_color), 'accent'),
    ]),
  ];
}

function buildCharm(params, ctx) {
  const { wasm, lib } = ctx;
  const { num, text, bool, color, choice } = lib.params;
  const n = (key) => num(params, key, CHARM_VALUES[key], FIELDS[key].min, FIELDS[key].max);
  const size = n('size');
  const base = n('base');
  const puff = n('puff');
  const shape = choice(params, 'shape', SHAPES);
  const outline = outlineOf(wasm, lib, shape, size);
  let body = inflate(wasm, outline, base, puff, Math.min(puff * 1.6, size * 0.2));
  if (bool(params, 'ring', true)) {
    // The loop hangs from the outline's top edge on the middle line (for a
    // heart that is the dip between the lobes, not the lobes' top); a star's
    // top arm is too thin to hold it by its tip, so there the loop takes
    // the tip in.
    const strip = wasm.CrossSection.square([0.4, size * 4], true).intersect(outline);
    const top = strip.isEmpty() ? outline.bounds().max[1] : strip.bounds().max[1];
    const { ring, hole } = loop(wasm, lib, [0, shape === 'star' ? top - 1 : top + 2.5], base + puff * 0.4);
    body = body.add(ring).subtract(hole);
  }
  const parts = [lib.mesh.part('Charm', body, color(params, 'base_color', CHARM_VALUES.base_color), 'base')];
  const words = text(params, 'text', '', FIELDS.text.maxLength).trim();
  if (words) {
    const relief = n('text_relief');
    const room = shape === 'star' ? [0.42, 0.3] : [0.62, 0.4];
    const letters = clean(
      lib.text.fitted(wasm, ctx.fonts.main, words, { size: n('text_size'), maxWidth: size * room[0], maxHeight: size * room[1] }),
    );
    if (!letters.isEmpty()) {
      // A shell of the text's outline that follows the dome: the body lifted
      // by the relief, within the letters, less the body itself.
      const column = letters.extrude(base + puff + relief + 2);
      const shell = body.translate([0, 0, relief]).intersect(column).subtract(body);
      parts.push(lib.mesh.optionalPart('Chữ', shell, color(params, 'part_color_1', CHARM_VALUES.part_color_1), 'accent'));
    }
  }
  return [lib.mesh.assembly('Charm phồng', parts)];
}

export function build(params, ctx) {
  return params.variant === 'charm' ? buildCharm(params, ctx) : buildText(params, ctx);
}
