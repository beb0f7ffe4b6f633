// Text option checks, layout, bending and key letters on a real font
// (Debian's DejaVu Sans) and on small fonts made here with opentype.js.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import opentype from 'opentype.js';
import { clearFontCache, fontNamed, letterShapes, nestRings, readTextOption } from '../text_shapes.js';

const DEJAVU = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const skip = fs.existsSync(DEJAVU) ? false : 'fonts-dejavu-core is not installed';
const fonts = skip ? {} : { Sans: new Uint8Array(fs.readFileSync(DEJAVU)) };

function lay(option) {
  return readTextOption({ font: 'Sans', ...option }, fonts);
}

function box(rings) {
  const b = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  for (const ring of rings) {
    for (const [x, y] of ring) {
      b.x0 = Math.min(b.x0, x);
      b.y0 = Math.min(b.y0, y);
      b.x1 = Math.max(b.x1, x);
      b.y1 = Math.max(b.y1, y);
    }
  }
  return { ...b, cx: (b.x0 + b.x1) / 2, cy: (b.y0 + b.y1) / 2 };
}

function area(ring) {
  let sum = 0;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) sum += ring[j][0] * ring[i][1] - ring[i][0] * ring[j][1];
  return sum / 2;
}

function failure(fn) {
  try {
    fn();
  } catch (error) {
    return error.message;
  }
  return 'no failure';
}

test('options the reading refuses, and text that is no text', { skip }, () => {
  const refused = [
    { s: 'A', font: 'Sans', color: '#ff0000' },
    { s: 'A', font: 'Sans', plateOn: 1 },
    { s: 'A', font: 'Sans', size: 1 },
    { s: 'A', font: 'Sans', size: null },
    { s: 'A', font: 'Sans', curve: Infinity },
    { s: 'A', font: 'Sans', side: 'up' },
    { s: 'A', font: 'Sans', unit: 'cm' },
    { s: 'A'.repeat(201), font: 'Sans' },
    { s: 'A' },
    { s: 3, font: 'Sans' },
    [],
    'A',
  ];
  for (const option of refused) {
    assert.equal(failure(() => readTextOption(option, fonts)), 'INVALID_MAKER_TEXT', JSON.stringify(option));
  }
  assert.equal(readTextOption(null, fonts), null);
  assert.equal(readTextOption(undefined, fonts), null);
  // Blank text needs no font bytes at all.
  assert.equal(readTextOption({ s: ' \n\t ', font: 'NotSent' }, {}), null);
  assert.equal(failure(() => readTextOption({ s: 'A', font: 'NotSent' }, {})), 'UNSUPPORTED_FONT');
  assert.equal(failure(() => readTextOption({ s: 'A', font: 'Text' }, { Text: 'bytes' })), 'UNSUPPORTED_FONT');
  assert.equal(failure(() => lay({ s: 'A\uE000' })), 'UNSUPPORTED_GLYPH: \uE000');
  assert.ok(lay({ s: 'A'.repeat(200) }));
});

test('points convert to millimetres; placement members come back with defaults', { skip }, () => {
  const pt = lay({ s: 'H', size: 40, unit: 'pt' });
  const mm = lay({ s: 'H', size: (40 * 25.4) / 72 });
  assert.deepEqual(pt.shapes, mm.shapes);
  const font = fontNamed('Sans', fonts);
  const capUnits = font.charToGlyph('H').getBoundingBox().y2;
  assert.ok(Math.abs(pt.h - (14.111 * capUnits) / font.unitsPerEm) < 0.02, String(pt.h));
  assert.deepEqual(
    { side: pt.side, gap: pt.gap, textH: pt.textH, plateOn: pt.plateOn, plateW: pt.plateW },
    { side: 'right', gap: 0, textH: 1.2, plateOn: true, plateW: 1.2 },
  );
  assert.deepEqual([pt.plateH, pt.offX, pt.offY, pt.plateSmooth], [2, 0, 0, 0]);
  const placed = lay({ s: 'H', side: 'on', plateOn: false, offX: -400, plateSmooth: 4 });
  assert.deepEqual([placed.side, placed.plateOn, placed.offX, placed.plateSmooth], ['on', false, -400, 4]);
});

test('two lines are centred on each other and on the origin, the first above', { skip }, () => {
  const text = lay({ s: 'AB\nC', size: 10 });
  const outers = text.shapes.map((s) => s.outer);
  const all = box(outers);
  assert.ok(Math.abs(all.cx) < 1e-9 && Math.abs(all.cy) < 1e-9);
  assert.ok(Math.abs(text.w - (all.x1 - all.x0)) < 1e-9 && Math.abs(text.h - (all.y1 - all.y0)) < 1e-9);
  const ab = box(outers.slice(0, 2));
  const c = box(outers.slice(2));
  assert.equal(text.shapes.length, 3);
  assert.ok(ab.y0 > c.y1, 'the first line lies above the second');
  // Centred by advance widths: the ink centres differ by side bearings only.
  assert.ok(Math.abs(ab.cx - c.cx) < 0.5, ab.cx + ' vs ' + c.cx);
  for (const shape of text.shapes) {
    assert.ok(area(shape.outer) > 0);
    for (const hole of shape.holes) assert.ok(area(hole) < 0);
  }
});

test('a curve under half a percent stays straight; 100 percent bends over half a circle', { skip }, () => {
  const straight = lay({ s: 'HHHHHHHH', size: 10 });
  assert.deepEqual(lay({ s: 'HHHHHHHH', size: 10, curve: 0.4 }).shapes, straight.shapes);
  const font = fontNamed('Sans', fonts);
  const W = 8 * font.charToGlyph('H').advanceWidth * (10 / font.unitsPerEm);
  const R = W / Math.PI;
  // The end glyphs' centres sit at 78.75 degrees from the middle, on
  // radius R plus (curve up) or minus (curve down) half the cap height.
  const capH = straight.h;
  for (const [curve, radius, sign] of [
    [100, R + capH / 2, 1],
    [-100, R - capH / 2, -1],
  ]) {
    const bent = lay({ s: 'HHHHHHHH', size: 10, curve });
    const centres = bent.shapes.map((s) => box([s.outer]));
    const middle = (centres[3].cy + centres[4].cy) / 2;
    const expected = radius * (1 - Math.cos((Math.PI * 7) / 16)) - radius * (1 - Math.cos(Math.PI / 16));
    for (const end of [centres[0], centres[7]]) {
      const drop = (middle - end.cy) * sign;
      assert.ok(Math.abs(drop - expected) < 1, curve + ': ' + drop + ' vs ' + expected);
    }
    assert.ok(Math.abs(centres[0].cx + centres[7].cx) < 0.05, 'symmetric');
    assert.ok(bent.w < straight.w && bent.h > 2 * straight.h);
  }
});

test('"O" is one shape with one hole; "i" is two shapes; rings nest by depth', { skip }, () => {
  const [o, i, blank] = letterShapes(fontNamed('Sans', fonts), ['O', 'i', ' '], 10);
  assert.equal(o.length, 1);
  assert.equal(o[0].holes.length, 1);
  assert.ok(area(o[0].outer) > 0 && area(o[0].holes[0]) < 0);
  assert.equal(i.length, 2);
  assert.deepEqual(blank, []);
  assert.deepEqual(
    lay({ s: 'O' }).shapes.map((s) => s.holes.length),
    [1],
  );
  // A square with a square hole holding a square island: two shapes.
  const square = (x0, x1) => [[x0, x0], [x1, x0], [x1, x1], [x0, x1]];
  const nested = nestRings([square(0, 10), square(6, 9), square(7, 8)]);
  assert.deepEqual(nested.map((s) => [s.outer, s.holes]), [
    [square(0, 10), [square(6, 9)]],
    [square(7, 8), []],
  ]);
});

// A font of one glyph "O" drawn as a square ring 700 units tall, with or
// without an "H" and an OS/2 cap height.
function madeFont({ withH, capHeight }) {
  const ring = (x0, y0, x1, y1, path) => {
    path.moveTo(x0, y0);
    path.lineTo(x1, y0);
    path.lineTo(x1, y1);
    path.lineTo(x0, y1);
    path.close();
  };
  const o = new opentype.Path();
  ring(0, 0, 500, 700, o);
  ring(100, 600, 400, 100, o);
  const h = new opentype.Path();
  ring(0, 0, 500, 350, h);
  const glyphs = [
    new opentype.Glyph({ name: '.notdef', unicode: 0, advanceWidth: 500, path: new opentype.Path() }),
    new opentype.Glyph({ name: 'O', unicode: 79, advanceWidth: 600, path: o }),
  ];
  if (withH) glyphs.push(new opentype.Glyph({ name: 'H', unicode: 72, advanceWidth: 600, path: h }));
  const font = new opentype.Font({ familyName: 'Made', styleName: 'Regular', unitsPerEm: 1000, ascender: 800, descender: -200, glyphs });
  const parsed = opentype.parse(font.toArrayBuffer());
  parsed.tables.os2.sCapHeight = capHeight;
  return parsed;
}

test('cap height: the OS/2 value, else the "H" box, else 0.7 em', () => {
  const height = (font) => {
    const [[shape]] = letterShapes(font, ['O'], 10);
    return box([shape.outer]).y1 - box([shape.outer]).y0;
  };
  // "O" is 700 units tall: at cap height C units it is 10 * 700 / C mm.
  assert.ok(Math.abs(height(madeFont({ withH: true, capHeight: 1400 })) - 5) < 1e-6);
  assert.ok(Math.abs(height(madeFont({ withH: true, capHeight: 0 })) - 20) < 1e-6);
  assert.ok(Math.abs(height(madeFont({ withH: false, capHeight: 0 })) - 10) < 1e-6);
  const [[shape]] = letterShapes(madeFont({ withH: false, capHeight: 0 }), ['O'], 10);
  const b = box([shape.outer]);
  assert.ok(Math.abs(b.cx) < 1e-9 && Math.abs(b.cy) < 1e-9);
  assert.equal(shape.holes.length, 1);
});

test.after(() => clearFontCache());
