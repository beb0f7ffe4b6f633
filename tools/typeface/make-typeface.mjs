// Writes the page's built-in typeface for 3-D text (Be Vietnam Pro Bold,
// Latin and Vietnamese letters) as outline data that three.js's font
// loader reads: one entry per character with its advance and its outline
// in font units ("m", "l", "q" end-then-control, "b" end-then-controls,
// "z"). The three published subsets are merged; the first subset that
// carries a character wins.
//
//   node tools/typeface/make-typeface.mjs <output.json>
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));
const require = createRequire(root + 'geometry/package.json');
const opentype = require('opentype.js');
const SUBSETS = ['latin', 'vietnamese', 'latin-ext'];
const fontFile = (subset) => `${root}web/node_modules/@fontsource/be-vietnam-pro/files/be-vietnam-pro-${subset}-700-normal.woff`;

function outlineOf(glyph) {
  const words = [];
  for (const c of glyph.path.commands) {
    if (c.type === 'M') words.push('m', c.x, c.y);
    else if (c.type === 'L') words.push('l', c.x, c.y);
    else if (c.type === 'Q') words.push('q', c.x, c.y, c.x1, c.y1);
    else if (c.type === 'C') words.push('b', c.x, c.y, c.x1, c.y1, c.x2, c.y2);
    else if (c.type === 'Z') words.push('z');
  }
  return words.map((w) => (typeof w === 'number' ? String(Math.round(w)) : w)).join(' ');
}

export function makeTypeface() {
  const fonts = SUBSETS.map((subset) => opentype.loadSync(fontFile(subset)));
  const first = fonts[0];
  const glyphs = {};
  const box = { xMin: Infinity, yMin: Infinity, xMax: -Infinity, yMax: -Infinity };
  for (const font of fonts) {
    const map = font.tables.cmap.glyphIndexMap;
    for (const code of Object.keys(map).map(Number).sort((a, b) => a - b)) {
      const char = String.fromCodePoint(code);
      if (glyphs[char] || code < 32) continue;
      const glyph = font.glyphs.get(map[code]);
      const b = glyph.getBoundingBox();
      glyphs[char] = { ha: Math.round(glyph.advanceWidth), x_min: Math.round(b.x1), x_max: Math.round(b.x2), o: outlineOf(glyph) };
      if (glyph.path.commands.length > 0) {
        box.xMin = Math.min(box.xMin, b.x1);
        box.yMin = Math.min(box.yMin, b.y1);
        box.xMax = Math.max(box.xMax, b.x2);
        box.yMax = Math.max(box.yMax, b.y2);
      }
    }
  }
  const post = first.tables.post;
  return {
    glyphs,
    familyName: 'Be Vietnam Pro',
    ascender: first.ascender,
    descender: first.descender,
    underlinePosition: post.underlinePosition,
    underlineThickness: post.underlineThickness,
    boundingBox: Object.fromEntries(Object.entries(box).map(([k, v]) => [k, Math.round(v)])),
    resolution: first.unitsPerEm,
    original_font_information: { fullName: 'Be Vietnam Pro Bold', license: 'SIL Open Font License 1.1' },
    cssFontWeight: 'bold',
    cssFontStyle: 'normal',
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const output = process.argv[2];
  if (!output) throw new Error('usage: make-typeface.mjs <output.json>');
  writeFileSync(output, JSON.stringify(makeTypeface()) + '\n');
}
