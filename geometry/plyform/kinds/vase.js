// Vases and planters: bodies of revolution from a smooth profile, twisted
// polygon vases, a pot with a drainage hole and its saucer.
import * as F from '../lib/fields.js';

export const variants = [
  { id: 'classic', preset: { height: 120, bottom: 60, belly: 90, belly_at: 40, mouth: 50, wall: 1.6, base: 2 } },
  { id: 'twist', preset: { height: 120, diameter: 80, sides: 6, twist: 90, top_scale: 1.2, wall: 1.6, base: 2 } },
  { id: 'planter', preset: { height: 90, bottom: 70, belly: 100, belly_at: 70, mouth: 110, wall: 2, base: 2.4, drain: true, saucer: true } },
];

const colour = (value = '#5b8db8') => ({ base_color: value });
const profileFields = [
  F.number('height', 'Chiều cao', 60, 200, 1),
  F.number('bottom', 'Đường kính đáy', 30, 120, 1),
  F.number('belly', 'Đường kính thân', 30, 160, 1),
  F.number('belly_at', 'Vị trí thân (%)', 20, 80, 1),
  F.number('mouth', 'Đường kính miệng', 20, 150, 1),
  F.number('wall', 'Độ dày thành', 1.2, 5, 0.1),
  F.number('base', 'Độ dày đáy', 1.2, 6, 0.1),
];

export const templates = [
  {
    variant: 'classic',
    name: 'Bình hoa cổ điển',
    description: 'Bình tròn thân phình, miệng thon. Đổi chiều cao và các đường kính.',
    values: { ...variants[0].preset, ...colour('#5b8db8') },
    fields: [...profileFields, F.color('base_color', 'Màu bình')],
  },
  {
    variant: 'classic',
    name: 'Bình cắm hoa thon cao',
    description: 'Bình dáng cao, miệng hẹp cho một cành hoa.',
    values: { height: 160, bottom: 50, belly: 70, belly_at: 30, mouth: 30, wall: 1.6, base: 2, ...colour('#d9a441') },
    fields: [...profileFields, F.color('base_color', 'Màu bình')],
  },
  {
    variant: 'twist',
    name: 'Bình xoắn lục giác',
    description: 'Thân đa giác xoắn đều, miệng loe.',
    values: { ...variants[1].preset, ...colour('#8f6bd1') },
    fields: [
      F.number('height', 'Chiều cao', 60, 200, 1),
      F.number('diameter', 'Đường kính', 40, 150, 1),
      F.number('sides', 'Số cạnh', 3, 12, 1),
      F.number('twist', 'Góc xoắn', 0, 180, 5),
      F.number('top_scale', 'Tỉ lệ miệng', 0.6, 1.6, 0.05),
      F.number('wall', 'Độ dày thành', 1.2, 5, 0.1),
      F.number('base', 'Độ dày đáy', 1.2, 6, 0.1),
      F.color('base_color', 'Màu bình'),
    ],
  },
  {
    variant: 'planter',
    name: 'Chậu cây có đĩa lót',
    description: 'Chậu loe miệng có lỗ thoát nước và đĩa lót in riêng.',
    values: { ...variants[2].preset, ...colour('#c8693f') },
    fields: [...profileFields, F.toggle('drain', 'Lỗ thoát nước'), F.toggle('saucer', 'Đĩa lót'), F.color('base_color', 'Màu chậu')],
  },
];

// Outer radius along the height: a cubic Hermite curve through the bottom,
// the belly (where it is widest or narrowest, so the slope is zero) and the
// mouth. Answers [radius, slope dr/dz].
function profile(h, r0, r1, zb, r2) {
  return (z) => {
    const seg = z <= zb ? [0, zb, r0, r1, (r1 - r0) / zb, 0] : [zb, h, r1, r2, 0, (r2 - r1) / (h - zb)];
    const [za, zz, ra, rz, ma, mz] = seg;
    const d = zz - za;
    const t = (z - za) / d;
    const t2 = t * t;
    const t3 = t2 * t;
    const r = (2 * t3 - 3 * t2 + 1) * ra + (t3 - 2 * t2 + t) * d * ma + (-2 * t3 + 3 * t2) * rz + (t3 - t2) * d * mz;
    const dr = ((6 * t2 - 6 * t) * ra + (3 * t2 - 4 * t + 1) * d * ma + (-6 * t2 + 6 * t) * rz + (3 * t2 - 2 * t) * d * mz) / d;
    return [r, dr];
  };
}

function revolvedBody(wasm, P, p) {
  const h = P.num(p, 'height', 120, 60, 200);
  const r0 = P.num(p, 'bottom', 60, 30, 120) / 2;
  const r1 = P.num(p, 'belly', 90, 30, 160) / 2;
  const r2 = P.num(p, 'mouth', 50, 20, 150) / 2;
  const zb = (h * P.num(p, 'belly_at', 40, 20, 80)) / 100;
  const wall = P.num(p, 'wall', 1.6, 1.2, 5);
  const base = P.num(p, 'base', 2, 1.2, 6);
  const radius = profile(h, r0, r1, zb, r2);
  const steps = 64;
  const outer = [];
  const inner = [];
  for (let i = 0; i <= steps; i += 1) {
    const z = (h * i) / steps;
    const [r, slope] = radius(z);
    outer.push([Math.max(r, wall + 3), z]);
    if (z >= base) inner.push([Math.max(r - wall * Math.sqrt(1 + slope * slope), 2), z]);
  }
  const [rb] = radius(base);
  inner.unshift([Math.max(rb - wall, 2), base]);
  const section = [[0, 0], ...outer, ...inner.reverse(), [0, base]];
  const body = wasm.Manifold.revolve(new wasm.CrossSection([section], 'NonZero'), 96);
  return { body, h, r0, rmax: Math.max(...outer.map((q) => q[0])) };
}

function twisted(wasm, lib, p) {
  const P = lib.params;
  const h = P.num(p, 'height', 120, 60, 200);
  const d = P.num(p, 'diameter', 80, 40, 150);
  const sides = P.int(p, 'sides', 6, 3, 12);
  const twist = P.num(p, 'twist', 90, 0, 180);
  const s = P.num(p, 'top_scale', 1.2, 0.6, 1.6);
  const wall = P.num(p, 'wall', 1.6, 1.2, 5);
  const base = P.num(p, 'base', 2, 1.2, 6);
  const corner = d * 0.08;
  const outline = lib.shapes.polygon(wasm, d / 2 - corner, sides).offset(corner, 'Round', 2, 48);
  const divisions = twist > 0 ? Math.ceil(h / 2) : 0;
  const outer = wasm.Manifold.extrude(outline, h, divisions, twist, [s, s]);
  const scaleAt = (z) => 1 + ((s - 1) * z) / h;
  const hollow = outline.offset(-wall / Math.min(1, s), 'Round', 2, 48);
  const h2 = h - base + 1;
  const sb = scaleAt(base);
  const cavity = wasm.Manifold.extrude(hollow.scale(sb).rotate((twist * base) / h), h2, divisions, (twist * h2) / h, [scaleAt(h + 1) / sb, scaleAt(h + 1) / sb]).translate([0, 0, base]);
  return outer.subtract(cavity);
}

export function build(p, { wasm, lib }) {
  const P = lib.params;
  const colour = P.color(p, 'base_color', '#5b8db8');
  if (p.variant === 'twist') return [lib.mesh.assembly('Bình xoắn', [lib.mesh.part('Thân bình', twisted(wasm, lib, p), colour)])];
  const { body, r0, rmax } = revolvedBody(wasm, P, p);
  if (p.variant !== 'planter') return [lib.mesh.assembly('Bình hoa', [lib.mesh.part('Thân bình', body, colour)])];
  const pot = P.bool(p, 'drain', true) ? body.subtract(wasm.Manifold.cylinder(20, Math.min(5, r0 / 3), Math.min(5, r0 / 3), 32).translate([0, 0, -5])) : body;
  const meshes = [lib.mesh.assembly('Chậu cây', [lib.mesh.part('Thân chậu', pot, colour)])];
  if (P.bool(p, 'saucer', true)) {
    const rs = r0 + 8;
    const rim = [[0, 0], [rs, 0], [rs, 7], [rs - 1.6, 7], [rs - 1.6, 2], [0, 2]];
    const saucer = wasm.Manifold.revolve(new wasm.CrossSection([rim], 'NonZero'), 96);
    meshes.push(lib.mesh.assembly('Đĩa lót', [lib.mesh.part('Đĩa lót', saucer, colour)], [rmax + rs + 10, 0, 0]));
  }
  return meshes;
}
