// The page's SVG shapes (params.svgPaths or musicCodePaths): JSON text of
// [{color, white, contours: [[[x,y]...] outer then holes]}] in SVG units,
// y down. Each becomes a CrossSection in mm, y up, all shapes scaled
// together so that their joint box fits `size` mm and centred on the origin.
import { fail } from './errors.js';

const MAX_SHAPES = 1000;
const MAX_POINTS = 40000;
const COLOUR = /^#[0-9a-fA-F]{6}$/;

function parse(text) {
  if (typeof text !== 'string' || text.trim() === '') return [];
  let list;
  try {
    list = JSON.parse(text);
  } catch {
    fail('Hình SVG không hợp lệ. Hãy chọn lại tệp SVG.');
  }
  if (!Array.isArray(list) || list.length > MAX_SHAPES) fail('Hình SVG không hợp lệ. Hãy chọn lại tệp SVG.');
  let points = 0;
  return list.map((shape) => {
    const contours = Array.isArray(shape?.contours) ? shape.contours : [];
    const clean = contours
      .filter((c) => Array.isArray(c))
      .map((c) => c.filter((p) => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1])).map((p) => [p[0], -p[1]]))
      .filter((c) => c.length >= 3);
    points += clean.reduce((sum, c) => sum + c.length, 0);
    if (points > MAX_POINTS) fail('SVG quá nhiều chi tiết. Hãy dùng hình đơn giản hơn.');
    return { color: COLOUR.test(shape?.color) ? shape.color : '#000000', white: shape?.white === true, contours: clean };
  }).filter((s) => s.contours.length > 0);
}

export function shapes(wasm, text, options = {}) {
  const list = parse(text);
  if (list.length === 0) return [];
  const xs = list.flatMap((s) => s.contours.flatMap((c) => c.map((p) => p[0])));
  const ys = list.flatMap((s) => s.contours.flatMap((c) => c.map((p) => p[1])));
  const [minX, maxX, minY, maxY] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  const extent = Math.max(maxX - minX, maxY - minY) || 1;
  const factor = (options.size ?? 50) / extent;
  const cx = (minX + maxX) / 2;
  const cy = (minY + maxY) / 2;
  return list.map((s) => ({
    color: s.color,
    white: s.white,
    crossSection: new wasm.CrossSection(
      s.contours.map((c) => c.map(([x, y]) => [(x - cx) * factor, (y - cy) * factor])),
      'EvenOdd',
    ),
  }));
}

// All non-white shapes as one section (the usual relief outline).
export function union(wasm, text, options = {}) {
  const list = shapes(wasm, text, options).filter((s) => !s.white);
  if (list.length === 0) return wasm.CrossSection.compose([]);
  return wasm.CrossSection.union(list.map((s) => s.crossSection));
}
