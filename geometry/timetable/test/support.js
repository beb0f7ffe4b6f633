// Test support: the engine over the npm Manifold module and a real font,
// the default board from the built-in catalogue, and small readers of the
// 3MF package (ZIP entries, XML parsed with sax).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import opentype from 'opentype.js';
import manifoldFactory from 'manifold-3d/manifold.js';
import sax from 'sax';
import { strFromU8, unzipSync } from 'fflate';
import { createTimetableEngine } from '../engine.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../../..');
export const CATALOG = JSON.parse(fs.readFileSync(path.join(ROOT, 'src/timetable/timetable_catalog.json'), 'utf8'));
export const WASM = fs.readFileSync(path.join(ROOT, 'geometry/node_modules/manifold-3d/manifold.wasm'));
const FONT_FILE = path.join(ROOT, 'deps/fonts/Baloo2.ttf');
export const FONT = fs.existsSync(FONT_FILE) ? fs.readFileSync(FONT_FILE) : null;

export function defaults() {
  return structuredClone(CATALOG.defaults);
}

export function fullTable() {
  return { 'Baloo2.ttf': new Uint8Array(FONT), '__manifold.wasm': new Uint8Array(WASM) };
}

// An engine whose font table the test swaps; `reads` counts every entry read.
export function makeEngine(initial = fullTable()) {
  const holder = { table: initial, reads: [] };
  const engine = createTimetableEngine({
    manifoldFactory,
    parseFont: (buffer) => opentype.parse(buffer),
    fontList: CATALOG.fonts,
    fontTable: () =>
      new Proxy(holder.table, {
        get(target, name) {
          holder.reads.push(name);
          return target[name];
        },
      }),
  });
  return { engine, holder };
}

export function request(settings, extra = {}) {
  return { settings, machine: 'bambu', stickers: {}, _cacheKey: 'k1', _binary: true, ...extra };
}

export function unzip(bytes) {
  const entries = unzipSync(bytes);
  const out = {};
  for (const name of Object.keys(entries)) out[name] = strFromU8(entries[name]);
  return { names: Object.keys(entries), text: out };
}

// A parsed XML tree: {name, attributes, children, text}.
export function parseXml(text) {
  const parser = sax.parser(true);
  const root = { name: '#document', attributes: {}, children: [], text: '' };
  const stack = [root];
  parser.onopentag = (node) => {
    const element = { name: node.name, attributes: node.attributes, children: [], text: '' };
    stack[stack.length - 1].children.push(element);
    stack.push(element);
  };
  parser.onclosetag = () => stack.pop();
  parser.ontext = (t) => {
    stack[stack.length - 1].text += t;
  };
  parser.onerror = (e) => {
    throw e;
  };
  parser.write(text).close();
  return root.children[0];
}

export function findAll(node, name, out = []) {
  if (node.name === name) out.push(node);
  for (const child of node.children) findAll(child, name, out);
  return out;
}

export function floatsOf(result) {
  const bytes = Buffer.from(result.previewData, 'base64');
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
}
