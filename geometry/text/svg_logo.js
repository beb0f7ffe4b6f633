// SVG pictures sent by the user: refused constructs and sizes first, then
// the paths read by the 3D library's SVG path reader over the program's
// own DOMParser, flattened, united per path into coloured filled pieces
// with the overlaps of later pieces removed from earlier ones.
//
//   readSvgLogo(text) -> { manh: [{ paths, mau, duong }], hop, ten: "svg" }
import { SVGLoader } from 'three/examples/jsm/loaders/SVGLoader.js';
import { bounds, difference, GRID, isEmpty, toGrid, unite } from './clip.js';
import { SvgDomParser } from './dom.js';

export const SVG_TEXT_LIMIT = 1_000_000;
export const SVG_ELEMENT_LIMIT = 5000;
export const CURVE_STEPS = 32;
// Coordinates beyond this (in the picture's own units) are refused: the
// outline library's grid holds about 4.5e11 units at its resolution, and
// no drawing of a logo comes anywhere near it.
export const SVG_COORDINATE_LIMIT = 1e9;

const REFUSED = [
  /<(?:script|foreignobject|image|use)\b/i,
  /\b(?:href|src)\s*=/i,
  /<!doctype/i,
  /<!entity/i,
];

function fail(code) {
  throw new Error(code);
}

function checkText(text) {
  if (typeof text !== 'string' || text.length > SVG_TEXT_LIMIT) fail('SVG_UNSUPPORTED_OR_TOO_LARGE');
  if (REFUSED.some((pattern) => pattern.test(text))) fail('SVG_UNSUPPORTED_OR_TOO_LARGE');
}

function checkDocument(text) {
  const document = new SvgDomParser().parseFromString(text);
  if (document.failed) fail('INVALID_SVG');
  if (document.documentElement.nodeName.toLowerCase() !== 'svg') fail('INVALID_SVG');
  if (document.elementCount > SVG_ELEMENT_LIMIT) fail('INVALID_SVG');
}

// SVG y points down; the pieces keep y up.
function ringOf(points) {
  for (const p of points) {
    if (!(Math.abs(p.x) <= SVG_COORDINATE_LIMIT && Math.abs(p.y) <= SVG_COORDINATE_LIMIT)) fail('SVG_UNSUPPORTED_OR_TOO_LARGE');
  }
  return toGrid(points.map((p) => [p.x, -p.y]));
}

// The 3D library's SVG reader throws its own errors (in English) on path
// data it cannot follow, such as a path that draws before it moves: such a
// picture is no SVG this reader takes.
function libraryStep(step) {
  try {
    return step();
  } catch {
    return fail('INVALID_SVG');
  }
}

function pathRegions(path) {
  const shapes = libraryStep(() => path.toShapes());
  const regions = [];
  for (const shape of shapes) {
    const { shape: outline, holes } = libraryStep(() => shape.extractPoints(CURVE_STEPS));
    const rings = [ringOf(outline), ...holes.map(ringOf)].filter((ring) => ring.length >= 3);
    regions.push(...unite(rings, true));
  }
  return unite(regions);
}

// Later pieces lie on top: each keeps only what no later piece covers.
function removeOverlaps(pieces) {
  const kept = [];
  let above = [];
  for (let i = pieces.length - 1; i >= 0; i--) {
    const visible = difference(pieces[i].paths, above);
    above = unite([...above, ...pieces[i].paths]);
    if (!isEmpty(visible)) kept.push({ ...pieces[i], paths: visible });
  }
  return kept.reverse();
}

function normalisedOutlines(paths, hop) {
  const cx = (hop.x0 + hop.x1) / 2;
  const cy = (hop.y0 + hop.y1) / 2;
  const size = Math.max(hop.rong, hop.cao);
  return paths.map((ring) => {
    const flat = [];
    for (const p of ring) flat.push((p.X / GRID - cx) / size, (p.Y / GRID - cy) / size);
    return flat;
  });
}

export function readSvgLogo(text) {
  checkText(text);
  globalThis.DOMParser = SvgDomParser;
  checkDocument(text);
  const data = libraryStep(() => new SVGLoader().parse(text));
  let pieces = [];
  // Every path's shapes count, whatever its fill says: a picture drawn
  // with fill="none" (an outline font's letters, a traced logo) is still
  // the picture the user sent.
  for (const path of data.paths) {
    const paths = pathRegions(path);
    if (isEmpty(paths)) continue;
    pieces.push({ paths, mau: '#' + path.color.getHexString().toLowerCase() });
  }
  if (pieces.length === 0) fail('SVG_EMPTY');
  pieces = removeOverlaps(pieces);
  const hop = bounds(pieces.flatMap((piece) => piece.paths));
  if (hop === null || hop.rong === 0 || hop.cao === 0) fail('SVG_EMPTY');
  for (const piece of pieces) piece.duong = normalisedOutlines(piece.paths, hop);
  return { manh: pieces, hop, ten: 'svg' };
}
