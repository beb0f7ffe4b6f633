// The page's pictures: "w,h,<Base64 grey bytes>" joined by "|", each at
// most 320 px a side, one grey byte per pixel (0 black .. 255 white).
import { fail } from './errors.js';

const MAX_SIDE = 320;
const MAX_PICTURES = 4;
const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const LOOKUP = new Int16Array(128).fill(-1);
for (let i = 0; i < ALPHABET.length; i += 1) LOOKUP[ALPHABET.charCodeAt(i)] = i;

export function base64Bytes(text) {
  const clean = text.replace(/[\s=]/g, '');
  const out = new Uint8Array(Math.floor((clean.length * 3) / 4));
  let bits = 0;
  let value = 0;
  let n = 0;
  for (let i = 0; i < clean.length; i += 1) {
    const code = clean.charCodeAt(i);
    const digit = code < 128 ? LOOKUP[code] : -1;
    if (digit < 0) return null;
    value = (value << 6) | digit;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[n] = (value >> bits) & 0xff;
      n += 1;
    }
  }
  return out.subarray(0, n);
}

export function decode(photos) {
  if (typeof photos !== 'string' || photos.trim() === '') return [];
  const entries = photos.split('|');
  if (entries.length > MAX_PICTURES) fail('Chọn từ 1 đến 4 ảnh.');
  return entries.map((entry) => {
    const [w, h, data] = entry.split(',');
    const width = Number(w);
    const height = Number(h);
    const ok = (v) => Number.isInteger(v) && v >= 1 && v <= MAX_SIDE;
    const grey = ok(width) && ok(height) && typeof data === 'string' ? base64Bytes(data) : null;
    if (!grey || grey.length !== width * height) fail('Ảnh không hợp lệ. Hãy chọn lại ảnh.');
    return { width, height, grey };
  });
}
