// Text as a 2D section: opentype.js glyph outlines, curves flattened into
// polygons, overlaps and holes resolved by the non-zero fill rule (glyphs
// with stacked Vietnamese marks overlap their own contours). Units are mm:
// `size` is the em size; y grows upwards; the first line's baseline is at 0
// unless `center` moves the ink box onto the origin.

const CURVE_STEPS = 6;

function flatten(commands) {
  const contours = [];
  let current = null;
  let x0 = 0;
  let y0 = 0;
  const point = (x, y) => {
    current.push([x, -y]);
    x0 = x;
    y0 = y;
  };
  for (const c of commands) {
    if (c.type === 'M') {
      if (current && current.length >= 3) contours.push(current);
      current = [];
      point(c.x, c.y);
    } else if (!current) {
      continue;
    } else if (c.type === 'L') {
      point(c.x, c.y);
    } else if (c.type === 'Q') {
      const [sx, sy] = [x0, y0];
      for (let i = 1; i <= CURVE_STEPS; i += 1) {
        const t = i / CURVE_STEPS;
        const u = 1 - t;
        point(u * u * sx + 2 * u * t * c.x1 + t * t * c.x, u * u * sy + 2 * u * t * c.y1 + t * t * c.y);
      }
    } else if (c.type === 'C') {
      const [sx, sy] = [x0, y0];
      for (let i = 1; i <= CURVE_STEPS; i += 1) {
        const t = i / CURVE_STEPS;
        const u = 1 - t;
        const a = u * u * u;
        const b = 3 * u * u * t;
        const d = 3 * u * t * t;
        const e = t * t * t;
        point(a * sx + b * c.x1 + d * c.x2 + e * c.x, a * sy + b * c.y1 + d * c.y2 + e * c.y);
      }
    } else if (c.type === 'Z') {
      if (current.length >= 3) contours.push(current);
      current = null;
    }
  }
  if (current && current.length >= 3) contours.push(current);
  return contours.map(dropRepeats).filter((c) => c.length >= 3);
}

function dropRepeats(contour) {
  const out = [];
  for (const p of contour) {
    const last = out[out.length - 1];
    if (!last || Math.abs(last[0] - p[0]) > 1e-6 || Math.abs(last[1] - p[1]) > 1e-6) out.push(p);
  }
  const first = out[0];
  const last = out[out.length - 1];
  if (out.length > 1 && Math.abs(first[0] - last[0]) < 1e-6 && Math.abs(first[1] - last[1]) < 1e-6) out.pop();
  return out;
}

function lineOptions(options) {
  return { kerning: true, letterSpacing: (options.letterSpacing ?? 0) || undefined };
}

function lines(text) {
  return String(text ?? '').replace(/\r\n?/g, '\n').split('\n');
}

// Width of each line and the line advance, in mm.
export function measure(font, text, options = {}) {
  const size = options.size ?? 10;
  const advance = size * (options.lineHeight ?? 1.2);
  if (!font) return { widths: [], width: 0, height: 0, advance };
  const widths = lines(text).map((line) => (line ? font.getAdvanceWidth(line, size, lineOptions(options)) : 0));
  return { widths, width: Math.max(0, ...widths), height: advance * (widths.length - 1) + size, advance };
}

// The contours of the text (outer and holes mixed, for non-zero filling).
export function contours(font, text, options = {}) {
  if (!font) return [];
  const size = options.size ?? 10;
  const align = options.align ?? 'center';
  const { widths, width, advance } = measure(font, text, options);
  const all = [];
  lines(text).forEach((line, i) => {
    if (!line.trim()) return;
    const shift = align === 'left' ? 0 : align === 'right' ? width - widths[i] : (width - widths[i]) / 2;
    const x = shift - (align === 'left' ? 0 : align === 'right' ? width : width / 2);
    const path = font.getPath(line, x, i * advance, size, lineOptions(options));
    all.push(...flatten(path.commands));
  });
  return all;
}

// The text as a CrossSection (empty when there is no font or no ink).
// center (default true): the ink box is centred on the origin.
export function crossSection(wasm, font, text, options = {}) {
  const found = contours(font, text, options);
  if (found.length === 0) return wasm.CrossSection.compose([]);
  // Points closer than 1 µm merged: flattened curves of stacked marks can
  // leave near-twins that an STL reader would fuse into a pinched edge.
  const section = new wasm.CrossSection(found, 'NonZero').simplify(0.001);
  if (options.center === false) return section;
  const box = section.bounds();
  return section.translate([-(box.min[0] + box.max[0]) / 2, -(box.min[1] + box.max[1]) / 2]);
}

// The text scaled down (never up) so that its ink fits within maxWidth x
// maxHeight mm, centred on the origin.
export function fitted(wasm, font, text, options = {}) {
  const section = crossSection(wasm, font, text, { ...options, center: true });
  if (section.isEmpty()) return section;
  const box = section.bounds();
  const w = box.max[0] - box.min[0];
  const h = box.max[1] - box.min[1];
  const factor = Math.min(1, (options.maxWidth ?? Infinity) / w, (options.maxHeight ?? Infinity) / h);
  return factor < 1 ? section.scale(factor) : section;
}
