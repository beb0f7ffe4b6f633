// Fidget clickers for MX-style key switches: a rounded housing whose top
// plate (1.5 mm) has one 14 x 14 mm cut-out per switch over a cavity for
// the switch body, and one key cap per switch with a cross stem. Caps print
// top down, so their letter is inlaid, mirrored, in accent_color.
import * as F from '../lib/fields.js';

export const variants = [
  { id: 'mx', preset: { width: 30, depth: 30, height: 16, corner: 5, keyring: true, cap_height: 8, label: 'A' } },
  { id: 'pad', preset: { keys: 3, depth: 30, height: 16, corner: 5, cap_height: 8, label: 'ABC' } },
];

const PLATE = 1.5;
const CUTOUT = 14;
const PITCH = 19.05;
const WALL = 2;
const FLOOR = 2;
const CAP = 18;
const STEM_DEPTH = 4.5;
const INLAY = 0.6;

const colours = [F.color('base_color', 'Màu vỏ'), F.color('accent_color', 'Màu chữ trên nút')];
const capFields = [F.number('cap_height', 'Chiều cao nút', 6, 12, 0.5), F.fontChoice()];

export const templates = [
  {
    variant: 'mx',
    name: 'Clicker MX móc khóa',
    description: 'Một nút bấm switch MX, vỏ có khoen móc khóa.',
    values: { ...variants[0].preset, font: 'dejavu', base_color: '#37474f', accent_color: '#ff7043' },
    fields: [
      F.text('label', 'Chữ trên nút', 2),
      F.number('width', 'Chiều rộng', 24, 50, 1),
      F.number('depth', 'Chiều sâu', 24, 50, 1),
      F.number('height', 'Chiều cao', 12, 30, 0.5),
      F.number('corner', 'Bo góc', 1, 10, 0.5),
      F.toggle('keyring', 'Lỗ móc khóa'),
      ...capFields,
      ...colours,
    ],
  },
  {
    variant: 'pad',
    name: 'Bàn bấm ba nút',
    description: 'Hàng nút switch MX, mỗi nút một chữ cái.',
    values: { ...variants[1].preset, font: 'dejavu', base_color: '#1a237e', accent_color: '#ffffff' },
    fields: [
      F.text('label', 'Chữ trên các nút', 4),
      F.number('keys', 'Số nút', 2, 4, 1),
      F.number('depth', 'Chiều sâu', 24, 50, 1),
      F.number('height', 'Chiều cao', 12, 30, 0.5),
      F.number('corner', 'Bo góc', 1, 10, 0.5),
      ...capFields,
      ...colours,
    ],
  },
];

function housing(wasm, lib, width, depth, height, corner, keys, keyring) {
  const outline = lib.shapes.roundedRect(wasm, width, depth, corner);
  const cavity = lib.shapes.roundedRect(wasm, width - 2 * WALL, depth - 2 * WALL, Math.max(0.5, corner - WALL));
  let body = outline.extrude(height).subtract(cavity.extrude(height - PLATE - FLOOR).translate([0, 0, FLOOR]));
  const cuts = Array.from({ length: keys }, (_, i) => wasm.Manifold.cube([CUTOUT, CUTOUT, PLATE + 2], true).translate([(i - (keys - 1) / 2) * PITCH, 0, height - PLATE / 2]));
  body = body.subtract(wasm.Manifold.union(cuts));
  if (keyring) {
    const loop = lib.shapes.circle(wasm, 5).translate([width / 2 + 2, 0]).add(wasm.CrossSection.square([6, 10], true).translate([width / 2 - 1, 0]));
    const ring = loop.subtract(lib.shapes.circle(wasm, 2.5).translate([width / 2 + 2, 0])).subtract(outline.offset(-0.01));
    body = body.add(ring.extrude(4));
  }
  return body;
}

// One cap, top face on the bed: slab, skirt and a stem post with a cross
// slot for the switch stem; the letter inlaid into the slab's underside.
function cap(wasm, lib, capHeight, font, letter) {
  const slab = capHeight - STEM_DEPTH;
  const square = lib.shapes.roundedRect(wasm, CAP, CAP, 2);
  const skirt = square.subtract(lib.shapes.roundedRect(wasm, CAP - 2.4, CAP - 2.4, 1)).extrude(STEM_DEPTH).translate([0, 0, slab]);
  const cross = wasm.CrossSection.union([wasm.CrossSection.square([4.1, 1.35], true), wasm.CrossSection.square([1.35, 4.1], true)]);
  const post = lib.shapes.circle(wasm, 2.75, 32).subtract(cross).extrude(STEM_DEPTH).translate([0, 0, slab]);
  const shell = square.extrude(slab).add(skirt).add(post);
  const words = lib.text.fitted(wasm, font, letter, { size: 10, maxWidth: CAP - 6, maxHeight: CAP - 7 });
  if (words.isEmpty()) return { shell, inlay: null };
  const inlay = words.mirror([1, 0]).extrude(INLAY);
  return { shell: shell.subtract(inlay), inlay };
}

export function build(p, { wasm, lib, fonts }) {
  const P = lib.params;
  const pad = p.variant === 'pad';
  const keys = pad ? P.int(p, 'keys', 3, 2, 4) : 1;
  const depth = P.num(p, 'depth', 30, 24, 50);
  const width = pad ? keys * PITCH + 2 * WALL + 4 : P.num(p, 'width', 30, 24, 50);
  const height = P.num(p, 'height', 16, 12, 30);
  const corner = Math.min(P.num(p, 'corner', 5, 1, 10), depth / 2 - WALL - 1);
  const capHeight = P.num(p, 'cap_height', 8, 6, 12);
  const letters = [...P.text(p, 'label', '', 8).trim()];
  const baseColour = P.color(p, 'base_color', '#37474f');
  const accent = P.color(p, 'accent_color', '#ff7043');
  const box = housing(wasm, lib, width, depth, height, corner, keys, !pad && P.bool(p, 'keyring', true));
  const meshes = [lib.mesh.assembly('Vỏ clicker', [lib.mesh.part('Vỏ', box, baseColour)])];
  for (let i = 0; i < keys; i += 1) {
    const { shell, inlay } = cap(wasm, lib, capHeight, fonts.main, letters[i] ?? '');
    const parts = [lib.mesh.part('Nút', shell, baseColour)];
    if (inlay) parts.push(lib.mesh.part('Chữ', inlay, accent, 'accent'));
    meshes.push(lib.mesh.assembly(`Nút ${i + 1}`, parts, [(i - (keys - 1) / 2) * (CAP + 6), -(depth / 2 + CAP / 2 + 8), 0]));
  }
  return meshes;
}
