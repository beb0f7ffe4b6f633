// The globals the program sets up in the host's context before its engine
// starts: a byte Blob, a structuredClone that copies byte arrays, atob and
// btoa over the program's own Base64, performance.now and a silent
// console; and the private import and request shims, which refuse every
// script or file outside the program's own table.
import { atobText, btoaText } from './base64.js';

const encoder = new TextEncoder();

class ByteBlob {
  constructor(parts = [], options = {}) {
    const chunks = [];
    for (const part of parts) {
      if (typeof part === 'string') chunks.push(encoder.encode(part));
      else if (part instanceof ByteBlob) chunks.push(part.bytes);
      else if (part instanceof ArrayBuffer) chunks.push(new Uint8Array(part));
      else if (ArrayBuffer.isView(part)) chunks.push(new Uint8Array(part.buffer, part.byteOffset, part.byteLength));
      else chunks.push(encoder.encode(String(part)));
    }
    const size = chunks.reduce((sum, c) => sum + c.length, 0);
    this.bytes = new Uint8Array(size);
    let offset = 0;
    for (const c of chunks) {
      this.bytes.set(c, offset);
      offset += c.length;
    }
    this.type = typeof options.type === 'string' ? options.type : '';
  }
  get size() {
    return this.bytes.length;
  }
  arrayBuffer() {
    return Promise.resolve(this.bytes.slice().buffer);
  }
}

export function deepClone(value, seen = new Map()) {
  if (value === null || typeof value !== 'object') return value;
  if (seen.has(value)) return seen.get(value);
  if (value instanceof ArrayBuffer) return value.slice(0);
  if (ArrayBuffer.isView(value)) return new value.constructor(value);
  if (value instanceof Date) return new Date(value.getTime());
  if (value instanceof Map) {
    const out = new Map();
    seen.set(value, out);
    for (const [k, v] of value) out.set(deepClone(k, seen), deepClone(v, seen));
    return out;
  }
  const out = Array.isArray(value) ? [] : {};
  seen.set(value, out);
  for (const key of Object.keys(value)) out[key] = deepClone(value[key], seen);
  return out;
}

// The one file a script of the table may ask for (the charm-clicker body,
// which arrives with the program's own modes).
const CLICKER_BODY = '../mau/than-clicker/than-clicker.bin';

function privateImport() {
  throw new Error('PRIVATE_IMPORT_NOT_ALLOWED');
}

// Scripts the table holds, by name; none may be imported yet.
export function importScripts(...names) {
  for (const name of names) {
    void name;
    privateImport();
  }
}

export class PrivateRequest {
  constructor() {
    this.status = 0;
    this.response = null;
    this.responseType = '';
    this.opened = false;
  }
  open(method, url, asynchronous) {
    if (method !== 'GET' || url !== CLICKER_BODY || asynchronous !== false) privateImport();
    this.opened = true;
  }
  send() {
    if (!this.opened) privateImport();
    // The body mesh is not carried yet.
    this.status = 404;
  }
}

export function installGlobals(scope) {
  scope.Blob = ByteBlob;
  scope.structuredClone = (value) => deepClone(value);
  scope.atob = atobText;
  scope.btoa = btoaText;
  const clock = scope.performance && typeof scope.performance.now === 'function' ? scope.performance : null;
  scope.performance = { now: () => (clock ? clock.now() : Date.now()) };
  const silent = () => {};
  scope.console = { log: silent, warn: silent, error: silent, info: silent, debug: silent };
}

// Installed once the core has started (its glue reads a global
// `importScripts` as the sign of a worker).
export function installShims(scope) {
  scope.importScripts = importScripts;
  scope.XMLHttpRequest = PrivateRequest;
}
