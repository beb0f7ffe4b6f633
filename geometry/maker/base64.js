// Standard Base64 with "=" padding. The decoder skips every character
// outside the 64-letter alphabet (padding included), as browsers' atob
// does for white space.
const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const VALUES = new Int16Array(256).fill(-1);
for (let i = 0; i < ALPHABET.length; i++) VALUES[ALPHABET.charCodeAt(i)] = i;

export function decodeBase64(text) {
  const out = new Uint8Array(Math.floor((text.length * 3) / 4) + 3);
  let size = 0;
  let bits = 0;
  let count = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    const value = code < 256 ? VALUES[code] : -1;
    if (value < 0) continue;
    bits = (bits << 6) | value;
    count += 1;
    if (count === 4) {
      out[size++] = (bits >> 16) & 255;
      out[size++] = (bits >> 8) & 255;
      out[size++] = bits & 255;
      bits = 0;
      count = 0;
    }
  }
  if (count === 2) {
    out[size++] = (bits >> 4) & 255;
  } else if (count === 3) {
    out[size++] = (bits >> 10) & 255;
    out[size++] = (bits >> 2) & 255;
  }
  return out.subarray(0, size);
}

export function encodeBase64(bytes) {
  const parts = [];
  let chunk = '';
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    chunk +=
      ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + ALPHABET[(n >> 6) & 63] + ALPHABET[n & 63];
    if (chunk.length >= 65536) {
      parts.push(chunk);
      chunk = '';
    }
  }
  const rest = bytes.length - i;
  if (rest === 1) {
    const n = bytes[i] << 16;
    chunk += ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + '==';
  } else if (rest === 2) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    chunk += ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + ALPHABET[(n >> 6) & 63] + '=';
  }
  parts.push(chunk);
  return parts.join('');
}

// atob/btoa over byte strings (one character per byte).
export function atobText(text) {
  const bytes = decodeBase64(String(text));
  let out = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    out += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return out;
}

export function btoaText(text) {
  const value = String(text);
  const bytes = new Uint8Array(value.length);
  for (let i = 0; i < value.length; i++) {
    const code = value.charCodeAt(i);
    if (code > 255) throw new Error('INVALID_CHARACTER');
    bytes[i] = code;
  }
  return encodeBase64(bytes);
}

const PLAIN = /^[A-Za-z0-9+/]*={0,2}$/;

// The decoded length, without decoding a text in plain form (alphabet
// letters, then at most two "="); any other text is decoded to count.
export function decodedLength(text) {
  if (text.length % 4 === 0 && PLAIN.test(text)) {
    let padding = 0;
    if (text.endsWith('==')) padding = 2;
    else if (text.endsWith('=')) padding = 1;
    return (text.length / 4) * 3 - padding;
  }
  return decodeBase64(text).length;
}
