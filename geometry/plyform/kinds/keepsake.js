// Keepsakes: a plaque with a music code, a picture turned into a height
// relief in a frame, and a block of hills with water in its valleys.
//
// Reliefs are height fields made directly as closed meshes: a grid of
// heights on top, side walls down to z = 0 and a bottom fanned from its
// centre (so no triangle of the bottom is degenerate).
import * as F from '../lib/fields.js';
import { clean } from '../lib/sections.js';

const FIELDS = {
  font: F.fontChoice(),
  width: { label: 'Chiều rộng', type: 'number', min: 60, max: 200, step: 1 },
  height: { label: 'Chiều cao', type: 'number', min: 30, max: 150, step: 1 },
  depth: { label: 'Chiều sâu', type: 'number', min: 40, max: 200, step: 1 },
  thickness: { label: 'Độ dày', type: 'number', min: 2, max: 8, step: 0.2 },
  relief: { label: 'Độ nổi', type: 'number', min: 0.6, max: 4, step: 0.1 },
  text: { label: 'Chữ', type: 'text', maxLength: 60 },
  text_size: { label: 'Cỡ chữ', type: 'number', min: 5, max: 24, step: 0.5 },
  photo_width: { label: 'Cạnh dài của ảnh', type: 'number', min: 40, max: 160, step: 1 },
  base: { label: 'Độ dày nền', type: 'number', min: 1, max: 6, step: 0.2 },
  frame: { label: 'Khung', type: 'number', min: 0, max: 12, step: 0.5 },
  invert: { label: 'Đảo sáng tối', type: 'boolean' },
  seed: { label: 'Mã địa hình', type: 'number', min: 1, max: 9999, step: 1 },
  roughness: { label: 'Độ gồ ghề', type: 'number', min: 0.2, max: 0.8, step: 0.05 },
  peak: { label: 'Độ cao núi', type: 'number', min: 4, max: 40, step: 0.5 },
  water: { label: 'Mực nước', type: 'number', min: 0, max: 0.8, step: 0.05 },
  base_color: { label: 'Màu nền', type: 'color' },
  accent_color: { label: 'Màu nổi', type: 'color' },
};

// A built-in sample picture (a light heart on a dark ground), so the picture
// template builds before the user has chosen a photo of their own.
function samplePhoto() {
  const size = 64;
  const grey = new Uint8Array(size * size);
  for (let j = 0; j < size; j += 1) {
    for (let i = 0; i < size; i += 1) {
      const x = ((i + 0.5) / size - 0.5) * 2.6;
      const y = (0.5 - (j + 0.5) / size) * 2.6 + 0.15;
      const f = (x * x + y * y - 1) ** 3 - x * x * y * y * y;
      const inside = Math.max(0, Math.min(1, -f * 12));
      grey[j * size + i] = Math.round(50 + 190 * inside);
    }
  }
  let binary = '';
  for (const b of grey) binary += String.fromCharCode(b);
  return `${size},${size},${btoa(binary)}`;
}

const MUSIC_VALUES = {
  width: 150,
  height: 60,
  thickness: 3,
  relief: 1.2,
  text: 'Bài hát của chúng mình',
  font: 'noto',
  text_size: 8,
  musicCodePaths: '',
  base_color: '#111827',
  accent_color: '#f9fafb',
};

const PHOTO_VALUES = {
  photo_width: 100,
  relief: 2.4,
  base: 1.6,
  frame: 5,
  invert: false,
  photos: samplePhoto(),
  base_color: '#f5f5f4',
  accent_color: '#78350f',
};

const TERRAIN_VALUES = {
  width: 120,
  depth: 90,
  base: 3,
  peak: 18,
  seed: 2024,
  roughness: 0.5,
  water: 0.25,
  base_color: '#65a30d',
  accent_color: '#0284c7',
};

export const variants = [
  { id: 'music', preset: MUSIC_VALUES },
  { id: 'photo', preset: PHOTO_VALUES },
  { id: 'terrain', preset: TERRAIN_VALUES },
];

export const templates = [
  {
    variant: 'music',
    name: 'Bảng mã nhạc',
    description: 'Bảng mã nhạc nổi kèm tên bài hát.',
    values: MUSIC_VALUES,
    fields: F.groupedFields(MUSIC_VALUES, FIELDS),
  },
  {
    variant: 'photo',
    name: 'Ảnh nổi',
    description: 'Ảnh thành phù điêu nổi trong khung.',
    values: PHOTO_VALUES,
    fields: F.groupedFields(PHOTO_VALUES, FIELDS),
  },
  {
    variant: 'terrain',
    name: 'Địa hình kỷ niệm',
    description: 'Khối đồi núi ngẫu nhiên với mặt nước ở thung lũng.',
    values: TERRAIN_VALUES,
    fields: F.groupedFields(TERRAIN_VALUES, FIELDS),
  },
];

// A closed solid over the box [x0, x0 + w] x [y0, y0 + h]: z = top(i, j) on
// an nx x ny grid (j = 0 at y0), walls and a flat bottom at z = 0.
function heightField(wasm, nx, ny, x0, y0, w, h, top) {
  const verts = [];
  for (let j = 0; j < ny; j += 1) {
    for (let i = 0; i < nx; i += 1) verts.push(x0 + (w * i) / (nx - 1), y0 + (h * j) / (ny - 1), top(i, j));
  }
  const tris = [];
  const at = (i, j) => j * nx + i;
  for (let j = 0; j + 1 < ny; j += 1) {
    for (let i = 0; i + 1 < nx; i += 1) {
      const [a, b, c, d] = [at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)];
      tris.push(a, b, c, a, c, d);
    }
  }
  // The boundary counter-clockwise seen from above.
  const ring = [];
  for (let i = 0; i < nx - 1; i += 1) ring.push(at(i, 0));
  for (let j = 0; j < ny - 1; j += 1) ring.push(at(nx - 1, j));
  for (let i = nx - 1; i > 0; i -= 1) ring.push(at(i, ny - 1));
  for (let j = ny - 1; j > 0; j -= 1) ring.push(at(0, j));
  const bottom = verts.length / 3;
  for (const v of ring) verts.push(verts[v * 3], verts[v * 3 + 1], 0);
  const centre = verts.length / 3;
  verts.push(x0 + w / 2, y0 + h / 2, 0);
  for (let k = 0; k < ring.length; k += 1) {
    const next = (k + 1) % ring.length;
    const [t0, t1, b0, b1] = [ring[k], ring[next], bottom + k, bottom + next];
    tris.push(b0, b1, t1, b0, t1, t0);
    tris.push(centre, b1, b0);
  }
  const mesh = new wasm.Mesh({ numProp: 3, vertProperties: new Float32Array(verts), triVerts: new Uint32Array(tris) });
  return new wasm.Manifold(mesh);
}

// Sizes of a grid over `length` mm at about `step` mm, at most `most` samples.
function samples(length, step, most) {
  return Math.max(2, Math.min(most, Math.ceil(length / step) + 1));
}

// ---- music code plaque ----

function sampleCode(wasm, lib) {
  const bars = [];
  let state = 7;
  for (let i = 0; i < 23; i += 1) {
    state = (state * 1103515245 + 12345) % 2147483648;
    const h = i === 0 || i === 22 ? 0.3 : 0.25 + ((state >> 8) % 1000) / 1333;
    const bar = lib.shapes.roundedRect(wasm, 1.6, h * 10, 0.79).translate([i * 3, 0]);
    bars.push(bar);
  }
  const logo = lib.shapes.circle(wasm, 5).translate([-9, 0]);
  return wasm.CrossSection.union([logo, ...bars]);
}

// The section scaled to fit w x h, centred on (cx, cy).
function fitInto(section, w, h, cx, cy) {
  const box = section.bounds();
  const bw = box.max[0] - box.min[0];
  const bh = box.max[1] - box.min[1];
  const factor = Math.min(w / bw, h / bh);
  return section
    .translate([-(box.min[0] + box.max[0]) / 2, -(box.min[1] + box.max[1]) / 2])
    .scale(factor)
    .translate([cx, cy]);
}

function buildMusic(params, ctx) {
  const { wasm, lib } = ctx;
  const { num, text, color } = lib.params;
  const n = (key) => num(params, key, MUSIC_VALUES[key], FIELDS[key].min, FIELDS[key].max);
  const width = n('width');
  const height = n('height');
  const thickness = n('thickness');
  const relief = n('relief');
  const margin = Math.max(4, height * 0.12);
  const words = text(params, 'text', '', FIELDS.text.maxLength).trim();
  const captionRoom = words ? Math.min(height * 0.25, n('text_size') * 1.4) : 0;
  const codeH = height - 2 * margin - captionRoom;
  const codeCentre = height / 2 - margin - codeH / 2;

  let code = lib.svg.union(wasm, params.musicCodePaths, { size: 100 });
  if (code.isEmpty()) code = sampleCode(wasm, lib);
  code = fitInto(code, width - 2 * margin, codeH, 0, codeCentre);

  const plate = lib.shapes.roundedRect(wasm, width, height, Math.min(6, height * 0.12)).extrude(thickness);
  const raise = (section) => section.extrude(relief).translate([0, 0, thickness]);
  const parts = [lib.mesh.part('Bảng', plate, color(params, 'base_color', MUSIC_VALUES.base_color), 'base')];
  let relieved = code;
  if (words) {
    const caption = clean(lib.text.fitted(wasm, ctx.fonts.main, words, {
      size: n('text_size'),
      maxWidth: width - 2 * margin,
      maxHeight: captionRoom * 0.8,
    }));
    if (!caption.isEmpty()) {
      const box = caption.bounds();
      relieved = relieved.add(caption.translate([0, -height / 2 + margin + captionRoom / 2 - (box.min[1] + box.max[1]) / 2]));
    }
  }
  parts.push(lib.mesh.optionalPart('Mã nhạc', raise(relieved), color(params, 'accent_color', MUSIC_VALUES.accent_color), 'accent'));
  return [lib.mesh.assembly('Bảng mã nhạc', parts)];
}

// ---- picture relief ----

function sampler(picture) {
  const { width, height, grey } = picture;
  return (u, v) => {
    // u, v in 0..1 over the picture, v = 0 at its top row.
    const x = Math.min(width - 1, Math.max(0, u * (width - 1)));
    const y = Math.min(height - 1, Math.max(0, v * (height - 1)));
    const i = Math.floor(x);
    const j = Math.floor(y);
    const i1 = Math.min(width - 1, i + 1);
    const j1 = Math.min(height - 1, j + 1);
    const fx = x - i;
    const fy = y - j;
    const g = (a, b) => grey[b * width + a];
    return ((g(i, j) * (1 - fx) + g(i1, j) * fx) * (1 - fy) + (g(i, j1) * (1 - fx) + g(i1, j1) * fx) * fy) / 255;
  };
}

function buildPhoto(params, ctx) {
  const { wasm, lib } = ctx;
  const { num, bool, color } = lib.params;
  const n = (key) => num(params, key, PHOTO_VALUES[key], FIELDS[key].min, FIELDS[key].max);
  const pictures = lib.photo.decode(params.photos);
  const picture = pictures[0] ?? { width: 2, height: 2, grey: new Uint8Array([255, 255, 255, 255]) };
  // The size sets the picture's longer side, so a tall picture stays as
  // tall as a wide one is wide.
  const long = n('photo_width');
  const landscape = picture.width >= picture.height;
  const width = landscape ? long : (long * picture.width) / picture.height;
  const height = landscape ? (long * picture.height) / picture.width : long;
  const relief = n('relief');
  const base = n('base');
  const frame = n('frame');
  const invert = bool(params, 'invert', false);
  const nx = samples(width, 0.5, 200);
  const ny = samples(height, 0.5, 200);
  const lightness = sampler(picture);
  const solid = heightField(wasm, nx, ny, -width / 2, -height / 2, width, height, (i, j) => {
    const v = lightness(i / (nx - 1), 1 - j / (ny - 1));
    return base + relief * (invert ? 1 - v : v);
  });
  const parts = [lib.mesh.part('Ảnh', solid, color(params, 'base_color', PHOTO_VALUES.base_color), 'base')];
  if (frame > 0) {
    const outer = lib.shapes.roundedRect(wasm, width + 2 * frame, height + 2 * frame, frame);
    const inner = wasm.CrossSection.square([width, height], true);
    const ring = outer.subtract(inner).extrude(base + relief + 0.8);
    parts.push(lib.mesh.part('Khung', ring, color(params, 'accent_color', PHOTO_VALUES.accent_color), 'accent'));
  }
  const meshes = [lib.mesh.assembly('Ảnh nổi', parts)];
  return pictures.length ? meshes : { meshes, previewOnly: true };
}

// ---- terrain ----

function hash(seed, x, y) {
  let h = (seed * 374761393 + x * 668265263 + y * 2147483647) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967295;
}

function valueNoise(seed, x, y) {
  const xi = Math.floor(x);
  const yi = Math.floor(y);
  const fx = x - xi;
  const fy = y - yi;
  const sx = fx * fx * (3 - 2 * fx);
  const sy = fy * fy * (3 - 2 * fy);
  const a = hash(seed, xi, yi);
  const b = hash(seed, xi + 1, yi);
  const c = hash(seed, xi, yi + 1);
  const d = hash(seed, xi + 1, yi + 1);
  return (a * (1 - sx) + b * sx) * (1 - sy) + (c * (1 - sx) + d * sx) * sy;
}

// Hills between 0 and 1: a few octaves of noise, lower towards the edges.
function hills(seed, roughness) {
  return (u, v) => {
    let total = 0;
    let weight = 1;
    let norm = 0;
    let scale = 2.2;
    for (let o = 0; o < 5; o += 1) {
      total += weight * valueNoise(seed + o * 101, u * scale + o * 0.37, v * scale + o * 0.61);
      norm += weight;
      weight *= roughness;
      scale *= 2;
    }
    // Land rises towards the middle and sinks towards the rim, and the
    // curve makes broad valleys and a few sharper peaks.
    const dx = u - 0.5;
    const dy = v - 0.5;
    const island = 1 - Math.min(1, (dx * dx + dy * dy) * 3.2);
    const t = Math.max(0, Math.min(1, (total / norm - 0.2) / 0.6)) * (0.25 + 0.75 * island);
    return t ** 1.5;
  };
}

function buildTerrain(params, ctx) {
  const { wasm, lib } = ctx;
  const { num, int, color } = lib.params;
  const n = (key) => num(params, key, TERRAIN_VALUES[key], FIELDS[key].min, FIELDS[key].max);
  const width = n('width');
  const depth = n('depth');
  const base = n('base');
  const peak = n('peak');
  const water = n('water');
  const seed = int(params, 'seed', TERRAIN_VALUES.seed, FIELDS.seed.min, FIELDS.seed.max);
  const shape = hills(seed, n('roughness'));
  const nx = samples(width, 0.75, 160);
  const ny = samples(depth, 0.75, 160);
  const land = heightField(wasm, nx, ny, -width / 2, -depth / 2, width, depth, (i, j) => base + peak * shape(i / (nx - 1), j / (ny - 1)));
  const parts = [lib.mesh.part('Địa hình', land, color(params, 'base_color', TERRAIN_VALUES.base_color), 'base')];
  if (water > 0) {
    const level = base + peak * water;
    const pool = wasm.Manifold.cube([width, depth, level - base / 2], true).translate([0, 0, (level + base / 2) / 2]);
    parts.push(lib.mesh.optionalPart('Mặt nước', pool.subtract(land), color(params, 'accent_color', TERRAIN_VALUES.accent_color), 'accent'));
  }
  return [lib.mesh.assembly('Địa hình kỷ niệm', parts)];
}

export function build(params, ctx) {
  if (params.variant === 'photo') return buildPhoto(params, ctx);
  if (params.variant === 'terrain') return buildTerrain(params, ctx);
  return buildMusic(params, ctx);
}
