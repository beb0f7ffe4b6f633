// The request checks of a maker build, each failing by throwing an Error
// whose message is the failure code the build service reads.
import { FIELDS, fieldSpec, hasOwn } from './fields.js';

export const MAX_RGBA_CHARS = 8_800_000;
export const MAX_EDITS = 100;
export const SLOT_COUNTS = Object.freeze({ bambu: 16, u1: 4 });

export function fail(code) {
  throw new Error(code);
}

function isWhole(value) {
  return typeof value === 'number' && Number.isInteger(value);
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A null member counts as absent.
export function present(value) {
  return value !== undefined && value !== null;
}

export function checkImage(request) {
  if (!isPlainObject(request)) fail('INVALID_MAKER_IMAGE');
  if (typeof request.mode !== 'string' || !hasOwn(FIELDS.MODENAME, request.mode)) {
    fail('INVALID_MAKER_IMAGE');
  }
  const image = request.image;
  if (!isPlainObject(image)) fail('INVALID_MAKER_IMAGE');
  const { width, height, rgba } = image;
  for (const side of [width, height]) {
    if (!isWhole(side) || side < 8 || side > 1280) fail('INVALID_MAKER_IMAGE');
  }
  if (typeof rgba !== 'string' || rgba.length > MAX_RGBA_CHARS) fail('INVALID_MAKER_IMAGE');
  return { width, height, rgba };
}

function jsonKind(value) {
  if (typeof value === 'number') return 'number';
  if (typeof value === 'string') return 'text';
  if (typeof value === 'boolean') return 'boolean';
  return 'other';
}

function optionValue(option) {
  if (Array.isArray(option)) return option[0];
  if (isPlainObject(option)) {
    if (hasOwn(option, 'v')) return option.v;
    if (hasOwn(option, 'value')) return option.value;
  }
  return option;
}

function checkValue(name, value) {
  const defaultValue = FIELDS.V[name];
  if (jsonKind(value) !== jsonKind(defaultValue)) fail('INVALID_MAKER_FIELD: ' + name);
  const spec = fieldSpec(name);
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) fail('INVALID_MAKER_FIELD: ' + name);
    if (spec && typeof spec.min === 'number' && value < spec.min) fail('INVALID_MAKER_FIELD: ' + name);
    if (spec && typeof spec.max === 'number' && value > spec.max) fail('INVALID_MAKER_FIELD: ' + name);
  }
  if (typeof value === 'string' && value.length > 100) fail('INVALID_MAKER_FIELD: ' + name);
  if (spec && Array.isArray(spec.opts)) {
    const text = String(value);
    if (!spec.opts.some((option) => String(optionValue(option)) === text)) {
      fail('INVALID_MAKER_OPTION: ' + name);
    }
  }
}

// Defaults, then the mode's preset, then the request's values; every
// member checked against the table.
export function resolveValues(mode, values) {
  const resolved = { ...FIELDS.V, ...(FIELDS.MODEPRESET[mode] || {}) };
  if (present(values)) {
    if (!isPlainObject(values)) fail('INVALID_MAKER_FIELD: values');
    for (const name of Object.keys(values)) resolved[name] = values[name];
  }
  for (const name of Object.keys(resolved)) {
    if (!hasOwn(FIELDS.V, name)) fail('UNKNOWN_MAKER_FIELD: ' + name);
    checkValue(name, resolved[name]);
  }
  return resolved;
}

// ----- layers -----

const COLOUR = /^#[0-9a-fA-F]{6}$/;
const HEIGHT_KEY = /^(?:c\d{1,2}|\d{1,2}|\d{1,2}:-?\d+(?:\.\d+)?,-?\d+(?:\.\d+)?|[A-Za-z][A-Za-z0-9_ -]{0,100})$/;
const COLOUR_KEY = /^c?\d{1,2}$/;
const PART_KEY = /^[A-Za-z0-9_:@,. -]{1,180}$/;
const RESERVED_KEYS = new Set(['__proto__', 'constructor', 'prototype']);
const BEVEL_SHAPES = new Set(['khong', 'tron', 'vat', 'bac']);

function layerFail() {
  fail('INVALID_MAKER_LAYER');
}

function numberIn(value, low, high) {
  return typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high;
}

function wholeIn(value, low, high) {
  return isWhole(value) && value >= low && value <= high;
}

function checkEntries(map, limit, keyOk, valueOk) {
  if (!isPlainObject(map)) layerFail();
  const keys = Object.keys(map);
  if (keys.length > limit) layerFail();
  for (const key of keys) {
    if (!keyOk(key) || !valueOk(map[key])) layerFail();
  }
}

function bevelOk(value) {
  if (!isPlainObject(value)) return false;
  for (const key of Object.keys(value)) {
    if (key === 'r') {
      if (!numberIn(value.r, 0, 3)) return false;
    } else if (key === 'shape') {
      if (!BEVEL_SHAPES.has(value.shape)) return false;
    } else if (key === 'seg') {
      if (!wholeIn(value.seg, 1, 12)) return false;
    } else {
      return false;
    }
  }
  return true;
}

const heightKey = (key) => HEIGHT_KEY.test(key);
const colourKey = (key) => COLOUR_KEY.test(key);
const partKey = (key) => PART_KEY.test(key) && !RESERVED_KEYS.has(key);
const colourValue = (value) => typeof value === 'string' && COLOUR.test(value);
const slotValue = (value) => wholeIn(value, 1, 16);

const LAYER_RULES = {
  baseColor: (v) => v === null || wholeIn(v, -1, 63),
  bgSel: (v) => v === null || wholeIn(v, -1, 63),
  flip: (v) => typeof v === 'boolean',
  individual: (v) => typeof v === 'boolean',
  heights: (v) => checkEntries(v, 64, heightKey, (h) => numberIn(h, 0, 20)) ?? true,
  bevels: (v) => checkEntries(v, 64, heightKey, bevelOk) ?? true,
  colors: (v) => checkEntries(v, 64, colourKey, colourValue) ?? true,
  slots: (v) => checkEntries(v, 64, colourKey, slotValue) ?? true,
  partColors: (v) => checkEntries(v, 512, partKey, colourValue) ?? true,
  roleColors: (v) => checkEntries(v, 512, partKey, colourValue) ?? true,
  partSlots: (v) => checkEntries(v, 512, partKey, slotValue) ?? true,
  roleSlots: (v) => checkEntries(v, 512, partKey, slotValue) ?? true,
};

export function checkLayers(layers) {
  if (!present(layers)) return {};
  if (!isPlainObject(layers)) layerFail();
  for (const name of Object.keys(layers)) {
    if (!hasOwn(LAYER_RULES, name)) layerFail();
    if (!LAYER_RULES[name](layers[name])) layerFail();
  }
  return layers;
}

// The machine's name and slot count; every `layers.slots` value must fit.
export function checkMachine(machine, layers) {
  const name = present(machine) ? machine : 'bambu';
  if (name !== 'bambu' && name !== 'u1') fail('INVALID_PRINTER');
  const slotCount = SLOT_COUNTS[name];
  const slots = layers.slots || {};
  for (const key of Object.keys(slots)) {
    if (slots[key] > slotCount) fail('INVALID_FILAMENT_SLOT: ' + key);
  }
  return { name, slotCount };
}

// ----- edits -----

const EDIT_COMMANDS = new Set(['erase', 'paint', 'patch', 'patchall', 'frame', 'undo', 'brush', 'cutline']);
const EDIT_MEMBERS = new Set(['cmd', 'x', 'y', 'ci', 'cut', 'rad', 'pts', 'wpx', 'box', 'shape', 'mode']);

function editFail() {
  fail('INVALID_MAKER_EDIT');
}

function checkEdit(edit, image, paletteSize) {
  if (!isPlainObject(edit) || !EDIT_COMMANDS.has(edit.cmd)) editFail();
  for (const key of Object.keys(edit)) if (!EDIT_MEMBERS.has(key)) editFail();
  const limit = Math.max(image.width, image.height);
  for (const key of ['x', 'y', 'rad', 'wpx']) {
    if (hasOwn(edit, key) && !numberIn(edit[key], 0, limit)) editFail();
  }
  const cmd = edit.cmd;
  if ((cmd === 'paint' || cmd === 'brush' || cmd === 'patch') && !wholeIn(edit.ci, 0, paletteSize - 1)) {
    editFail();
  }
  if (cmd === 'brush' || cmd === 'cutline') {
    const pts = edit.pts;
    if (!Array.isArray(pts) || pts.length < 4 || pts.length > 2000 || pts.length % 2 !== 0) editFail();
    for (let i = 0; i < pts.length; i++) {
      if (!numberIn(pts[i], 0, i % 2 === 0 ? image.width : image.height)) editFail();
    }
    if (!(typeof edit.wpx === 'number' && edit.wpx > 0)) editFail();
  }
  if (cmd === 'frame') {
    const box = edit.box;
    if (!Array.isArray(box) || box.length !== 4) editFail();
    for (let i = 0; i < 4; i++) {
      if (!numberIn(box[i], 0, i % 2 === 0 ? image.width : image.height)) editFail();
    }
    if (edit.shape !== 'rect' && edit.shape !== 'ellipse') editFail();
    if (edit.mode !== 'keep' && edit.mode !== 'remove') editFail();
  }
}

export function checkEdits(edits, image, paletteSize) {
  if (!present(edits)) return [];
  if (!Array.isArray(edits) || edits.length > MAX_EDITS) fail('TOO_MANY_MAKER_EDITS');
  for (const edit of edits) checkEdit(edit, image, paletteSize);
  return edits;
}

// ----- colour overrides -----

function hexChannels(hex) {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

// Only a plain decimal key ("3") changes an entry; "c3" and "03" are only
// checked against the palette size. Returns whether any entry was given.
export function applyColourOverrides(colors, palette) {
  if (!present(colors)) return false;
  const keys = Object.keys(colors);
  for (const key of keys) {
    const index = parseInt(key.startsWith('c') ? key.slice(1) : key, 10);
    if (index >= palette.length) layerFail();
    if (String(index) !== key) continue;
    const [r, g, b] = hexChannels(colors[key]);
    Object.assign(palette[index], { hex: colors[key], rgb: [r, g, b], r, g, b });
  }
  return keys.length > 0;
}
