// Test support: a real font for the text outlines (the pack's
// BeVietnamProBold when setup fetched it, else Debian's DejaVu Sans), the
// catalogue presets and small SVG pictures.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import opentype from 'opentype.js';
import { PRESETS } from '../catalog.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../../..');
const CANDIDATES = [path.join(ROOT, 'deps/fonts/BeVietnamProBold.ttf'), '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'];

export const FONT_FILE = CANDIDATES.find((file) => fs.existsSync(file));

export function fontBytes(file = FONT_FILE) {
  return new Uint8Array(fs.readFileSync(file));
}

export function loadFont(file = FONT_FILE) {
  const bytes = fs.readFileSync(file);
  return opentype.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
}

export function preset(product, changes = {}) {
  return { ...JSON.parse(JSON.stringify(PRESETS[product])), ...changes };
}

export function svg(body, attributes = '') {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"${attributes}>${body}</svg>`;
}
