// Helpers shared by the utility, lithophane, sign, name plate, baby plaque,
// photo frame and cookie cutter kinds: a flower outline (filled by the
// even-odd rule, so the winding of its points does not matter), the outer
// outline of a section with its holes filled, and tidied part records.

function section(wasm, points) {
  return new wasm.CrossSection([points], 'EvenOdd');
}

// A flower of `petals` round petals, `size` mm across.
export function flower(wasm, size, petals = 6, count = 180) {
  const raw = [];
  for (let i = 0; i < count; i += 1) {
    const t = (i / count) * 2 * Math.PI;
    const r = 1 + 0.28 * Math.abs(Math.cos((petals / 2) * t)) ** 0.8;
    raw.push([r * Math.cos(t), r * Math.sin(t)]);
  }
  return fit(wasm, raw, size);
}

function fit(wasm, raw, size) {
  const xs = raw.map((p) => p[0]);
  const ys = raw.map((p) => p[1]);
  const scale = size / Math.max(Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys));
  const cx = (Math.max(...xs) + Math.min(...xs)) / 2;
  const cy = (Math.max(...ys) + Math.min(...ys)) / 2;
  return section(wasm, raw.map(([x, y]) => [(x - cx) * scale, (y - cy) * scale]));
}

function signedArea(loop) {
  let a = 0;
  for (let i = 0; i < loop.length; i += 1) {
    const [x0, y0] = loop[i];
    const [x1, y1] = loop[(i + 1) % loop.length];
    a += x0 * y1 - x1 * y0;
  }
  return a / 2;
}

// The section with every hole filled (counter-clockwise loops are outers).
export function outerOnly(wasm, shape) {
  const outers = shape.toPolygons().filter((loop) => signedArea(loop) > 0);
  return new wasm.CrossSection(outers, 'NonZero');
}

// Vertices closer than this are merged before a solid is answered: the
// answer's 32-bit coordinates would otherwise fold such slivers (left by
// offsets and booleans) into edges a slicer sees as non-manifold.
const TIDY = 0.005;

export function tidy(solid) {
  return solid.simplify(TIDY);
}

// A part record of the tidied solid.
export function solidPart(ctx, name, solid, color, role) {
  return ctx.lib.mesh.part(name, tidy(solid), color, role);
}
