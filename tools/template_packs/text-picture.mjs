// Preview pictures of text designs for the app packs: the words in the
// page's built-in typeface (web/src/timetable), filled with supersampled
// non-zero coverage, over simple plates, keycaps and charms.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const typeface = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../web/src/timetable/beVietnamProBold.typeface.json'), 'utf8'));
const UNITS = typeface.resolution;
const ROWS = 4; // subsample rows per pixel

// Closed polygons of one glyph in font units (y up), flattened curves.
function glyphPolygons(glyph) {
  const polygons = [];
  const tokens = (glyph?.o ?? '').trim().split(/\s+/).filter(Boolean);
  let current = null;
  let at = [0, 0];
  for (let i = 0; i < tokens.length; ) {
    const op = tokens[i++];
    const num = () => Number(tokens[i++]);
    if (op === 'm') {
      at = [num(), num()];
      current = [at];
      polygons.push(current);
    } else if (op === 'l') {
      at = [num(), num()];
      current?.push(at);
    } else if (op === 'q') {
      const end = [num(), num()];
      const control = [num(), num()];
      for (let s = 1; s <= 6; s += 1) {
        const t = s / 6;
        const u = 1 - t;
        current?.push([u * u * at[0] + 2 * u * t * control[0] + t * t * end[0], u * u * at[1] + 2 * u * t * control[1] + t * t * end[1]]);
      }
      at = end;
    }
  }
  return polygons.filter((p) => p.length >= 3);
}

// A letter the typeface lacks would show as a blank on the card: the
// pack is not written then.
function glyphOf(char) {
  const glyph = typeface.glyphs[char];
  if (!glyph) throw new Error(`the built-in typeface has no glyph for ${JSON.stringify(char)}`);
  return glyph;
}

// One line laid out: polygons in em units with x from 0, and its width.
function layLine(text) {
  const polygons = [];
  let x = 0;
  for (const char of text.normalize('NFC')) {
    const glyph = glyphOf(char);
    for (const polygon of glyphPolygons(glyph)) polygons.push(polygon.map(([px, py]) => [(px + x) / UNITS, py / UNITS]));
    x += glyph.ha;
  }
  return { polygons, width: x / UNITS };
}

export function newCanvas(width, height) {
  return { width, height, rgba: new Uint8Array(width * height * 4) };
}

// Fills polygons (pixel coordinates, y down) with the non-zero rule.
export function fillPolygons(canvas, polygons, colour) {
  const { width, height } = canvas;
  const coverage = new Float32Array(width * height);
  const edges = [];
  for (const polygon of polygons) {
    for (let i = 0; i < polygon.length; i += 1) {
      const a = polygon[i];
      const b = polygon[(i + 1) % polygon.length];
      if (a[1] !== b[1]) edges.push(a[1] < b[1] ? [a, b, 1] : [b, a, -1]);
    }
  }
  for (let row = 0; row < height * ROWS; row += 1) {
    const y = (row + 0.5) / ROWS;
    const crossings = [];
    for (const [a, b, winding] of edges) {
      if (y < a[1] || y >= b[1]) continue;
      crossings.push([a[0] + ((y - a[1]) * (b[0] - a[0])) / (b[1] - a[1]), winding]);
    }
    crossings.sort((p, q) => p[0] - q[0]);
    let winding = 0;
    for (let i = 0; i + 1 < crossings.length; i += 1) {
      winding += crossings[i][1];
      if (winding !== 0) addSpan(coverage, width, Math.floor(y), crossings[i][0], crossings[i + 1][0]);
    }
  }
  for (let i = 0; i < width * height; i += 1) {
    const alpha = Math.min(1, coverage[i] / ROWS);
    if (alpha > 0) blend(canvas.rgba, i * 4, colour, alpha);
  }
}

function addSpan(coverage, width, y, x0, x1) {
  const from = Math.max(0, x0);
  const to = Math.min(width, x1);
  for (let px = Math.floor(from); px < to; px += 1) coverage[y * width + px] += Math.min(px + 1, to) - Math.max(px, from);
}

function blend(rgba, at, [r, g, b], alpha) {
  const under = rgba[at + 3] / 255;
  const out = alpha + under * (1 - alpha);
  const mix = (top, bottom) => Math.round((top * alpha + bottom * under * (1 - alpha)) / out);
  rgba[at] = mix(r, rgba[at]);
  rgba[at + 1] = mix(g, rgba[at + 1]);
  rgba[at + 2] = mix(b, rgba[at + 2]);
  rgba[at + 3] = Math.round(out * 255);
}

export function roundedRect(x, y, w, h, r) {
  const points = [];
  const corners = [
    [x + w - r, y + r, -Math.PI / 2],
    [x + w - r, y + h - r, 0],
    [x + r, y + h - r, Math.PI / 2],
    [x + r, y + r, Math.PI],
  ];
  for (const [cx, cy, start] of corners) {
    for (let s = 0; s <= 8; s += 1) {
      const a = start + (s / 8) * (Math.PI / 2);
      points.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
    }
  }
  return points;
}

export function circle(cx, cy, r, steps = 48) {
  return Array.from({ length: steps }, (_, i) => [cx + r * Math.cos((i / steps) * 2 * Math.PI), cy + r * Math.sin((i / steps) * 2 * Math.PI)]);
}

// The lines of a text, centred on (cx, cy), at `size` pixels per em; with
// `bend` (radians over the line's width) the glyphs follow an arch.
export function textPolygons(text, cx, cy, size, bend = 0) {
  const lines = text.split('\n').map(layLine);
  const lineHeight = 1.15;
  const out = [];
  lines.forEach((line, index) => {
    const baseline = cy + size * ((index - (lines.length - 1) / 2) * lineHeight + 0.36);
    for (const polygon of line.polygons) {
      out.push(
        polygon.map(([ex, ey]) => {
          const x = (ex - line.width / 2) * size;
          const y = -ey * size;
          if (!bend) return [cx + x, baseline + y];
          // Around a circle below the line: the line's width spans `bend`.
          const radius = (line.width * size) / bend;
          const angle = x / radius;
          const r = radius - y;
          return [cx + r * Math.sin(angle), baseline + radius - r * Math.cos(angle)];
        }),
      );
    }
  });
  return out;
}

// The width in em of the widest line.
export function textWidth(text) {
  return Math.max(...text.split('\n').map((line) => layLine(line).width));
}
