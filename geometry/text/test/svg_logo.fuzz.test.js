// The SVG logo reader over damaged pictures: real SVG files (the system's
// icon theme, a picture of every shape) with bytes edited, cut and spliced,
// and texts of any kind. Whatever comes in, the reader answers pieces with
// finite outlines or refuses with one of its codes, which the page turns
// into its Vietnamese sentence; never a library's own error.
import test from 'node:test';
import fc from 'fast-check';
import { readSvgLogo } from '../svg_logo.js';
import { checkRuns, mutate, regressionFiles, seedFiles } from '../../testing/mutations.js';

const CODES = new Set(['SVG_UNSUPPORTED_OR_TOO_LARGE', 'INVALID_SVG', 'SVG_EMPTY']);
const WORDS = ['<svg>', '</svg>', '<path d="', 'M0 0', 'L', 'C', 'Q', 'A', 'Z', '"/>', '<g transform="', 'matrix(', 'rotate(', 'scale(',
  '<rect ', '<circle ', '<ellipse ', '<polygon points="', '<style>', 'fill="', 'url(#', 'viewBox="', 'width="', '1e308', 'NaN', '-0', '<![CDATA[', '&amp;', '<!--'];
const seeds = seedFiles('svg_logo').map((file) => file.bytes);
const decoder = new TextDecoder();

function readsOrRefuses(text) {
  let logo;
  try {
    logo = readSvgLogo(text);
  } catch (error) {
    if (!(error instanceof Error) || !CODES.has(error.message)) throw new Error(`not one of the reader's codes: ${error?.stack ?? error}`);
    return;
  }
  if (!Array.isArray(logo.manh) || logo.manh.length === 0) throw new Error('no pieces');
  for (const piece of logo.manh) {
    if (!/^#[0-9a-f]{6}$/.test(piece.mau)) throw new Error(`colour ${piece.mau}`);
    for (const ring of piece.duong) if (!ring.every(Number.isFinite)) throw new Error('a point is not finite');
  }
}

test('the inputs that once broke the reader are refused with a code', () => {
  for (const file of regressionFiles('svg_logo')) readsOrRefuses(decoder.decode(file.bytes));
});

const edit = fc.tuple(fc.nat(), fc.nat(), fc.nat(), fc.nat());
// The damaged file itself is the property's input, so that a finding is
// kept as the bytes that broke the reader.
const damagedSvg = fc.tuple(fc.constantFrom(...seeds), fc.array(edit, { maxLength: 12 })).map(([seed, edits]) => mutate(seed, edits, WORDS));

test('damaged SVG files are read or refused with a code', async () => {
  await checkRuns(fc, 'svg_logo', fc.property(damagedSvg, (bytes) => readsOrRefuses(decoder.decode(bytes))), 150);
});

test('any text is read or refused with a code', async () => {
  await checkRuns(fc, 'svg_logo', fc.property(fc.string({ unit: 'binary', maxLength: 400 }), (text) => {
    readsOrRefuses(`<svg xmlns="http://www.w3.org/2000/svg">${text}</svg>`);
    readsOrRefuses(text);
  }), 150);
});
