// Text outlines of the text products: a text in an opentype.js font laid
// out as a united region on the clipping grid, with letter spacing, bend
// along an arc, slant, alternating letter rotation, line spacing, wrapping
// to a frame width and a vertical (column) direction. Curves are flattened
// with three's path classes.
import { ShapePath } from 'three';
import { fromRings } from './region.js';

const CURVE_DIVISIONS = 8;
const BEND_STEP = 0.5; // mm: straight segments are cut this short before bending

// The outline of one glyph as millimetre rings (y up, baseline at 0).
function glyphRings(font, glyph, size) {
  const path = glyph.getPath(0, 0, size);
  const sp = new ShapePath();
  for (const c of path.commands) {
    if (c.type === 'M') sp.moveTo(c.x, -c.y);
    else if (c.type === 'L') sp.lineTo(c.x, -c.y);
    else if (c.type === 'Q') sp.quadraticCurveTo(c.x1, -c.y1, c.x, -c.y);
    else if (c.type === 'C') sp.bezierCurveTo(c.x1, -c.y1, c.x2, -c.y2, c.x, -c.y);
  }
  return sp.subPaths
    .map((p) => p.getPoints(CURVE_DIVISIONS).map((v) => [v.x, v.y]))
    .filter((r) => r.length >= 3);
}

function densify(ring, step) {
  const out = [];
  for (let i = 0; i < ring.length; i++) {
    const a = ring[i], b = ring[(i + 1) % ring.length];
    const n = Math.max(1, Math.ceil(Math.hypot(b[0] - a[0], b[1] - a[1]) / step));
    for (let k = 0; k < n; k++) out.push([a[0] + ((b[0] - a[0]) * k) / n, a[1] + ((b[1] - a[1]) * k) / n]);
  }
  return out;
}

function advanceOf(font, glyph, size) {
  return ((glyph.advanceWidth || 0) * size) / font.unitsPerEm;
}

function isSpace(ch) {
  return /\s/u.test(ch);
}

// Width of a line in millimetres with the given spacing.
export function lineWidth(font, text, size, spacing) {
  const chars = Array.from(text);
  let w = 0;
  chars.forEach((ch, i) => {
    w += advanceOf(font, font.charToGlyph(ch), size);
    if (i < chars.length - 1) w += spacing;
  });
  return w;
}

// Greedy word wrap so that no line is wider than `frame` millimetres.
export function wrapLines(font, text, size, spacing, frame) {
  const out = [];
  for (const line of text.split('\n')) {
    const words = line.split(/ +/).filter((w) => w.length);
    if (!words.length) {
      out.push('');
      continue;
    }
    let current = words[0];
    for (const word of words.slice(1)) {
      const candidate = `${current} ${word}`;
      if (lineWidth(font, candidate, size, spacing) <= frame) current = candidate;
      else {
        out.push(current);
        current = word;
      }
    }
    out.push(current);
  }
  return out;
}

// Places the glyphs of one line; returns millimetre rings centred on x = 0.
function lineRings(font, text, o) {
  const size = o.size;
  const chars = Array.from(text);
  const width = lineWidth(font, text, size, o.spacing);
  const slant = Math.tan((o.slant * Math.PI) / 180);
  const midY = size * 0.35;
  const rings = [];
  let pen = -width / 2;
  let letter = 0;
  chars.forEach((ch, i) => {
    const glyph = font.charToGlyph(ch);
    const adv = advanceOf(font, glyph, size);
    if (!isSpace(ch)) {
      const turn = o.alternate ? (((letter % 2 === 0) ? 1 : -1) * o.alternate * Math.PI) / 180 : 0;
      const c = Math.cos(turn), s = Math.sin(turn);
      const cx = adv / 2;
      for (const ring of glyphRings(font, glyph, size)) {
        rings.push(
          ring.map(([x, y]) => {
            let px = x + y * slant;
            const dx = px - cx, dy = y - midY;
            px = cx + dx * c - dy * s;
            const py = midY + dx * s + dy * c;
            return [px + pen, py];
          }),
        );
      }
      letter++;
    }
    pen += adv + (i < chars.length - 1 ? o.spacing : 0);
  });
  if (!o.bend || Math.abs(o.bend) < 0.01 || width <= 0) return rings;
  // Bend: the line's centre stays, x runs along an arc of total angle `bend`.
  const R = width / ((o.bend * Math.PI) / 180);
  return rings.map((ring) =>
    densify(ring, BEND_STEP).map(([x, y]) => {
      const t = x / R;
      return [(R + y) * Math.sin(t), (R + y) * Math.cos(t) - R];
    }),
  );
}

function shiftRings(rings, dx, dy) {
  return rings.map((r) => r.map(([x, y]) => [x + dx, y + dy]));
}

// The em size that makes the font's line (ascender to descender) `height`
// millimetres tall.
export function emForHeight(font, height) {
  const line = (font.ascender ?? 0) - (font.descender ?? 0);
  return line > 0 ? (height * font.unitsPerEm) / line : height;
}

// The text as a region. Options: size (line height, mm), spacing (mm), bend
// (degrees), slant (degrees), alternate (degrees), lineFactor, wrap (frame
// width in mm or 0), vertical (boolean).
export function layoutText(font, text, given) {
  const trimmed = String(text ?? '').replace(/\r\n?/g, '\n');
  if (!trimmed.trim()) return [];
  const pitch = given.size * given.lineFactor;
  const o = { ...given, size: emForHeight(font, given.size) };
  const lines = o.wrap > 0 ? wrapLines(font, trimmed, o.size, o.spacing, o.wrap) : trimmed.split('\n');
  const rings = [];
  if (o.vertical) {
    // Every line becomes a column; characters stack downwards.
    let colX = 0;
    const columns = lines.map((line) => Array.from(line).filter((ch) => !isSpace(ch)));
    const colWidth = (col) => Math.max(o.size * 0.6, ...col.map((ch) => advanceOf(font, font.charToGlyph(ch), o.size)));
    columns.forEach((col) => {
      const w = colWidth(col);
      col.forEach((ch, row) => {
        const one = lineRings(font, ch, { ...o, bend: 0, spacing: 0 });
        rings.push(...shiftRings(one, colX + w / 2, -row * (pitch + o.spacing)));
      });
      colX += w + Math.max(o.spacing, 0) + o.size * 0.25;
    });
    return fromRings(rings);
  }
  lines.forEach((line, i) => {
    if (!line.trim()) return;
    rings.push(...shiftRings(lineRings(font, line, o), 0, -i * pitch));
  });
  return fromRings(rings);
}

// Layout options of a working record for the main text or the secondary line.
export function textOptions(p, secondary = false) {
  return {
    size: secondary ? p.caoChuPhu : p.caoChu,
    spacing: p.giangCach,
    bend: secondary ? 0 : p.uonCong,
    slant: p.nghieng,
    alternate: p.luanPhien,
    lineFactor: p.giangDong,
    wrap: !secondary && p.ngatDong ? p.rongDong : 0,
    vertical: !secondary && p.huongChu === 'doc',
  };
}
