// Practical accessories, each a side profile extruded by its width and
// printed lying on that profile: a row of snap-in cable clips on one foot,
// and a phone stand with a leaning back rest, a strut and a front lip.

import { solidPart } from './kinds2-outlines.js';

const CABLE_FIT = 0.3;
const SCREW_D = 3.4;
const STAND_T = 4;
const LIP_T = 4;
const LIP_H = 12;
const CABLE_SLOT_W = 12;

export const variants = [
  { id: 'cable-clip', preset: { cable_d: 6, slots: 3, wall: 2, width: 10, screw_hole: true } },
  { id: 'phone-stand', preset: { angle: 65, phone_t: 11, width: 70, cable_slot: true } },
];

export const templates = [
  {
    variant: 'cable-clip',
    name: 'Kẹp dây cáp',
    description: 'Dãy kẹp chữ C giữ dây cáp gọn trên bàn hoặc tường.',
    values: { cable_d: 6, slots: 3, wall: 2, width: 10, screw_hole: true, base_color: '#3d7be0' },
    fields: [
      { path: 'parameters.values.cable_d', label: 'Đường kính dây', type: 'number', min: 3, max: 12, step: 0.5 },
      { path: 'parameters.values.slots', label: 'Số rãnh', type: 'number', min: 1, max: 5, step: 1 },
      { path: 'parameters.values.wall', label: 'Độ dày thành', type: 'number', min: 1.6, max: 3, step: 0.1 },
      { path: 'parameters.values.width', label: 'Bề rộng kẹp', type: 'number', min: 6, max: 25, step: 1 },
      { path: 'parameters.values.screw_hole', label: 'Lỗ bắt vít', type: 'boolean' },
      { path: 'parameters.values.base_color', label: 'Màu', type: 'color', group: 'Màu sắc' },
    ],
  },
  {
    variant: 'phone-stand',
    name: 'Giá đỡ điện thoại',
    description: 'Giá nghiêng để bàn có gờ giữ máy và khe cáp sạc.',
    values: { angle: 65, phone_t: 11, width: 70, cable_slot: true, base_color: '#30343b' },
    fields: [
      { path: 'parameters.values.angle', label: 'Góc nghiêng', type: 'number', min: 50, max: 80, step: 1 },
      { path: 'parameters.values.phone_t', label: 'Độ dày điện thoại', type: 'number', min: 7, max: 16, step: 0.5 },
      { path: 'parameters.values.width', label: 'Bề rộng giá', type: 'number', min: 50, max: 100, step: 1 },
      { path: 'parameters.values.cable_slot', label: 'Khe cáp sạc', type: 'boolean' },
      { path: 'parameters.values.base_color', label: 'Màu', type: 'color', group: 'Màu sắc' },
    ],
  },
];

// Clips side by side on a foot bar: each C a ring around the cable,
// opened at the top by 70 % of the cable's diameter so it snaps in.
function cableClip(params, ctx) {
  const { num, int, bool } = ctx.lib.params;
  const wasm = ctx.wasm;
  const { CrossSection, Manifold } = wasm;
  const d = num(params, 'cable_d', 6, 3, 12) + CABLE_FIT;
  const slots = int(params, 'slots', 3, 1, 5);
  const wall = num(params, 'wall', 2, 1.6, 3);
  const width = num(params, 'width', 10, 6, 25);
  const screws = bool(params, 'screw_hole', true);
  const outer = d / 2 + wall;
  const pitch = 2 * outer + 1;
  const cy = outer;
  const rings = [];
  const openings = [];
  for (let k = 0; k < slots; k += 1) {
    const cx = k * pitch;
    rings.push(ctx.lib.shapes.ring(wasm, outer, d / 2).translate([cx, cy]));
    const gap = 0.7 * d;
    openings.push(CrossSection.square([gap, outer + 1]).translate([cx - gap / 2, cy]));
  }
  // Room beside the end clips for a screw head of up to 7 mm.
  const tab = screws ? SCREW_D + 2 * 3.5 : 0;
  const footStart = -outer - tab;
  const footEnd = (slots - 1) * pitch + outer + tab;
  const foot = CrossSection.square([footEnd - footStart, wall]).translate([footStart, 0]);
  const profile = CrossSection.union([...rings, foot]).subtract(CrossSection.union(openings));
  let solid = profile.extrude(width);
  if (screws) {
    for (const x of [footStart + tab / 2, footEnd - tab / 2]) {
      const hole = Manifold.cylinder(wall + 2, SCREW_D / 2, SCREW_D / 2, 24).rotate([-90, 0, 0]).translate([x, -1, width / 2]);
      solid = solid.subtract(hole);
    }
  }
  return solid;
}

// Profile in x (front to back) and y (up): a front lip, the slot for the
// phone leaning at the angle, the back rest rising from the slot's back
// and a strut from the base's back end up to the rest.
function phoneStand(params, ctx) {
  const { num, bool } = ctx.lib.params;
  const wasm = ctx.wasm;
  const { CrossSection, Manifold } = wasm;
  const angle = (num(params, 'angle', 65, 50, 80) * Math.PI) / 180;
  const phoneT = num(params, 'phone_t', 11, 7, 16) + 1;
  const width = num(params, 'width', 70, 50, 100);
  const slot = bool(params, 'cable_slot', true);
  const t = STAND_T;
  const restLength = 100;
  const dir = [Math.cos(angle), Math.sin(angle)];
  const slotW = phoneT / Math.sin(angle);
  const x0 = LIP_T + slotW;
  const restFoot = t / Math.sin(angle);
  const rest = new CrossSection(
    [
      [
        [x0, 0],
        [x0 + restFoot, 0],
        [x0 + restFoot + restLength * dir[0], restLength * dir[1]],
        [x0 + restLength * dir[0], restLength * dir[1]],
      ],
    ],
    'EvenOdd',
  );
  const depth = Math.max(70, x0 + restFoot + restLength * dir[0] * 0.9 + 10);
  const base = CrossSection.square([depth, t]);
  const lip = CrossSection.square([LIP_T, t + LIP_H]);
  const along = 0.6 * restLength;
  const brace = CrossSection.hull([
    CrossSection.square([t * 2, t]).translate([depth - 2 * t, 0]),
    CrossSection.square([t, t]).translate([x0 + restFoot / 2 + along * dir[0], along * dir[1] - t]),
  ]);
  let solid = CrossSection.union([base, lip, rest, brace]).extrude(width);
  if (slot) {
    const cut = Manifold.cube([x0 + 1, t + LIP_H + 2, CABLE_SLOT_W]).translate([-1, -1, width / 2 - CABLE_SLOT_W / 2]);
    solid = solid.subtract(cut);
  }
  return solid;
}

export function build(params, ctx) {
  const color = ctx.lib.params.color(params, 'base_color', '#3d7be0');
  if (params.variant === 'phone-stand') {
    return [ctx.lib.mesh.assembly('Giá đỡ điện thoại', [solidPart(ctx, 'Giá đỡ', phoneStand(params, ctx), color)])];
  }
  return [ctx.lib.mesh.assembly('Kẹp dây cáp', [solidPart(ctx, 'Kẹp', cableClip(params, ctx), color)])];
}
