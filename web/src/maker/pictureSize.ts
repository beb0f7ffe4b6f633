// The pixel size a picture file states in its header (PNG, JPEG, WebP,
// GIF), read without decoding it, so that a picture too large to take is
// refused at once instead of after seconds of decoding. Null when the
// header does not tell (another format, or a JPEG whose frame header lies
// beyond the bytes given); the decoder then decides.

export interface PictureSize {
  width: number;
  height: number;
}

// Enough for the frame header of a JPEG behind its metadata segments.
export const PICTURE_HEADER_BYTES = 1_048_576;

export const ascii = (bytes: Uint8Array, at: number, text: string) =>
  at + text.length <= bytes.length && [...text].every((c, i) => bytes[at + i] === c.charCodeAt(0));

export type PictureKind = 'png' | 'jpeg' | 'webp' | 'gif';

// The kind of picture a file's first bytes name, or null.
export function pictureKind(bytes: Uint8Array): PictureKind | null {
  if (bytes.length >= 8 && bytes[0] === 0x89 && ascii(bytes, 1, 'PNG\r\n\x1a\n')) return 'png';
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'jpeg';
  if (ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WEBP')) return 'webp';
  if (ascii(bytes, 0, 'GIF87a') || ascii(bytes, 0, 'GIF89a')) return 'gif';
  return null;
}

function png(bytes: Uint8Array, view: DataView): PictureSize | null {
  if (view.byteLength < 24 || !ascii(bytes, 12, 'IHDR')) return null;
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

function gif(view: DataView): PictureSize | null {
  if (view.byteLength < 10) return null;
  return { width: view.getUint16(6, true), height: view.getUint16(8, true) };
}

function webp(bytes: Uint8Array, view: DataView): PictureSize | null {
  if (view.byteLength < 30) return null;
  if (ascii(bytes, 12, 'VP8 ')) return { width: view.getUint16(26, true) & 0x3fff, height: view.getUint16(28, true) & 0x3fff };
  if (ascii(bytes, 12, 'VP8L')) {
    const bits = view.getUint32(21, true);
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (ascii(bytes, 12, 'VP8X')) {
    const u24 = (at: number) => bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16);
    return { width: u24(24) + 1, height: u24(27) + 1 };
  }
  return null;
}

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

export interface JpegSegment {
  marker: number;
  // Where its marker starts and where its segment (with the entropy-coded
  // data of a scan) ends.
  at: number;
  end: number;
}

// The segments of a JPEG after its start marker, in order, up to the end
// marker; they stop early where the bytes do not hold the next one whole.
export function* jpegSegments(bytes: Uint8Array): Generator<JpegSegment> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 2;
  while (at + 2 <= bytes.length) {
    if (bytes[at] !== 0xff) return;
    const marker = bytes[at + 1];
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    if (marker === 0xd8 || marker === 0xd9 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      yield { marker, at, end: at + 2 };
      if (marker === 0xd9) return;
      at += 2;
      continue;
    }
    if (at + 4 > bytes.length) return;
    const end = at + 2 + view.getUint16(at + 2);
    if (end < at + 4 || end > bytes.length) return;
    yield { marker, at, end };
    const next = marker === 0xda ? afterScan(bytes, end) : end;
    if (next === null) return;
    at = next;
  }
}

// The first frame header (SOF0..SOF15 but the DHT, JPG and DAC markers).
function jpeg(bytes: Uint8Array, view: DataView): PictureSize | null {
  for (const { marker, at, end } of jpegSegments(bytes)) {
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return end >= at + 9 ? { width: view.getUint16(at + 7), height: view.getUint16(at + 5) } : null;
    }
    if (marker === 0xda || marker === 0xd9) return null;
  }
  return null;
}

export function pictureHeaderSize(bytes: Uint8Array): PictureSize | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  switch (pictureKind(bytes)) {
    case 'png':
      return png(bytes, view);
    case 'jpeg':
      return jpeg(bytes, view);
    case 'webp':
      return webp(bytes, view);
    case 'gif':
      return gif(view);
    default:
      return null;
  }
}
