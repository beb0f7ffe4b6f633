// The SVG of a build's coloured picture regions: one group per palette
// colour, its loops as one even-odd path, largest colour first.
const encoder = new TextEncoder();
const COLOUR = /^#[0-9a-fA-F]{6}$/;

// Two decimals, halves upwards, shortest form.
export function svgNumber(value) {
  const rounded = Math.floor(value * 100 + 0.5) / 100;
  return Object.is(rounded, -0) ? '0' : String(rounded);
}

function pathData(loops) {
  let d = '';
  for (const loop of loops) {
    for (let i = 0; i + 1 < loop.length; i += 2) {
      d += (i === 0 ? 'M' : 'L') + svgNumber(loop[i]) + ' ' + svgNumber(loop[i + 1]);
    }
    d += 'Z';
  }
  return d;
}

export function writeSvg(vector, background) {
  if (!vector || !Array.isArray(vector.layers) || !vector.w) return new Uint8Array(0);
  const palette = Array.isArray(vector.palette) ? vector.palette : [];
  const w = svgNumber(vector.w);
  const h = svgNumber(vector.h);
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    `<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="${w}" height="${h}" ` +
      `viewBox="0 0 ${w} ${h}" shape-rendering="geometricPrecision">`,
  ];
  if (typeof background === 'number' && background >= 0 && palette[background]) {
    const hex = palette[background].hex;
    const fill = typeof hex === 'string' && COLOUR.test(hex) ? hex : '#ffffff';
    lines.push(
      `<rect x="-1" y="-1" width="${svgNumber(vector.w + 2)}" height="${svgNumber(vector.h + 2)}" fill="${fill}"/>`,
    );
  }
  const count = (layer) => (palette[layer.ci] ? palette[layer.ci].n || 0 : 0);
  // Array sort is stable: equal counts keep their order.
  const layers = vector.layers.map((layer) => layer).sort((a, b) => count(b) - count(a));
  for (const layer of layers) {
    const entry = palette[layer.ci];
    const colour = entry && typeof entry.hex === 'string' && COLOUR.test(entry.hex) ? entry.hex : '#888888';
    lines.push(
      `<g id="mau-${layer.ci + 1}" fill="${colour}" fill-rule="evenodd" stroke="${colour}" ` +
        `stroke-width="0.6" stroke-linejoin="round"><path d="${pathData(layer.loops || [])}"/></g>`,
    );
  }
  lines.push('</svg>');
  return encoder.encode(lines.join('\n') + '\n');
}
