// Basic outlines as CrossSections (mm, centred on the origin, y up):
// rounded rectangle, circle, regular polygon, star, heart, plus a ring.

function segments(radius, step = 0.6) {
  return Math.max(12, Math.min(96, Math.ceil((2 * Math.PI * radius) / step)));
}

export function circle(wasm, radius, count = segments(radius)) {
  return wasm.CrossSection.circle(radius, count);
}

export function ring(wasm, outer, inner) {
  return circle(wasm, outer).subtract(circle(wasm, inner, segments(outer)));
}

export function roundedRect(wasm, width, height, radius = 0) {
  const r = Math.max(0, Math.min(radius, width / 2 - 0.01, height / 2 - 0.01));
  if (r <= 0.01) return wasm.CrossSection.square([width, height], true);
  const points = [];
  const n = Math.max(3, Math.ceil(segments(r) / 4));
  const corners = [
    [width / 2 - r, height / 2 - r, 0],
    [-width / 2 + r, height / 2 - r, Math.PI / 2],
    [-width / 2 + r, -height / 2 + r, Math.PI],
    [width / 2 - r, -height / 2 + r, (3 * Math.PI) / 2],
  ];
  for (const [cx, cy, start] of corners) {
    for (let i = 0; i <= n; i += 1) {
      const a = start + (i / n) * (Math.PI / 2);
      points.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
    }
  }
  return new wasm.CrossSection([points], 'NonZero');
}

export function polygon(wasm, radius, sides, rotation = Math.PI / 2) {
  const points = Array.from({ length: sides }, (_, i) => {
    const a = rotation + (i * 2 * Math.PI) / sides;
    return [radius * Math.cos(a), radius * Math.sin(a)];
  });
  return new wasm.CrossSection([points], 'NonZero');
}

export function star(wasm, outer, inner, points = 5) {
  const corners = Array.from({ length: points * 2 }, (_, i) => {
    const r = i % 2 === 0 ? outer : inner;
    const a = Math.PI / 2 + (i * Math.PI) / points;
    return [r * Math.cos(a), r * Math.sin(a)];
  });
  return new wasm.CrossSection([corners], 'NonZero');
}

// A heart `size` mm wide, centred on its box.
export function heart(wasm, size, count = 96) {
  const raw = Array.from({ length: count }, (_, i) => {
    const t = (i / count) * 2 * Math.PI;
    const x = 16 * Math.sin(t) ** 3;
    const y = 13 * Math.cos(t) - 5 * Math.cos(2 * t) - 2 * Math.cos(3 * t) - Math.cos(4 * t);
    return [x, y];
  });
  const xs = raw.map((p) => p[0]);
  const ys = raw.map((p) => p[1]);
  const scale = size / (Math.max(...xs) - Math.min(...xs));
  const cy = (Math.max(...ys) + Math.min(...ys)) / 2;
  return new wasm.CrossSection([raw.map(([x, y]) => [x * scale, (y - cy) * scale])], 'NonZero');
}

// A named outline of about `size` mm: "heart", "star", "circle", "square",
// "hexagon"; anything else is a rounded square.
export function named(wasm, name, size) {
  switch (name) {
    case 'heart':
      return heart(wasm, size);
    case 'star':
      return star(wasm, size / 2, size / 4.4);
    case 'circle':
      return circle(wasm, size / 2);
    case 'hexagon':
      return polygon(wasm, size / 2, 6);
    case 'square':
      return roundedRect(wasm, size, size, size * 0.04);
    default:
      return roundedRect(wasm, size, size, size * 0.18);
  }
}
