// The outline of a text in an opentype.js font as filled regions on the
// clipping grid: lines from the text's line breaks, each centred, with
// letter spacing, slant, alternating letter rotation, bend along an arc,
// line spacing and the vertical (column) direction.
//
//   outlineText(font, text, size, options) -> regions (non-zero union)
//   options: { giangCach, nghieng, uonCong, luanPhien, giangDong, huongChu }
import { toGrid, unite } from './clip.js';

const CURVE_STEPS = 8;
// Long straight edges are split before bending so that they follow the arc.
const BEND_STEP = 0.5;

function flattenCommands(commands, scale) {
  const rings = [];
  let ring = [];
  let x = 0;
  let y = 0;
  const close = () => {
    if (ring.length >= 3) rings.push(ring);
    ring = [];
  };
  for (const c of commands) {
    if (c.type === 'M') {
      close();
      x = c.x;
      y = c.y;
      ring.push([x * scale, y * scale]);
    } else if (c.type === 'L') {
      x = c.x;
      y = c.y;
      ring.push([x * scale, y * scale]);
    } else if (c.type === 'Q') {
      for (let i = 1; i <= CURVE_STEPS; i++) {
        const t = i / CURVE_STEPS;
        const u = 1 - t;
        ring.push([(u * u * x + 2 * u * t * c.x1 + t * t * c.x) * scale, (u * u * y + 2 * u * t * c.y1 + t * t * c.y) * scale]);
      }
      x = c.x;
      y = c.y;
    } else if (c.type === 'C') {
      for (let i = 1; i <= CURVE_STEPS; i++) {
        const t = i / CURVE_STEPS;
        const u = 1 - t;
        const a = u * u * u;
        const b = 3 * u * u * t;
        const d = 3 * u * t * t;
        const e = t * t * t;
        ring.push([(a * x + b * c.x1 + d * c.x2 + e * c.x) * scale, (a * y + b * c.y1 + d * c.y2 + e * c.y) * scale]);
      }
      x = c.x;
      y = c.y;
    } else if (c.type === 'Z') {
      close();
    }
  }
  close();
  return rings;
}

function isSpace(ch) {
  return /\s/u.test(ch);
}

function rotateAbout(rings, angle, cx, cy) {
  if (angle === 0) return rings;
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  return rings.map((ring) => ring.map(([x, y]) => [cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c]));
}

function ringBounds(rings) {
  let x0 = Infinity;
  let x1 = -Infinity;
  let y0 = Infinity;
  let y1 = -Infinity;
  for (const ring of rings) {
    for (const [x, y] of ring) {
      x0 = Math.min(x0, x);
      x1 = Math.max(x1, x);
      y0 = Math.min(y0, y);
      y1 = Math.max(y1, y);
    }
  }
  return { x0, x1, y0, y1 };
}

// One row of glyphs from x = 0 on the baseline: their rings (millimetres)
// and the row's advance width.
function layRow(font, characters, size, options, counter) {
  const scale = size / font.unitsPerEm;
  const spacing = options.giangCach || 0;
  const slant = Math.tan(((options.nghieng || 0) * Math.PI) / 180);
  const turn = ((options.luanPhien || 0) * Math.PI) / 180;
  const glyphs = [];
  let pen = 0;
  let previous = null;
  for (const ch of characters) {
    const glyph = font.charToGlyph(ch);
    if (previous && font.getKerningValue) pen += font.getKerningValue(previous, glyph) * scale;
    if (!isSpace(ch)) {
      let rings = flattenCommands(glyph.path.commands, scale).map((ring) => ring.map(([x, y]) => [x + pen, y]));
      if (rings.length > 0) {
        const b = ringBounds(rings);
        const sign = counter.index % 2 === 0 ? 1 : -1;
        counter.index += 1;
        rings = rotateAbout(rings, sign * turn, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
        if (slant !== 0) rings = rings.map((ring) => ring.map(([x, y]) => [x + y * slant, y]));
        glyphs.push(rings);
      }
    }
    pen += (glyph.advanceWidth || 0) * scale + spacing;
    previous = glyph;
  }
  return { glyphs, width: Math.max(0, pen - spacing) };
}

function subdivide(ring, step) {
  const out = [];
  for (let i = 0; i < ring.length; i++) {
    const [ax, ay] = ring[i];
    const [bx, by] = ring[(i + 1) % ring.length];
    const n = Math.max(1, Math.ceil(Math.hypot(bx - ax, by - ay) / step));
    for (let k = 0; k < n; k++) out.push([ax + ((bx - ax) * k) / n, ay + ((by - ay) * k) / n]);
  }
  return out;
}

// The line laid on an arc whose opening is `degrees` (positive arches up).
function bend(rings, width, degrees) {
  const angle = (degrees * Math.PI) / 180;
  if (angle === 0 || !(width > 0)) return rings;
  const radius = width / angle;
  return rings.map((ring) =>
    subdivide(ring, BEND_STEP).map(([x, y]) => {
      const phi = x / radius;
      return [(radius + y) * Math.sin(phi), (radius + y) * Math.cos(phi) - radius];
    }),
  );
}

export function outlineText(font, text, size, options = {}) {
  const lines = String(text).split(/\r\n|\r|\n/);
  const step = size * (options.giangDong || 1);
  const counter = { index: 0 };
  const regions = [];
  const vertical = options.huongChu === 'doc';
  lines.forEach((line, lineIndex) => {
    const characters = [...line];
    if (vertical) {
      characters.forEach((ch, row) => {
        const { glyphs, width } = layRow(font, [ch], size, options, counter);
        const dx = lineIndex * step - width / 2;
        const dy = -row * step;
        for (const rings of glyphs) regions.push(unite(rings.map((ring) => toGrid(ring.map(([x, y]) => [x + dx, y + dy])))));
      });
      return;
    }
    const { glyphs, width } = layRow(font, characters, size, options, counter);
    const dy = -lineIndex * step;
    for (let rings of glyphs) {
      rings = rings.map((ring) => ring.map(([x, y]) => [x - width / 2, y]));
      rings = bend(rings, width, options.uonCong || 0);
      regions.push(unite(rings.map((ring) => toGrid(ring.map(([x, y]) => [x, y + dy])))));
    }
  });
  return unite(regions.flat());
}
