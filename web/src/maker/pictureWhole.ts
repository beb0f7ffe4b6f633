// Whether a picture file holds its whole picture, told from the file's own
// structure before it is decoded: a web view decodes a cut-off JPEG or PNG
// into a picture whose missing part is blank, and says nothing of it.
// JPEG: the segments, the entropy-coded data of every scan and the end
// marker; PNG: every chunk up to the end chunk; WebP: the length its
// container states. Another kind of file is left to the decoder.
import { ascii, jpegSegments, pictureKind } from './pictureSize';

function jpegWhole(bytes: Uint8Array): boolean {
  for (const { marker } of jpegSegments(bytes)) if (marker === 0xd9) return true;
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
