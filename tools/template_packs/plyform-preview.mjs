// A small shaded picture of a plyform build for a template card: every
// part's triangles (moved by their mesh's layout offset) seen from above at
// an angle, depth-buffered, lit from one direction, in the part's colour.

const VIEW_TURN = (-35 * Math.PI) / 180; // about z
const VIEW_TILT = (55 * Math.PI) / 180; // about x, from looking straight down
const LIGHT = normalise([-0.4, -0.5, 0.77]);

function normalise(v) {
  const l = Math.hypot(...v) || 1;
  return v.map((x) => x / l);
}

function hexColour(text, fallback) {
  const m = /^#([0-9a-f]{6})$/i.exec(text ?? '');
  const value = parseInt(m ? m[1] : fallback.slice(1), 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

function view([x, y, z]) {
  const cx = Math.cos(VIEW_TURN);
  const sx = Math.sin(VIEW_TURN);
  const x1 = x * cx - y * sx;
  const y1 = x * sx + y * cx;
  const ct = Math.cos(VIEW_TILT);
  const st = Math.sin(VIEW_TILT);
  // Screen: x right, y up; depth: larger is nearer the viewer.
  return [x1, y1 * ct + z * st, -y1 * st + z * ct];
}

// RGBA pixels (size x size) of the meshes the model program answered.
export function renderPreview(meshes, size = 160) {
  const triangles = [];
  for (const mesh of meshes) {
    const [ox, oy, oz] = mesh.layoutOffset ?? [0, 0, 0];
    for (const part of mesh.parts ?? [mesh]) {
      const colour = hexColour(part.color, part.role === 'accent' ? '#8b5cf6' : '#62baa1');
      const p = part.positions;
      for (let i = 0; i < p.length; i += 9) {
        const corners = [0, 3, 6].map((k) => view([p[i + k] + ox, p[i + k + 1] + oy, p[i + k + 2] + oz]));
        triangles.push({ corners, colour, world: [0, 3, 6].map((k) => [p[i + k], p[i + k + 1], p[i + k + 2]]) });
      }
    }
  }
  let [minX, maxX, minY, maxY] = [Infinity, -Infinity, Infinity, -Infinity];
  for (const t of triangles) {
    for (const [x, y] of t.corners) {
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
    }
  }
  const scale = (size * 0.9) / Math.max(maxX - minX, maxY - minY, 1e-6);
  const mx = (size - (maxX - minX) * scale) / 2;
  const my = (size - (maxY - minY) * scale) / 2;
  const pixels = Buffer.alloc(size * size * 4);
  const depth = new Float64Array(size * size).fill(-Infinity);
  for (const t of triangles) {
    const [a, b, c] = t.world;
    const n = normalise([
      (b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]),
      (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]),
      (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]),
    ]);
    const vn = view(n);
    if (vn[2] <= 0) continue; // facing away
    const light = 0.35 + 0.65 * Math.max(0, n[0] * LIGHT[0] + n[1] * LIGHT[1] + n[2] * LIGHT[2]);
    const s = t.corners.map(([x, y, z]) => [mx + (x - minX) * scale, size - (my + (y - minY) * scale), z]);
    const x0 = Math.max(0, Math.floor(Math.min(s[0][0], s[1][0], s[2][0])));
    const x1 = Math.min(size - 1, Math.ceil(Math.max(s[0][0], s[1][0], s[2][0])));
    const y0 = Math.max(0, Math.floor(Math.min(s[0][1], s[1][1], s[2][1])));
    const y1 = Math.min(size - 1, Math.ceil(Math.max(s[0][1], s[1][1], s[2][1])));
    const area = (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[2][0] - s[0][0]) * (s[1][1] - s[0][1]);
    if (Math.abs(area) < 1e-12) continue;
    for (let py = y0; py <= y1; py += 1) {
      for (let px = x0; px <= x1; px += 1) {
        const qx = px + 0.5;
        const qy = py + 0.5;
        const w0 = ((s[1][0] - qx) * (s[2][1] - qy) - (s[2][0] - qx) * (s[1][1] - qy)) / area;
        const w1 = ((s[2][0] - qx) * (s[0][1] - qy) - (s[0][0] - qx) * (s[2][1] - qy)) / area;
        const w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        const z = w0 * s[0][2] + w1 * s[1][2] + w2 * s[2][2];
        const at = py * size + px;
        if (z <= depth[at]) continue;
        depth[at] = z;
        pixels.set([...t.colour.map((v) => Math.round(v * light)), 255], at * 4);
      }
    }
  }
  return pixels;
}
