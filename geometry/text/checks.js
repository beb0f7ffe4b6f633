// The checks of a build's parameters against the text-product catalogue,
// member by member in the order they came, and their completion from the
// product's preset into the working record.
//
//   productOf(input) -> preset code (fails "INVALID_PRODUCT")
//   checkParameters(input) -> product code; fails with the first member's text
//   workingRecord(input, product) -> preset deep copy with the given members over it
import { DEFAULTS, FIELDS, hasOwn, PRESETS, RANGES } from './catalog.js';

export const LIST_KEYS = new Set(['viTriCau', 'caoTang', 'vatTang']);
export const NUMBER_OR_NULL_KEYS = new Set(['ttX', 'ttY', 'taiX', 'taiY', 'taiX2', 'taiY2']);
export const LIST_LIMIT = 200;
export const POSITION_LIMIT = 400;
export const TIER_LIMIT = 20;
export const TEXT_LIMIT = 400;
export const TEXT_LIMITS = Object.freeze({ svgData: 1_000_000, fontData: 1_400_000 });
const CONTROL_CHARACTERS = /[\u0000-\u0008\u000B\u000C\u000E-\u001F]/;
const COLOUR = /^#[0-9a-fA-F]{6}$/;

function fail(text) {
  throw new Error(text);
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isFiniteNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

function kindOf(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'list';
  return typeof value;
}

// A missing, null, false or zero product is the keychain.
export function productOf(input) {
  const given = input !== null && input !== undefined ? input.product : undefined;
  const product = given ? given : 'moc-khoa';
  if (typeof product !== 'string' || !hasOwn(PRESETS, product)) fail('INVALID_PRODUCT');
  return product;
}

function isBridgePosition(entry) {
  if (!isPlainObject(entry)) return false;
  const keys = Object.keys(entry);
  if (keys.length !== 2 || !hasOwn(entry, 'x') || !hasOwn(entry, 'y')) return false;
  return [entry.x, entry.y].every((v) => isFiniteNumber(v) && Math.abs(v) <= POSITION_LIMIT);
}

function isTierValue(entry) {
  return entry === null || (isFiniteNumber(entry) && entry >= 0 && entry <= TIER_LIMIT);
}

function listIsValid(key, value) {
  if (!Array.isArray(value) || value.length > LIST_LIMIT) return false;
  return value.every(key === 'viTriCau' ? isBridgePosition : isTierValue);
}

function optionValues(key) {
  const field = hasOwn(FIELDS, key) ? FIELDS[key] : null;
  return field && Array.isArray(field.options) && field.options.length > 0 ? field.options.map((o) => o.value) : null;
}

function withinBounds(key, value) {
  if (!hasOwn(RANGES, key)) return true;
  if (value === null && DEFAULTS[key] === null) return true;
  const { min, max } = RANGES[key];
  return isFiniteNumber(value) && value >= min && value <= max;
}

function textIsValid(key, value) {
  const limit = hasOwn(TEXT_LIMITS, key) ? TEXT_LIMITS[key] : TEXT_LIMIT;
  return value.length <= limit && !CONTROL_CHARACTERS.test(value);
}

// The rules of one member, in their order; the failure text or null.
function memberFailure(key, value) {
  if (!hasOwn(DEFAULTS, key)) return 'UNKNOWN_FIELD: ' + key;
  const invalid = 'INVALID_INPUT: ' + key;
  if (key === 'hinhRieng') return value === null ? null : 'INVALID_INPUT: hinhRieng; use svgData';
  if (LIST_KEYS.has(key)) return listIsValid(key, value) ? null : invalid;
  if (NUMBER_OR_NULL_KEYS.has(key)) {
    return value === null || (isFiniteNumber(value) && Math.abs(value) <= POSITION_LIMIT) ? null : invalid;
  }
  const fallback = DEFAULTS[key];
  if (key !== 'soCau' && kindOf(value) !== kindOf(fallback)) return invalid;
  const options = optionValues(key);
  if (options !== null && !options.includes(String(value))) return invalid;
  if (!withinBounds(key, value)) return invalid;
  if (typeof fallback === 'string' && fallback.startsWith('#') && !COLOUR.test(String(value))) return 'INVALID_COLOR: ' + key;
  if (typeof fallback === 'boolean' && typeof value !== 'boolean') return invalid;
  if (typeof value === 'string' && !textIsValid(key, value)) return invalid;
  return null;
}

export function checkParameters(input) {
  const product = productOf(input);
  if (!isPlainObject(input)) fail('INVALID_INPUT');
  for (const key of Object.keys(input)) {
    const failure = memberFailure(key, input[key]);
    if (failure !== null) fail(failure);
  }
  return product;
}

function deepCopy(value) {
  return value === null || typeof value !== 'object' ? value : JSON.parse(JSON.stringify(value));
}

export function workingRecord(input, product) {
  const record = deepCopy(PRESETS[product]);
  for (const key of Object.keys(input)) record[key] = deepCopy(input[key]);
  record.chu = String(record.chu ?? '').normalize('NFC');
  record.chuPhu = String(record.chuPhu ?? '').normalize('NFC');
  return record;
}
