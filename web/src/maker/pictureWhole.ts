// Whether a picture file holds its whole picture, told from the file's own
// structure before it is decoded: a web view decodes a cut-off JPEG or PNG
// into a picture whose missing part is blank, and says nothing of it.
// JPEG: the segments, the entropy-coded data of every scan and the end
// marker; PNG: every chunk up to the end chunk; WebP: the length its
// container states. Another kind of file is left to the decoder.
import { ascii, pictureKind } from './pictureSize';

// Past the entropy-coded data of a scan: to the first marker that is
// neither a stuffed 0xFF byte nor a restart marker; null when none follows.
function afterScan(bytes: Uint8Array, from: number): number | null {
  for (let at = from; at + 1 < bytes.length; at++) {
    if (bytes[at] !== 0xff) continue;
    const next = bytes[at + 1];
    if (next === 0x00 || (next >= 0xd0 && next <= 0xd7)) {
      at += 1;
      continue;
    }
    if (next !== 0xff) return at;
  }
  return null;
}

function jpegWhole(bytes: Uint8Array): boolean {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 2;
  while (at + 2 <= bytes.length) {
    if (bytes[at] !== 0xff) return false;
    const marker = bytes[at + 1];
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    if (marker === 0xd9) return true;
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (at + 4 > bytes.length) return false;
    const length = view.getUint16(at + 2);
    if (length < 2 || at + 2 + length > bytes.length) return false;
    at += 2 + length;
    if (marker === 0xda) {
      const next = afterScan(bytes, at);
      if (next === null) return false;
      at = next;
    }
  }
  return false;
}

function pngWhole(bytes: Uint8Array): boolean {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 8;
  while (at + 12 <= bytes.length) {
    const end = at + 12 + view.getUint32(at);
    if (end > bytes.length) return false;
    if (ascii(bytes, at + 4, 'IEND')) return true;
    at = end;
  }
  return false;
}

function webpWhole(bytes: Uint8Array): boolean {
  if (bytes.length < 12) return false;
  const stated = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(4, true);
  return 8 + stated <= bytes.length;
}

export function pictureWhole(bytes: Uint8Array): boolean {
  switch (pictureKind(bytes)) {
    case 'jpeg':
      return jpegWhole(bytes);
    case 'png':
      return pngWhole(bytes);
    case 'webp':
      return webpWhole(bytes);
    default:
      return true;
  }
}
