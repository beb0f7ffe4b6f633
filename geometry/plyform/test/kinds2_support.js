// Inputs from the machine's own files for the picture and shape kinds: a
// PNG picture reduced to the page's photo text, an SVG icon turned into the
// page's shape list, plus a count of the separate pieces of a part.
import { readFileSync } from 'node:fs';
import { unzlibSync } from 'fflate';
import { SVGLoader } from 'three/examples/jsm/loaders/SVGLoader.js';
import { SvgDomParser } from '../../text/dom.js';

export const DEBIAN_PICTURE = '/usr/share/icons/hicolor/256x256/apps/openscad.png';
export const DEBIAN_ICON = '/usr/share/icons/Adwaita/scalable/emotes/emote-love-symbolic.svg';
export const DEBIAN_ICON_PIECES = '/usr/share/icons/Adwaita/scalable/status/weather-clear-symbolic.svg';

const CHANNELS = { 0: 1, 2: 3, 4: 2, 6: 4 };

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// An 8-bit, non-interlaced PNG as {width, height, channels, pixels}.
export function readPng(file) {
  const bytes = readFileSync(file);
  let offset = 8;
  let header = null;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('ascii', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12] };
    if (type === 'IDAT') data.push(body);
    offset += 12 + length;
  }
  const channels = CHANNELS[header.colour];
  if (header.depth !== 8 || header.interlace !== 0 || !channels) throw new Error(`unsupported PNG ${file}`);
  const raw = unzlibSync(Buffer.concat(data));
  const stride = header.width * channels;
  const pixels = new Uint8Array(stride * header.height);
  for (let y = 0; y < header.height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i += 1) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? pixels[(y - 1) * stride + i - channels] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      pixels[y * stride + i] = (row[i] + predictor) & 0xff;
    }
  }
  return { width: header.width, height: header.height, channels, pixels };
}

// The page's photo text of a PNG: drawn on white, grey by the page's
// weights, "w,h,<Base64>".
export function photoText(file) {
  const { width, height, channels, pixels } = readPng(file);
  if (width > 320 || height > 320) throw new Error('picture larger than the page sends');
  const grey = Buffer.alloc(width * height);
  for (let i = 0; i < width * height; i += 1) {
    const p = pixels.subarray(i * channels, (i + 1) * channels);
    const rgb = channels >= 3 ? [p[0], p[1], p[2]] : [p[0], p[0], p[0]];
    const alpha = channels === 4 ? p[3] / 255 : channels === 2 ? p[1] / 255 : 1;
    const [r, g, b] = rgb.map((v) => v * alpha + 255 * (1 - alpha));
    grey[i] = Math.round(0.2126 * r + 0.7152 * g + 0.0722 * b);
  }
  return `${width},${height},${grey.toString('base64')}`;
}

// A picture of grey bytes made by `shade(x, y)` as photo text.
export function syntheticPhoto(width, height, shade) {
  const grey = Buffer.alloc(width * height);
  for (let y = 0; y < height; y += 1) for (let x = 0; x < width; x += 1) grey[y * width + x] = shade(x, y);
  return `${width},${height},${grey.toString('base64')}`;
}

const round = (v) => Math.round(v * 1000) / 1000;

// The page's svgPaths text of an SVG file: every filled shape with its
// colour, whether it is white, and its outline then holes, 16 points a curve.
export function svgPathsText(file) {
  globalThis.DOMParser = SvgDomParser;
  const data = new SVGLoader().parse(readFileSync(file, 'utf8'));
  const shapes = [];
  for (const path of data.paths) {
    const fill = path.userData?.style?.fill;
    if (fill === 'none' || fill === 'transparent') continue;
    const { r, g, b } = path.color;
    for (const shape of path.toShapes()) {
      const { shape: outline, holes } = shape.extractPoints(16);
      const contours = [outline, ...holes].map((ring) => ring.map((p) => [round(p.x), round(p.y)])).filter((ring) => ring.length >= 3);
      if (contours.length) shapes.push({ color: '#' + path.color.getHexString(), white: r > 0.95 && g > 0.95 && b > 0.95, contours });
    }
  }
  return JSON.stringify(shapes);
}

// Separate pieces of a part: triangles joined through shared corners.
export function pieceCount(positions) {
  const parent = new Map();
  const find = (k) => {
    while (parent.get(k) !== k) {
      parent.set(k, parent.get(parent.get(k)));
      k = parent.get(k);
    }
    return k;
  };
  const key = (i) => `${positions[i]},${positions[i + 1]},${positions[i + 2]}`;
  for (let t = 0; t < positions.length; t += 9) {
    const corners = [key(t), key(t + 3), key(t + 6)];
    for (const c of corners) if (!parent.has(c)) parent.set(c, c);
    for (const c of corners.slice(1)) {
      const a = find(corners[0]);
      const b = find(c);
      if (a !== b) parent.set(b, a);
    }
  }
  return new Set([...parent.keys()].map(find)).size;
}

// A manifold-3d solid of answered positions (corners merged by exact
// coordinates), for checks that need booleans.
export function solidOf(wasm, positions) {
  const index = new Map();
  const vertices = [];
  const triVerts = new Uint32Array(positions.length / 3);
  for (let i = 0; i < positions.length; i += 3) {
    const key = `${positions[i]},${positions[i + 1]},${positions[i + 2]}`;
    if (!index.has(key)) {
      index.set(key, vertices.length / 3);
      vertices.push(positions[i], positions[i + 1], positions[i + 2]);
    }
    triVerts[i / 3] = index.get(key);
  }
  return new wasm.Manifold(new wasm.Mesh({ numProp: 3, vertProperties: new Float32Array(vertices), triVerts }));
}

// A binary STL of parts (normals left 0; slicers recompute them).
export function stlOf(parts) {
  const count = parts.reduce((n, p) => n + p.positions.length / 9, 0);
  const out = Buffer.alloc(84 + count * 50);
  out.writeUInt32LE(count, 80);
  let o = 84;
  for (const { positions, offset = [0, 0, 0] } of parts) {
    for (let t = 0; t < positions.length; t += 9) {
      o += 12;
      for (let k = 0; k < 9; k += 1) {
        out.writeFloatLE(positions[t + k] + offset[k % 3], o);
        o += 4;
      }
      o += 2;
    }
  }
  return out;
}
