// Lithophanes: a picture turned into a panel whose thickness follows the
// grey of each point (dark thick, light thin), lit from behind. A flat panel
// lies on the bed; a curved one is bent around an upright axis and stands
// on its frame. The height-field panel is also used by the photo frames.

import { solidPart } from './kinds2-outlines.js';

const MAX_CELLS = 90000;
const FINEST_CELL = 0.25;

export const variants = [
  { id: 'flat', preset: { width: 100, min_t: 0.8, max_t: 3, border: 4 } },
  { id: 'curved', preset: { width: 120, min_t: 0.8, max_t: 3, border: 4, radius: 80 } },
];

const common = (extra) => [
  { path: 'parameters.values.width', label: 'Chiều rộng ảnh', type: 'number', min: 40, max: 200, step: 1 },
  { path: 'parameters.values.min_t', label: 'Độ dày mỏng nhất', type: 'number', min: 0.6, max: 1.6, step: 0.1 },
  { path: 'parameters.values.max_t', label: 'Độ dày dày nhất', type: 'number', min: 2, max: 5, step: 0.1 },
  { path: 'parameters.values.border', label: 'Viền khung', type: 'number', min: 0, max: 12, step: 0.5 },
  ...extra,
  { path: 'parameters.values.base_color', label: 'Màu', type: 'color', group: 'Màu sắc' },
];

export const templates = [
  {
    variant: 'flat',
    name: 'Ảnh xuyên sáng phẳng',
    description: 'Tấm ảnh hiện rõ khi chiếu đèn phía sau, có khung viền.',
    values: { photos: '', width: 100, min_t: 0.8, max_t: 3, border: 4, base_color: '#f4f1ea' },
    fields: common([]),
  },
  {
    variant: 'curved',
    name: 'Ảnh xuyên sáng cong',
    description: 'Tấm ảnh uốn cong tự đứng, đặt trước đèn nến.',
    values: { photos: '', width: 120, min_t: 0.8, max_t: 3, border: 4, radius: 80, base_color: '#f4f1ea' },
    fields: common([{ path: 'parameters.values.radius', label: 'Bán kính cong', type: 'number', min: 40, max: 200, step: 1 }]),
  },
];

// A soft dark heart on a light ground: the picture used until the user
// chooses one, so the template shows what it makes.
export function samplePicture(width = 120, height = 100) {
  const grey = new Uint8Array(width * height);
  for (let j = 0; j < height; j += 1) {
    for (let i = 0; i < width; i += 1) {
      const x = ((i + 0.5) / width - 0.5) * 2.6 * (width / height);
      const y = (0.5 - (j + 0.5) / height) * 2.6 + 0.15;
      const f = (x * x + y * y - 1) ** 3 - x * x * y * y * y;
      const inside = Math.max(0, Math.min(1, 0.5 - Math.cbrt(f) * 8));
      const glow = Math.exp(-(x * x + y * y) * 0.6);
      grey[j * width + i] = Math.round(235 - inside * (150 + 40 * glow));
    }
  }
  return { width, height, grey };
}

function sampler(picture, mirror) {
  const { width, height, grey } = picture;
  return (u, v) => {
    const fx = (mirror ? 1 - u : u) * (width - 1);
    const fy = (1 - v) * (height - 1);
    const x0 = Math.min(width - 2, Math.floor(fx));
    const y0 = Math.min(height - 2, Math.floor(fy));
    const tx = fx - x0;
    const ty = fy - y0;
    const at = (x, y) => grey[Math.max(0, Math.min(height - 1, y)) * width + Math.max(0, Math.min(width - 1, x))];
    const top = at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx;
    const bottom = at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx;
    return top * (1 - ty) + bottom * ty;
  };
}

// Grid cells across and up for a panel of w x h mm: no finer than the
// picture's own pixels or FINEST_CELL, no more than MAX_CELLS in all.
function gridSize(picture, w, h) {
  let nx = Math.max(2, Math.min(picture.width, Math.floor(w / FINEST_CELL)));
  let ny = Math.max(2, Math.round((nx * h) / w));
  if (nx * ny > MAX_CELLS) {
    const f = Math.sqrt(MAX_CELLS / (nx * ny));
    nx = Math.max(2, Math.floor(nx * f));
    ny = Math.max(2, Math.floor(ny * f));
  }
  return { nx, ny };
}

// The height-field panel over x 0..w, y 0..h (picture row 0 at y = h), its
// bottom flat at z = 0 and its top at minT..maxT by the grey. One closed
// mesh: a top grid, walls along the border and a bottom made of strips
// between the front and back edges (the end strips fanned so that the side
// walls' corners are shared, never split).
export function heightField(wasm, picture, w, h, minT, maxT, options = {}) {
  const { nx, ny } = gridSize(picture, w, h);
  const grey = sampler(picture, options.mirror === true);
  const cols = nx + 1;
  const top = cols * (ny + 1);
  const positions = [];
  for (let j = 0; j <= ny; j += 1) {
    for (let i = 0; i <= nx; i += 1) {
      const t = minT + (1 - grey(i / nx, j / ny) / 255) * (maxT - minT);
      positions.push((i / nx) * w, (j / ny) * h, t);
    }
  }
  // The border of the grid, counter-clockwise seen from above, as top
  // vertex numbers; each gets a bottom twin.
  const ring = [];
  for (let i = 0; i < nx; i += 1) ring.push(i);
  for (let j = 0; j < ny; j += 1) ring.push(j * cols + nx);
  for (let i = nx; i > 0; i -= 1) ring.push(ny * cols + i);
  for (let j = ny; j > 0; j -= 1) ring.push(j * cols);
  const twin = new Map();
  for (const v of ring) {
    twin.set(v, top + twin.size);
    positions.push(positions[v * 3], positions[v * 3 + 1], 0);
  }
  const tris = [];
  for (let j = 0; j < ny; j += 1) {
    for (let i = 0; i < nx; i += 1) {
      const a = j * cols + i;
      tris.push(a, a + 1, a + cols + 1, a, a + cols + 1, a + cols);
    }
  }
  for (let k = 0; k < ring.length; k += 1) {
    const p = ring[k];
    const q = ring[(k + 1) % ring.length];
    tris.push(twin.get(p), twin.get(q), q, twin.get(p), q, p);
  }
  // Bottom, facing down: counter-clockwise polygons from above, reversed.
  const front = (i) => twin.get(i);
  const back = (i) => twin.get(ny * cols + i);
  const fan = (apex, chain) => {
    for (let m = 0; m + 1 < chain.length; m += 1) tris.push(apex, chain[m + 1], chain[m]);
  };
  const left = [back(1)];
  for (let j = ny; j >= 0; j -= 1) left.push(twin.get(j * cols));
  fan(front(1), left);
  for (let i = 1; i < nx - 1; i += 1) tris.push(front(i), back(i + 1), front(i + 1), front(i), back(i), back(i + 1));
  const right = [];
  for (let j = 0; j <= ny; j += 1) right.push(twin.get(j * cols + nx));
  right.push(back(nx - 1));
  fan(front(nx - 1), right);
  const mesh = new wasm.Mesh({ numProp: 3, vertProperties: new Float32Array(positions), triVerts: new Uint32Array(tris) });
  return new wasm.Manifold(mesh);
}

// A frame of `border` mm around a w x h panel at the origin, reaching
// `overlap` mm over the panel's edge so that the two fuse.
function frameAround(wasm, w, h, border, height, overlap) {
  const { CrossSection } = wasm;
  const outer = CrossSection.square([w + 2 * border, h + 2 * border]).translate([-border, -border]);
  const inner = CrossSection.square([w - 2 * overlap, h - 2 * overlap]).translate([overlap, overlap]);
  return outer.subtract(inner).extrude(height);
}

function firstPicture(params, ctx) {
  const pictures = ctx.lib.photo.decode(params.photos);
  return pictures.length > 0 ? pictures[0] : samplePicture();
}

function lithoSolid(params, ctx, curved) {
  const { num } = ctx.lib.params;
  const wasm = ctx.wasm;
  const picture = firstPicture(params, ctx);
  const w = num(params, 'width', curved ? 120 : 100, 40, 200);
  const h = (w * picture.height) / picture.width;
  if (h < 10 || h > 300) ctx.lib.fail('Ảnh quá dài hoặc quá hẹp cho mẫu xuyên sáng.');
  const minT = num(params, 'min_t', 0.8, 0.6, 1.6);
  const maxT = Math.max(minT + 0.4, num(params, 'max_t', 3, 2, 5));
  const border = num(params, 'border', 4, 0, 12);
  const panel = heightField(wasm, picture, w, h, minT, maxT, { mirror: curved });
  const overlap = Math.min(0.5, w / 20);
  const frame = border > 0 ? frameAround(wasm, w, h, border, maxT + 1, overlap) : null;
  if (!curved) {
    const flat = frame ? panel.add(frame) : panel;
    return flat.translate([-w / 2, -h / 2, 0]);
  }
  const spanW = w + 2 * border;
  const radius = Math.max(num(params, 'radius', 80, 40, 200), spanW / Math.PI);
  // x runs along the arc (picture mirrored so it reads from outside), y
  // becomes the height and the thickness grows inwards from the radius.
  const bend = (solid) =>
    solid.translate([-w / 2, border, 0]).warp((v) => {
      const a = v[0] / radius;
      const r = radius - v[2];
      const up = v[1];
      v[0] = r * Math.sin(a);
      v[1] = r * Math.cos(a) - radius;
      v[2] = up;
    });
  // United while flat (the faces of panel and frame meet exactly), then
  // the long edges split so the bend stays smooth.
  const flat = frame ? panel.add(frame) : panel;
  return bend(flat.refineToLength(1.5));
}

export function build(params, ctx) {
  const curved = params.variant === 'curved';
  const color = ctx.lib.params.color(params, 'base_color', '#f4f1ea');
  const solid = lithoSolid(params, ctx, curved);
  return [ctx.lib.mesh.assembly(curved ? 'Ảnh xuyên sáng cong' : 'Ảnh xuyên sáng', [solidPart(ctx, 'Tấm ảnh', solid, color)])];
}
