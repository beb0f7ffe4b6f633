// Name plates: a plate with a raised rim and two lines of raised text (a
// large name, a smaller second line). The door plate has two screw holes;
// the desk plate comes with a slotted stand block printed beside it.
import * as F from '../lib/fields.js';
import { solidPart, tidy } from './kinds2-outlines.js';

const SCREW_D = 3.5;
const RIM = 2;
const LEAN = 15;
const HIDDEN = 4;

export const variants = [
  { id: 'door', preset: { name: 'Phòng khách', subtitle: 'Xin mời vào', width: 140, height: 50, plate_t: 3, text_h: 1.2, border: true } },
  { id: 'desk', preset: { name: 'Nguyễn Minh Anh', subtitle: 'Trưởng phòng', width: 160, height: 45, plate_t: 3, text_h: 1.2, border: true } },
];

const fields = [
  { path: 'parameters.values.name', label: 'Tên', type: 'text', maxLength: 30 },
  { path: 'parameters.values.subtitle', label: 'Dòng phụ', type: 'text', maxLength: 40 },
  F.fontChoice(),
  { path: 'parameters.values.width', label: 'Chiều rộng', type: 'number', min: 60, max: 200, step: 1 },
  { path: 'parameters.values.height', label: 'Chiều cao', type: 'number', min: 25, max: 80, step: 1 },
  { path: 'parameters.values.plate_t', label: 'Độ dày bảng', type: 'number', min: 2, max: 5, step: 0.5 },
  { path: 'parameters.values.text_h', label: 'Độ cao chữ', type: 'number', min: 0.6, max: 3, step: 0.2 },
  { path: 'parameters.values.border', label: 'Viền nổi', type: 'boolean' },
  { path: 'parameters.values.base_color', label: 'Màu nền', type: 'color', group: 'Màu sắc' },
  { path: 'parameters.values.accent_color', label: 'Màu chữ', type: 'color', group: 'Màu sắc' },
];

const colours = { base_color: '#2d3a4a', accent_color: '#f5c542' };

export const templates = [
  {
    variant: 'door',
    name: 'Bảng tên treo cửa',
    description: 'Bảng tên phòng có viền nổi và hai lỗ bắt vít.',
    values: { ...variants[0].preset, font: 'noto', ...colours },
    fields,
  },
  {
    variant: 'door',
    name: 'Bảng tên gia đình',
    description: 'Bảng tên nhà chữ có chân, treo trước cửa.',
    values: { ...variants[0].preset, name: 'Gia đình Minh Anh', subtitle: 'Số 12', font: 'noto-serif', base_color: '#f3ead8', accent_color: '#6b3e26' },
    fields,
  },
  {
    variant: 'desk',
    name: 'Bảng tên để bàn',
    description: 'Bảng tên chức danh kèm đế đứng có rãnh.',
    values: { ...variants[1].preset, font: 'noto', ...colours },
    fields,
  },
];

function settings(params, ctx) {
  const { num, text, bool, color } = ctx.lib.params;
  return {
    name: text(params, 'name', 'Phòng khách', 30).trim(),
    subtitle: text(params, 'subtitle', '', 40).trim(),
    width: num(params, 'width', 140, 60, 200),
    height: num(params, 'height', 50, 25, 80),
    plateT: num(params, 'plate_t', 3, 2, 5),
    textH: num(params, 'text_h', 1.2, 0.6, 3),
    border: bool(params, 'border', true),
    base: color(params, 'base_color', colours.base_color),
    accent: color(params, 'accent_color', colours.accent_color),
  };
}

// The two lines fitted into the plate's inner area: the name takes the
// upper 62 % (all of it when there is no second line).
function lettering(wasm, ctx, s, innerW, innerH) {
  const font = ctx.fonts.main;
  const parts = [];
  const nameShare = s.subtitle ? 0.62 : 1;
  const nameBox = innerH * nameShare;
  const name = ctx.lib.text.fitted(wasm, font, s.name, { size: nameBox * 0.85, maxWidth: innerW, maxHeight: nameBox * 0.8 });
  if (!name.isEmpty()) parts.push(name.translate([0, innerH / 2 - nameBox / 2]));
  if (s.subtitle) {
    const subBox = innerH - nameBox;
    const sub = ctx.lib.text.fitted(wasm, font, s.subtitle, { size: subBox * 0.75, maxWidth: innerW, maxHeight: subBox * 0.7 });
    if (!sub.isEmpty()) parts.push(sub.translate([0, -innerH / 2 + subBox / 2]));
  }
  return parts.length ? wasm.CrossSection.union(parts) : null;
}

// The stand block: a block with a sloping top and a slot leaning LEAN degrees
// back. The plate's raised rim and lower text line reach into the slot, so
// it takes the plate with its relief, plus play.
function stand(wasm, s) {
  const slotW = s.plateT + s.textH + 0.3;
  const length = Math.min(s.width * 0.6, 120);
  const depth = Math.max(24, slotW + 16);
  const high = 14;
  // Low in front, so it hides little of the plate; high behind, where the
  // plate leans.
  const profile = new wasm.CrossSection([[[-depth / 2, 0], [depth / 2, 0], [depth / 2, high], [-depth / 2, high * 0.6]]], 'Positive');
  let block = profile.extrude(length).rotate([90, 0, 90]).translate([-length / 2, 0, 0]);
  const slotDepth = high * 0.7;
  const slot = wasm.Manifold.cube([length + 2, slotW, slotDepth * 2], true)
    .rotate([-LEAN, 0, 0])
    .translate([0, 0, high]);
  block = block.subtract(slot);
  return { block, depth, slotW, high, slotDepth };
}

export function build(params, ctx) {
  const wasm = ctx.wasm;
  const s = settings(params, ctx);
  if (!s.name && !s.subtitle) ctx.lib.fail('Hãy nhập tên cho bảng.');
  if (!ctx.fonts.main) ctx.lib.fail('Font chưa được hỗ trợ.');
  const desk = params.variant === 'desk';
  const corner = Math.min(6, s.height / 5);
  const outline = ctx.lib.shapes.roundedRect(wasm, s.width, s.height, corner);
  const holeInset = SCREW_D / 2 + 4;
  const sideRoom = desk ? 0 : 2 * holeInset + 2;
  const margin = s.border ? 2 * RIM + 2 : 4;
  const innerW = s.width - 2 * margin - 2 * sideRoom;
  // On the desk plate the lowest few millimetres stand in the block.
  const hidden = desk ? HIDDEN : 0;
  const innerH = s.height - 2 * margin - hidden;
  const lines = lettering(wasm, ctx, s, innerW, innerH);
  const letters = lines && hidden ? lines.translate([0, hidden / 2]) : lines;
  const raised = [];
  if (letters) raised.push(letters);
  if (s.border) {
    const rimOuter = ctx.lib.shapes.roundedRect(wasm, s.width - 2 * RIM, s.height - 2 * RIM, Math.max(0, corner - RIM));
    const rimInner = ctx.lib.shapes.roundedRect(wasm, s.width - 4 * RIM, s.height - 4 * RIM, Math.max(0, corner - 2 * RIM));
    raised.push(rimOuter.subtract(rimInner));
  }
  let plate = outline.extrude(s.plateT);
  let top = raised.length ? wasm.CrossSection.union(raised).extrude(s.textH).translate([0, 0, s.plateT]) : null;
  if (!desk) {
    const holes = [-1, 1].map((side) => wasm.Manifold.cylinder(s.plateT + s.textH + 2, SCREW_D / 2, SCREW_D / 2, 32).translate([side * (s.width / 2 - holeInset), 0, -1]));
    const cut = wasm.Manifold.union(holes);
    plate = plate.subtract(cut);
    if (top) top = top.subtract(cut);
  }
  const plateParts = [solidPart(ctx, 'Bảng', plate, s.base)];
  if (top) plateParts.push(solidPart(ctx, 'Chữ và viền', top, s.accent, 'accent'));
  if (!desk) return [ctx.lib.mesh.assembly('Bảng tên', plateParts)];
  return deskMeshes(wasm, ctx, s, plate, top, plateParts);
}

// The desk plate lies flat for printing; the preview stands it in the
// block's slot. The block is printed in front of the plate.
function deskMeshes(wasm, ctx, s, plate, top, plateParts) {
  const { block, depth, high, slotDepth } = stand(wasm, s);
  const gap = 8;
  const blockY = -s.height / 2 - gap - depth / 2;
  // The plate's lower edge, centred across its thickness with the relief,
  // goes down the slot's axis to 0.2 mm above the slot's floor.
  const lean = (LEAN * Math.PI) / 180;
  const down = slotDepth - 0.2;
  const upright = (m) =>
    m
      .translate([0, s.height / 2, -(s.plateT + s.textH) / 2])
      .rotate([90 - LEAN, 0, 0])
      .translate([0, -down * Math.sin(lean), high - down * Math.cos(lean)]);
  for (const [part, solid] of [
    [plateParts[0], plate],
    [plateParts[1], top],
  ]) {
    if (part && solid) part.previewPositions = ctx.lib.mesh.positionsOf(tidy(upright(solid).translate([0, blockY, 0])));
  }
  return [
    ctx.lib.mesh.assembly('Bảng tên', plateParts),
    ctx.lib.mesh.assembly('Đế đứng', [solidPart(ctx, 'Đế', block.translate([0, blockY, 0]), s.base)]),
  ];
}
