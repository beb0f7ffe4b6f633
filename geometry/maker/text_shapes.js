// Text and letter shapes of the maker program: the build's text option
// (checked, laid out line by line, bent along an arc, centred) and the
// charm clicker's key letters (sized by the font's cap height). Glyph
// outlines come from opentype.js, are flattened into point rings and nested
// into outlines with holes. A shape is {outer: ring, holes: [ring]}, a ring
// a list of [x, y] in millimetres with y up; outers run counter-clockwise,
// holes clockwise.
import opentype from 'opentype.js';
import { fail } from './checks.js';

const fontCache = new Map();

function isByteArray(value) {
  // The host's byte arrays belong to another realm: no instanceof.
  return Object.prototype.toString.call(value) === '[object Uint8Array]';
}

// The parsed font of that name from the request's fonts, kept per host.
export function fontNamed(name, fonts = globalThis.__kvt_font_bytes) {
  if (fontCache.has(name)) return fontCache.get(name);
  const bytes =
    fonts !== null && typeof fonts === 'object' && Object.prototype.hasOwnProperty.call(fonts, name)
      ? fonts[name]
      : undefined;
  if (!isByteArray(bytes)) fail('UNSUPPORTED_FONT');
  let font;
  try {
    font = opentype.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  } catch {
    fail('UNSUPPORTED_FONT');
  }
  if (!font || typeof font.charToGlyph !== 'function') fail('UNSUPPORTED_FONT');
  fontCache.set(name, font);
  return font;
}

// ---- flattening ----------------------------------------------------------

function curveSteps(m, t) {
  return Math.max(1, Math.min(64, Math.ceil(Math.sqrt(m / (8 * Math.max(0.0001, t))))));
}

function closeRing(ring, rings) {
  if (ring === null) return;
  const [fx, fy] = ring[0];
  while (ring.length > 1) {
    const last = ring[ring.length - 1];
    if (last[0] !== fx || last[1] !== fy) break;
    ring.pop();
  }
  if (ring.length > 2) rings.push(ring);
}

// The point rings of a path's commands (the parser's frame, y down).
export function flattenCommands(commands, t) {
  const rings = [];
  let ring = null;
  for (const c of commands) {
    if (c.type === 'M') {
      closeRing(ring, rings);
      ring = [[c.x, c.y]];
      continue;
    }
    if (ring === null) continue;
    const [x0, y0] = ring[ring.length - 1];
    if (c.type === 'L') {
      ring.push([c.x, c.y]);
    } else if (c.type === 'Q') {
      const m = 2 * Math.hypot(x0 - 2 * c.x1 + c.x, y0 - 2 * c.y1 + c.y);
      const n = curveSteps(m, t);
      for (let i = 1; i <= n; i++) {
        const s = i / n;
        const a = (1 - s) * (1 - s);
        const b = 2 * (1 - s) * s;
        const d = s * s;
        ring.push([a * x0 + b * c.x1 + d * c.x, a * y0 + b * c.y1 + d * c.y]);
      }
    } else if (c.type === 'C') {
      const m =
        6 *
        Math.max(
          Math.hypot(x0 - 2 * c.x1 + c.x2, y0 - 2 * c.y1 + c.y2),
          Math.hypot(c.x1 - 2 * c.x2 + c.x, c.y1 - 2 * c.y2 + c.y),
        );
      const n = curveSteps(m, t);
      for (let i = 1; i <= n; i++) {
        const s = i / n;
        const u = 1 - s;
        const a = u * u * u;
        const b = 3 * u * u * s;
        const e = 3 * u * s * s;
        const d = s * s * s;
        ring.push([
          a * x0 + b * c.x1 + e * c.x2 + d * c.x,
          a * y0 + b * c.y1 + e * c.y2 + d * c.y,
        ]);
      }
    } else if (c.type === 'Z') {
      closeRing(ring, rings);
      ring = null;
    }
  }
  closeRing(ring, rings);
  return rings;
}

// ---- nesting --------------------------------------------------------------

export function insideRing(ring, x, y) {
  let inside = false;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    const [xi, yi] = ring[i];
    const [xj, yj] = ring[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

function boxOf(ring) {
  const box = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  for (const [x, y] of ring) {
    if (x < box.x0) box.x0 = x;
    if (y < box.y0) box.y0 = y;
    if (x > box.x1) box.x1 = x;
    if (y > box.y1) box.y1 = y;
  }
  return box;
}

function inBox(box, [x, y]) {
  return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
}

// A point inside the ring, next to its leftmost (then lowest) vertex.
export function probePoint(ring) {
  let k = 0;
  for (let i = 1; i < ring.length; i++) {
    const [x, y] = ring[i];
    if (x < ring[k][0] || (x === ring[k][0] && y < ring[k][1])) k = i;
  }
  const [vx, vy] = ring[k];
  const prev = ring[(k - 1 + ring.length) % ring.length];
  const next = ring[(k + 1) % ring.length];
  const unit = ([x, y]) => {
    const dx = x - vx;
    const dy = y - vy;
    const length = Math.hypot(dx, dy);
    return { dx: dx / (length || 1), dy: dy / (length || 1), length };
  };
  const a = unit(prev);
  const b = unit(next);
  let step = Math.min(a.length, b.length) / 4;
  let sx = a.dx + b.dx;
  let sy = a.dy + b.dy;
  const sum = Math.hypot(sx, sy);
  if (sum < 1e-12) {
    sx = 1;
    sy = 0;
  } else {
    sx /= sum;
    sy /= sum;
  }
  let probe = [vx + sx * step, vy + sy * step];
  for (let i = 0; i < 8 && !insideRing(ring, probe[0], probe[1]); i++) {
    step /= 2;
    probe = [vx + sx * step, vy + sy * step];
  }
  return probe;
}

// Rings sorted into shapes by depth: even depths are outers, each with the
// rings one deeper that lie inside it as holes; shapes in ring order.
export function nestRings(rings) {
  const info = rings.map((ring) => ({ ring, box: boxOf(ring), probe: probePoint(ring) }));
  const holds = (outer, inner) =>
    inBox(outer.box, inner.probe) && insideRing(outer.ring, inner.probe[0], inner.probe[1]);
  for (const item of info) {
    item.depth = 0;
    for (const other of info) if (other !== item && holds(other, item)) item.depth++;
  }
  const shapes = [];
  for (const outer of info) {
    if (outer.depth % 2 !== 0) continue;
    const holes = info.filter((h) => h.depth === outer.depth + 1 && holds(outer, h)).map((h) => h.ring);
    shapes.push({ outer: outer.ring, holes });
  }
  return shapes;
}

// ---- bending, centring ----------------------------------------------------

function bendRing(ring, c, W, A, R, q) {
  const dense = [];
  for (let i = 0; i < ring.length; i++) {
    const a = ring[i];
    const b = ring[(i + 1) % ring.length];
    dense.push(a);
    const k = Math.min(64, Math.ceil(Math.abs(b[0] - a[0]) / q));
    for (let j = 1; j < k; j++) {
      const s = j / k;
      dense.push([a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * s]);
    }
  }
  return dense.map(([x, y]) => {
    const theta = (x / W) * A;
    if (c > 0) return [(R - y) * Math.sin(theta), R - (R - y) * Math.cos(theta)];
    return [(R + y) * Math.sin(theta), -R + (R + y) * Math.cos(theta)];
  });
}

// Bends the shapes over an arc of pi * |c| for the width W (parser frame).
export function bendShapes(shapes, c, W, t) {
  if (Math.abs(c) < 0.005 || !(W > 0)) return shapes;
  const A = Math.PI * Math.abs(c);
  const R = W / A;
  const q = Math.sqrt(8 * R * Math.max(0.0001, t));
  return shapes.map((s) => ({
    outer: bendRing(s.outer, c, W, A, R, q),
    holes: s.holes.map((h) => bendRing(h, c, W, A, R, q)),
  }));
}

function signedArea(ring) {
  let sum = 0;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    sum += ring[j][0] * ring[i][1] - ring[i][0] * ring[j][1];
  }
  return sum / 2;
}

function oriented(ring, counterClockwise) {
  return signedArea(ring) > 0 === counterClockwise ? ring : ring.slice().reverse();
}

function outerBox(shapes) {
  const box = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  for (const s of shapes) {
    const b = boxOf(s.outer);
    box.x0 = Math.min(box.x0, b.x0);
    box.y0 = Math.min(box.y0, b.y0);
    box.x1 = Math.max(box.x1, b.x1);
    box.y1 = Math.max(box.y1, b.y1);
  }
  return box;
}

// Moves the outers' box centre to the origin, turns y up and orients.
function centred(shapes, box) {
  const cx = (box.x0 + box.x1) / 2;
  const cy = (box.y0 + box.y1) / 2;
  const move = (ring) => ring.map(([x, y]) => [x - cx, cy - y]);
  return shapes.map((s) => ({
    outer: oriented(move(s.outer), true),
    holes: s.holes.map((h) => oriented(move(h), false)),
  }));
}

// ---- the text option ------------------------------------------------------

const NUMBERS = {
  size: [2, 40, 8],
  gap: [-8, 20, 0],
  track: [-15, 60, 0],
  lineGap: [0.5, 3, 1.15],
  curve: [-100, 100, 0],
  textH: [0.2, 6, 1.2],
  plateW: [0.3, 6, 1.2],
  plateH: [0.6, 8, 2],
  offX: [-400, 400, 0],
  offY: [-400, 400, 0],
  plateSmooth: [0, 4, 0],
};
const CHOICES = {
  unit: [['mm', 'pt'], 'mm'],
  side: [['right', 'left', 'top', 'bottom', 'on'], 'right'],
};
const MEMBERS = new Set(['s', 'font', 'plateOn', ...Object.keys(NUMBERS), ...Object.keys(CHOICES)]);

function invalid() {
  fail('INVALID_MAKER_TEXT');
}

// The option with its defaults filled in, or a failure.
function checkedOption(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) invalid();
  for (const key of Object.keys(value)) if (!MEMBERS.has(key)) invalid();
  if (typeof value.s !== 'string' || value.s.length > 200 || typeof value.font !== 'string') invalid();
  const option = { s: value.s, font: value.font };
  for (const [name, [allowed, fallback]] of Object.entries(CHOICES)) {
    if (name in value && !allowed.includes(value[name])) invalid();
    option[name] = name in value ? value[name] : fallback;
  }
  if ('plateOn' in value && typeof value.plateOn !== 'boolean') invalid();
  option.plateOn = 'plateOn' in value ? value.plateOn : true;
  for (const [name, [low, high, fallback]] of Object.entries(NUMBERS)) {
    if (!(name in value)) {
      option[name] = fallback;
      continue;
    }
    const n = value[name];
    if (typeof n !== 'number' || !Number.isFinite(n) || n < low || n > high) invalid();
    option[name] = n;
  }
  return option;
}

const BLANK = /^\s$/u;

// The shapes of one glyph at a pen position and size, nested on their own.
function glyphShapes(glyph, x, y, size, t) {
  const path = glyph.getPath(x, y, size);
  return nestRings(flattenCommands(path.commands, t));
}

// The laid-out text of a build's text option, or null for no text.
export function readTextOption(value, fonts) {
  if (value === undefined || value === null) return null;
  const option = checkedOption(value);
  if (option.s.trim() === '') return null;
  const font = fontNamed(option.font, fonts);
  const text = option.s.normalize('NFC');
  for (const ch of text) {
    if (!BLANK.test(ch) && font.charToGlyphIndex(ch) === 0) fail('UNSUPPORTED_GLYPH: ' + ch);
  }
  const E = option.unit === 'pt' ? (option.size * 25.4) / 72 : option.size;
  const t = Math.min(0.02, E * 0.0025);
  const P = E * option.lineGap;
  const T = (option.track * E) / 100;
  const scale = E / (font.unitsPerEm || 1000);
  const lines = text.split('\n').map((line) => {
    const glyphs = Array.from(line, (ch) => ({ ch, glyph: font.charToGlyph(ch) }));
    let width = 0;
    for (const g of glyphs) width += (g.glyph.advanceWidth || 0) * scale + T;
    if (glyphs.length > 0) width -= T;
    return { glyphs, width };
  });
  const W = Math.max(...lines.map((l) => l.width));
  let shapes = [];
  lines.forEach((line, r) => {
    let x = -line.width / 2;
    const y = (r - (lines.length - 1) / 2) * P;
    for (const { ch, glyph } of line.glyphs) {
      if (!BLANK.test(ch)) shapes.push(...glyphShapes(glyph, x, y, E, t));
      x += (glyph.advanceWidth || 0) * scale + T;
    }
  });
  if (shapes.length === 0) return null;
  shapes = bendShapes(shapes, option.curve / 100, W, t);
  const box = outerBox(shapes);
  return {
    shapes: centred(shapes, box),
    w: box.x1 - box.x0,
    h: box.y1 - box.y0,
    side: option.side,
    gap: option.gap,
    textH: option.textH,
    plateOn: option.plateOn,
    plateW: option.plateW,
    plateH: option.plateH,
    offX: option.offX,
    offY: option.offY,
    plateSmooth: option.plateSmooth,
  };
}

// ---- key letters ------------------------------------------------------------

// The font's cap height in font units, with its fall-backs.
export function capHeightUnits(font) {
  const os2 = font.tables && font.tables.os2;
  if (os2 && os2.sCapHeight > 0) return os2.sCapHeight;
  const h = font.charToGlyph('H');
  if (h && font.charToGlyphIndex('H') !== 0) {
    const box = h.getBoundingBox();
    if (box.y2 - box.y1 > 0) return box.y2 - box.y1;
  }
  return 0.7 * (font.unitsPerEm || 1000);
}

// One list of shapes per letter, capitals `capHeight` mm tall, each letter
// centred on the origin. A letter the font lacks draws its glyph 0.
export function letterShapes(font, letters, capHeight) {
  const upm = font.unitsPerEm || 1000;
  const S = (capHeight * upm) / capHeightUnits(font);
  const t = Math.min(0.02, S * 0.0025);
  return letters.map((letter) => {
    const shapes = glyphShapes(font.charToGlyph(letter), 0, 0, S, t);
    return shapes.length === 0 ? [] : centred(shapes, outerBox(shapes));
  });
}

// For tests: forget the parsed fonts.
export function clearFontCache() {
  fontCache.clear();
}
