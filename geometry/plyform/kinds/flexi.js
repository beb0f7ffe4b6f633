// Print-in-place articulated toys: a chain of segments along +x, each joint
// a vertical pin of the rear segment standing in a pocket, through a tab of
// the front segment. Every piece stands on the bed; the parts are separate
// solids with at least the clearance between them, so the chain moves off
// the printer.
//
// Joint k joins segment k (the tab) and segment k+1 (the pin) at P_k:
// - segment k+1 starts with a disc of radius R around P_k; segment k ends in
//   a hollow of radius R + clearance around P_k, so the bodies can turn;
// - in the tab layer (bed up to `tab` height) segment k reaches a neck and a
//   disc into a pocket of segment k+1 whose mouth is a wedge towards -x;
// - the pin is a cone narrowing upwards and the tab's hole the same cone
//   widened by the clearance, so the tab neither slides down off the pin nor
//   lifts (the pocket's roof is a clearance above the tab).
import * as F from '../lib/fields.js';

const FIELDS = {
  segments: { label: 'Số đốt', type: 'number', min: 4, max: 12, step: 1 },
  segment_length: { label: 'Chiều dài đốt', type: 'number', min: 16, max: 28, step: 0.5 },
  width: { label: 'Bề rộng', type: 'number', min: 14, max: 30, step: 0.5 },
  height: { label: 'Chiều cao', type: 'number', min: 7, max: 16, step: 0.5 },
  clearance: { label: 'Khe hở khớp', type: 'number', min: 0.3, max: 0.6, step: 0.05 },
  base_color: { label: 'Màu đốt lẻ', type: 'color' },
  accent_color: { label: 'Màu đốt chẵn', type: 'color' },
  part_color_1: { label: 'Màu mắt', type: 'color' },
};

const SNAKE_VALUES = {
  segments: 8,
  segment_length: 20,
  width: 18,
  height: 10,
  clearance: 0.35,
  base_color: '#16a34a',
  accent_color: '#facc15',
  part_color_1: '#111827',
};

const CATERPILLAR_VALUES = {
  segments: 7,
  segment_length: 21,
  width: 22,
  height: 11,
  clearance: 0.35,
  base_color: '#84cc16',
  accent_color: '#0ea5e9',
  part_color_1: '#111827',
};

export const variants = [
  { id: 'snake', preset: SNAKE_VALUES },
  { id: 'caterpillar', preset: CATERPILLAR_VALUES },
];

export const templates = [
  {
    variant: 'snake',
    name: 'Rắn khớp',
    description: 'Rắn nhiều đốt in liền khớp, uốn được ngay sau khi in.',
    values: SNAKE_VALUES,
    fields: F.groupedFields(SNAKE_VALUES, FIELDS),
  },
  {
    variant: 'caterpillar',
    name: 'Sâu khớp',
    description: 'Sâu đốt tròn in liền khớp, không cần lắp ráp.',
    values: CATERPILLAR_VALUES,
    fields: F.groupedFields(CATERPILLAR_VALUES, FIELDS),
  },
];

// Not a multiple of any circle's step, so no corner of a disc falls on the
// wedge's sides.
const WEDGE_DEGREES = 53.3;

function countFor(r) {
  return Math.max(32, Math.min(96, 4 * Math.ceil(r * 1.5)));
}

// A polygon circle; `hole`: drawn around the circle rather than inside it,
// so that a clearance between a disc and its hole is never less than asked.
function circleAt(wasm, [x, y], r, hole = false) {
  const count = countFor(r);
  const radius = hole ? r / Math.cos(Math.PI / count) : r;
  return wasm.CrossSection.circle(radius, count).translate([x, y]);
}

function box(wasm, x0, x1, halfWidth) {
  return new wasm.CrossSection([[[x0, -halfWidth], [x1, -halfWidth], [x1, halfWidth], [x0, halfWidth]]], 'Positive');
}

// The pocket's mouth: a sector around `at` opening towards -x.
function wedge(wasm, [x, y], r) {
  const points = [[x, y]];
  const half = (WEDGE_DEGREES * Math.PI) / 180;
  for (let i = 0; i <= 8; i += 1) {
    const a = Math.PI - half + (i / 8) * 2 * half;
    points.push([x + r * Math.cos(a), y + r * Math.sin(a)]);
  }
  return new wasm.CrossSection([points], 'Positive');
}

// Everything a joint needs, from the radius R of the rear segment's disc.
function jointOf(R, s) {
  const slopeRise = Math.max(2 * s.radial, 0.8);
  const pinTop = Math.max(1.2, 0.2 * R);
  const pinBottom = pinTop + slopeRise;
  const tabRadius = Math.max(pinBottom + s.radial + 1.6, 0.55 * R);
  return { R, pinTop, pinBottom, tabRadius, neck: Math.max(2.4, 0.7 * tabRadius) };
}

// A cone narrowing upwards from `bottom` at z = 0 to `top` at z = `height`,
// continued by the same slope from z0 to z1.
function cone(wasm, [x, y], bottom, top, height, z0, z1, hole = false) {
  const slope = (bottom - top) / height;
  const count = 48;
  const grow = hole ? 1 / Math.cos(Math.PI / count) : 1;
  const r0 = (bottom - slope * z0) * grow;
  const r1 = (bottom - slope * z1) * grow;
  return wasm.Manifold.cylinder(z1 - z0, r0, r1, count).translate([x, y, z0]);
}

function layout(s, variant) {
  const n = s.segments;
  const widths = [];
  for (let k = 0; k < n; k += 1) {
    const taper = variant === 'snake' ? 1 - (0.4 * k) / Math.max(1, n - 1) : 1;
    widths.push(Math.max(FIELDS.width.min * 0.85, s.width * taper));
  }
  // Pin positions: joint k between segment k and k + 1, the pitch long
  // enough for the pocket of one joint and the tab root of the next.
  const joints = [];
  let x = 0;
  for (let k = 0; k < n - 1; k += 1) {
    const joint = jointOf(widths[k + 1] / 2, s);
    const before = k > 0 ? joints[k - 1] : null;
    const minimum = before ? joint.R + before.tabRadius + 2 * s.clearance + 3 : 0;
    const pitch = Math.max(s.length * (widths[k] / s.width), minimum);
    x += k === 0 ? widths[0] * 0.5 : pitch;
    joints.push({ ...joint, at: [x, 0] });
  }
  return { widths, joints };
}

// The flat outline of segment k at full height (tab and pocket come later).
function outlineOf(wasm, k, widths, joints, s, variant) {
  const n = widths.length;
  const W = widths[k];
  const half = 0.4 * W;
  let outline;
  if (k === 0) {
    const head = 0.6 * W;
    const centre = [joints[0].at[0] - joints[0].R - head * 0.55, 0];
    const shape = variant === 'snake' ? circleAt(wasm, [0, 0], head).scale([1.25, 1]).translate(centre) : circleAt(wasm, centre, head);
    outline = shape.add(box(wasm, centre[0], joints[0].at[0], half));
  } else {
    const front = joints[k - 1];
    outline = circleAt(wasm, front.at, front.R);
    if (k < n - 1) {
      outline = outline.add(box(wasm, front.at[0], joints[k].at[0], half));
    } else if (variant === 'snake') {
      const tip = front.at[0] + front.R + W * 1.1;
      const tail = new wasm.CrossSection([[[front.at[0], -half], [tip, -0.6], [tip, 0.6], [front.at[0], half]]], 'Positive');
      outline = outline.add(tail.offset(0.8, 'Round', 2, 16).simplify(0.005));
    }
  }
  if (k < n - 1) outline = outline.subtract(circleAt(wasm, joints[k].at, joints[k].R + s.clearance, true));
  return outline;
}

function segmentSolid(wasm, k, widths, joints, s, variant) {
  const n = widths.length;
  const tab = s.height * 0.45;
  let solid = outlineOf(wasm, k, widths, joints, s, variant).extrude(s.height);
  if (k > 0) {
    // The pocket for the front segment's tab, and the pin standing in it.
    const j = joints[k - 1];
    const pocket = circleAt(wasm, j.at, j.tabRadius + s.clearance, true).add(wedge(wasm, j.at, j.R + 2));
    solid = solid.subtract(pocket.extrude(tab + s.clearance + 1).translate([0, 0, -1]));
    const roof = tab + s.clearance;
    solid = solid.add(cone(wasm, j.at, j.pinBottom, j.pinTop, tab, 0, roof + 0.6));
  }
  if (k < n - 1) {
    // The tab reaching into the next segment's pocket, with the pin's hole.
    const j = joints[k];
    const root = j.at[0] - j.R - s.clearance - 1.5;
    const shape = circleAt(wasm, j.at, j.tabRadius).add(box(wasm, root, j.at[0], j.neck / 2));
    const hole = cone(wasm, j.at, j.pinBottom + s.radial, j.pinTop + s.radial, tab, -1, tab + 1, true);
    solid = solid.add(shape.extrude(tab).subtract(hole));
  }
  return solid;
}

function eyes(wasm, widths, joints, s) {
  const head = 0.6 * widths[0];
  const cx = joints[0].at[0] - joints[0].R - head * 0.55 - head * 0.25;
  const r = Math.max(1.2, head * 0.16);
  return wasm.Manifold.union(
    [-1, 1].map((side) => wasm.Manifold.cylinder(1, r, r, 32).translate([cx, side * head * 0.45, s.height])),
  );
}

export function build(params, ctx) {
  const { wasm, lib } = ctx;
  const { num, int, color } = lib.params;
  const variant = params.variant === 'caterpillar' ? 'caterpillar' : 'snake';
  const defaults = variant === 'snake' ? SNAKE_VALUES : CATERPILLAR_VALUES;
  const n = (key) => num(params, key, defaults[key], FIELDS[key].min, FIELDS[key].max);
  const clearance = n('clearance');
  const s = {
    segments: int(params, 'segments', defaults.segments, FIELDS.segments.min, FIELDS.segments.max),
    length: n('segment_length'),
    width: n('width'),
    height: n('height'),
    clearance,
    // Clearance across the cone's slope, measured radially.
    radial: clearance * 1.08,
  };
  const { widths, joints } = layout(s, variant);
  const colours = [color(params, 'base_color', defaults.base_color), color(params, 'accent_color', defaults.accent_color)];
  const parts = widths.map((_, k) => {
    const name = k === 0 ? 'Đầu' : k === widths.length - 1 ? 'Đuôi' : `Đốt ${k}`;
    return lib.mesh.part(name, segmentSolid(wasm, k, widths, joints, s, variant), colours[k % 2], k % 2 ? 'accent' : 'base');
  });
  parts.push(lib.mesh.part('Mắt', eyes(wasm, widths, joints, s), color(params, 'part_color_1', defaults.part_color_1), 'accent'));
  return [lib.mesh.assembly(variant === 'snake' ? 'Rắn khớp' : 'Sâu khớp', parts)];
}
