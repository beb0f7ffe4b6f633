// The files of the last text build: binary STL of every part's triangles,
// the shared 3MF project writer, and an SVG drawing of the flat layout.
//
//   exportFile(lastBuild, format) -> Uint8Array
//   checkedExport(bytes) -> { bytes } (fails "TEXT_EXPORT_LIMIT")
import { make3MF, xmlText } from '../maker/threemf.js';
import { GRID } from './clip.js';

export const EXPORT_LIMIT = 134_217_728;
export const WRITER = 'brelvo';

function fail(text) {
  throw new Error(text);
}

export function writeStl(parts) {
  const count = parts.reduce((sum, part) => sum + Math.floor(part.triangles.length / 9), 0);
  const bytes = new Uint8Array(84 + count * 50);
  const view = new DataView(bytes.buffer);
  bytes.set(new TextEncoder().encode(WRITER));
  view.setUint32(80, count, true);
  let at = 84;
  for (const part of parts) {
    const t = part.triangles;
    for (let i = 0; i + 8 < t.length; i += 9) {
      const ux = t[i + 3] - t[i];
      const uy = t[i + 4] - t[i + 1];
      const uz = t[i + 5] - t[i + 2];
      const vx = t[i + 6] - t[i];
      const vy = t[i + 7] - t[i + 1];
      const vz = t[i + 8] - t[i + 2];
      let nx = uy * vz - uz * vy;
      let ny = uz * vx - ux * vz;
      let nz = ux * vy - uy * vx;
      const length = Math.hypot(nx, ny, nz) || 1;
      nx /= length;
      ny /= length;
      nz /= length;
      for (const value of [nx, ny, nz]) {
        view.setFloat32(at, value, true);
        at += 4;
      }
      for (let k = 0; k < 9; k++) {
        view.setFloat32(at, t[i + k], true);
        at += 4;
      }
      at += 2;
    }
  }
  return bytes;
}

// Each colour prints on a filament of its own, numbered in the order the
// colours first appear: parts of one colour share it.
export function write3mf(parts) {
  const slots = new Map();
  const threeParts = parts.map((part) => {
    const colour = String(part.color).toLowerCase();
    if (!slots.has(colour)) slots.set(colour, slots.size + 1);
    return { name: part.name, hex: part.color, position: part.triangles, slot: slots.get(colour) };
  });
  return make3MF(threeParts, { name: WRITER, exactCorners: true, finish: true });
}

function number(value) {
  return String(Math.round(value * 1000) / 1000);
}

function pathData(region, x0, y1) {
  let d = '';
  for (const ring of region) {
    if (ring.length < 3) continue;
    ring.forEach((p, i) => {
      d += (i === 0 ? 'M' : 'L') + number(p.X / GRID - x0) + ' ' + number(y1 - p.Y / GRID);
    });
    d += 'Z';
  }
  return d;
}

// Millimetre units, y down as SVG has it, one path per layer in layer order.
export function writeSvg(layout) {
  const hop = layout && layout.hop ? layout.hop : { x0: 0, y0: 0, x1: 0, y1: 0, rong: 0, cao: 0 };
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    `<svg xmlns="http://www.w3.org/2000/svg" width="${number(hop.rong)}mm" height="${number(hop.cao)}mm" viewBox="0 0 ${number(hop.rong)} ${number(hop.cao)}">`,
    `<desc>${WRITER}</desc>`,
  ];
  for (const layer of layout && Array.isArray(layout.lop) ? layout.lop : []) {
    const d = pathData(layer.paths || [], hop.x0, hop.y1);
    if (d === '') continue;
    lines.push(`<path fill="${xmlText(layer.mau)}" fill-rule="nonzero" d="${d}"><title>${xmlText(layer.ten)}</title></path>`);
  }
  lines.push('</svg>', '');
  return new TextEncoder().encode(lines.join('\n'));
}

export function exportFile(lastBuild, format) {
  if (format === 'stl') return writeStl(lastBuild.parts);
  if (format === '3mf') return write3mf(lastBuild.parts);
  if (format === 'svg') return writeSvg(lastBuild.layout);
  return fail('INVALID_TEXT_FORMAT');
}

export function checkedExport(bytes) {
  if (bytes.length > EXPORT_LIMIT) fail('TEXT_EXPORT_LIMIT');
  return { bytes };
}
