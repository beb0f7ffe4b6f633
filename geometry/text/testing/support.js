// Test support for the text products: the catalogue, a font from this
// machine, a mesh checker (closed, consistently oriented, positive volume),
// a top-view rasteriser and a binary STL writer.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import opentype from 'opentype.js';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(HERE, '../../..');

export const catalog = JSON.parse(fs.readFileSync(path.join(ROOT, 'src/native_text/text_catalog.json'), 'utf8'));

const FONT_CANDIDATES = [
  '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf',
  '/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf',
  '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
];

export function machineFont() {
  const file = FONT_CANDIDATES.find((f) => fs.existsSync(f));
  if (!file) return null;
  const buf = fs.readFileSync(file);
  return opentype.parse(buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.length));
}

export function preset(product) {
  return structuredClone(catalog.presets[product]);
}

// Every directed edge must appear once and its reverse once; the signed
// volume must be positive. Returns a reason text, or null when sound.
export function meshFault(triangles) {
  if (triangles.length === 0 || triangles.length % 9) return 'no triangles or a broken list';
  const key = (i) => `${triangles[i]},${triangles[i + 1]},${triangles[i + 2]}`;
  const ids = new Map();
  const id = (i) => {
    const k = key(i);
    let v = ids.get(k);
    if (v === undefined) ids.set(k, (v = ids.size));
    return v;
  };
  const edges = new Map();
  let volume = 0;
  for (let t = 0; t < triangles.length; t += 9) {
    const a = id(t), b = id(t + 3), c = id(t + 6);
    if (a === b || b === c || a === c) return `degenerate triangle ${t / 9}`;
    for (const [u, v] of [[a, b], [b, c], [c, a]]) {
      const k = `${u}>${v}`;
      edges.set(k, (edges.get(k) ?? 0) + 1);
    }
    const [ax, ay, az, bx, by, bz, cx, cy, cz] = triangles.slice(t, t + 9);
    volume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6;
  }
  for (const [k, n] of edges) {
    if (n !== 1) return `edge ${k} used ${n} times in one direction`;
    const [u, v] = k.split('>');
    if (edges.get(`${v}>${u}`) !== 1) return `edge ${k} has no opposite`;
  }
  if (!(volume > 0)) return `volume ${volume}`;
  return null;
}

export function triangleCount(parts) {
  return parts.reduce((n, p) => n + p.triangles.length / 9, 0);
}

// Top view: for every pixel the colour of the highest triangle above it.
export function rasterTop(parts, x0, y0, x1, y1, px) {
  const w = Math.ceil((x1 - x0) / px), h = Math.ceil((y1 - y0) / px);
  const depth = new Float64Array(w * h).fill(-Infinity);
  const colour = new Array(w * h).fill(null);
  for (const part of parts) {
    const t = part.triangles;
    for (let i = 0; i < t.length; i += 9) {
      const ax = t[i], ay = t[i + 1], az = t[i + 2], bx = t[i + 3], by = t[i + 4], bz = t[i + 5], cx = t[i + 6], cy = t[i + 7], cz = t[i + 8];
      const d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
      if (Math.abs(d) < 1e-12) continue;
      const minx = Math.max(0, Math.floor((Math.min(ax, bx, cx) - x0) / px)), maxx = Math.min(w - 1, Math.ceil((Math.max(ax, bx, cx) - x0) / px));
      const miny = Math.max(0, Math.floor((Math.min(ay, by, cy) - y0) / px)), maxy = Math.min(h - 1, Math.ceil((Math.max(ay, by, cy) - y0) / px));
      for (let yy = miny; yy <= maxy; yy++) {
        for (let xx = minx; xx <= maxx; xx++) {
          const X = x0 + (xx + 0.5) * px, Y = y0 + (yy + 0.5) * px;
          const l1 = ((by - cy) * (X - cx) + (cx - bx) * (Y - cy)) / d;
          const l2 = ((cy - ay) * (X - cx) + (ax - cx) * (Y - cy)) / d;
          const l3 = 1 - l1 - l2;
          if (l1 < 0 || l2 < 0 || l3 < 0) continue;
          const z = l1 * az + l2 * bz + l3 * cz;
          const k = (h - 1 - yy) * w + xx;
          if (z > depth[k]) {
            depth[k] = z;
            colour[k] = part.color;
          }
        }
      }
    }
  }
  return { w, h, colour };
}

export function rgbaOf(raster, background = '#ffffff') {
  const out = new Uint8ClampedArray(raster.w * raster.h * 4);
  raster.colour.forEach((c, i) => {
    const hex = (c ?? background).slice(1);
    out[i * 4] = parseInt(hex.slice(0, 2), 16);
    out[i * 4 + 1] = parseInt(hex.slice(2, 4), 16);
    out[i * 4 + 2] = parseInt(hex.slice(4, 6), 16);
    out[i * 4 + 3] = 255;
  });
  return out;
}

// A PNG of the top view, for a person to look at.
export function writePng(file, raster) {
  const rgba = rgbaOf(raster);
  const rows = Buffer.alloc((raster.w * 4 + 1) * raster.h);
  for (let y = 0; y < raster.h; y++) {
    rows[y * (raster.w * 4 + 1)] = 0;
    Buffer.from(rgba.buffer, y * raster.w * 4, raster.w * 4).copy(rows, y * (raster.w * 4 + 1) + 1);
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const c = Buffer.alloc(4);
    c.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(raster.w, 0);
  ihdr.writeUInt32BE(raster.h, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  fs.writeFileSync(file, Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]));
}

export function bbox(parts) {
  const b = { x0: Infinity, y0: Infinity, z0: Infinity, x1: -Infinity, y1: -Infinity, z1: -Infinity };
  for (const p of parts) {
    for (let i = 0; i < p.triangles.length; i += 3) {
      b.x0 = Math.min(b.x0, p.triangles[i]);
      b.x1 = Math.max(b.x1, p.triangles[i]);
      b.y0 = Math.min(b.y0, p.triangles[i + 1]);
      b.y1 = Math.max(b.y1, p.triangles[i + 1]);
      b.z0 = Math.min(b.z0, p.triangles[i + 2]);
      b.z1 = Math.max(b.z1, p.triangles[i + 2]);
    }
  }
  return b;
}

// A binary STL of all parts.
export function stlBytes(parts) {
  const count = triangleCount(parts);
  const buf = Buffer.alloc(84 + 50 * count);
  buf.write('brelvo', 0);
  buf.writeUInt32LE(count, 80);
  let o = 84;
  for (const p of parts) {
    const t = p.triangles;
    for (let i = 0; i < t.length; i += 9) {
      o += 12;
      for (let k = 0; k < 9; k++) {
        buf.writeFloatLE(t[i + k], o);
        o += 4;
      }
      o += 2;
    }
  }
  return buf;
}
