// An RGBA picture as PNG bytes for the 2-D view, written without
// compression (stored deflate blocks): the web view's own PNG encoder
// (canvas.toDataURL) spends most of the time of showing a picture on
// compressing it, over half a second at 1280 x 1280, while these bytes are
// only ever decoded again by the same web view. A picture of at most 256
// colours (every processed picture) is written with a palette, a quarter
// of the bytes to hand over and decode. The pixels are the picture's own,
// not passed through a canvas.
import { bytesBase64 } from './base64';

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const STORED_BLOCK = 65_535;
const ADLER_BASE = 65_521;
// The most bytes summed before the Adler-32 sums must be reduced.
const ADLER_RUN = 5_552;

let crcTable: Int32Array | null = null;

function crc32(bytes: Uint8Array): number {
  if (!crcTable) {
    crcTable = new Int32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c;
    }
  }
  let c = -1;
  for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 255] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

function adler32(bytes: Uint8Array): number {
  let a = 1;
  let b = 0;
  for (let i = 0; i < bytes.length; ) {
    const end = Math.min(bytes.length, i + ADLER_RUN);
    for (; i < end; i++) {
      a += bytes[i];
      b += a;
    }
    a %= ADLER_BASE;
    b %= ADLER_BASE;
  }
  return ((b << 16) | a) >>> 0;
}

// The scanlines of `pixels` (`channels` bytes a pixel), each led by filter
// type 0 (none).
function scanlines(pixels: Uint8Array, width: number, height: number, channels: number): Uint8Array {
  const stride = width * channels;
  const lines = new Uint8Array((stride + 1) * height);
  for (let y = 0; y < height; y++) lines.set(pixels.subarray(y * stride, (y + 1) * stride), y * (stride + 1) + 1);
  return lines;
}

interface Indexed {
  indices: Uint8Array;
  // RGBA bytes of each colour, in the order first met.
  colours: Uint8Array;
}

const MAX_PALETTE = 256;

// The picture as palette indices, or null above 256 colours.
function indexed(rgba: Uint8Array): Indexed | null {
  const pixels = new Uint32Array(rgba.byteOffset % 4 === 0 ? rgba.buffer : rgba.slice().buffer, rgba.byteOffset % 4 === 0 ? rgba.byteOffset : 0, rgba.length >> 2);
  const index = new Map<number, number>();
  const indices = new Uint8Array(pixels.length);
  const colours = new Uint8Array(MAX_PALETTE * 4);
  let last = -1;
  let lastIndex = 0;
  for (let i = 0; i < pixels.length; i++) {
    const colour = pixels[i];
    if (colour !== last) {
      let found = index.get(colour);
      if (found === undefined) {
        if (index.size === MAX_PALETTE) return null;
        found = index.size;
        index.set(colour, found);
        colours.set(rgba.subarray(i * 4, i * 4 + 4), found * 4);
      }
      last = colour;
      lastIndex = found;
    }
    indices[i] = lastIndex;
  }
  return { indices, colours: colours.subarray(0, index.size * 4) };
}

class ChunkWriter {
  private at = 0;
  private readonly view: DataView;
  constructor(readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer);
  }
  raw(values: ArrayLike<number>): void {
    this.bytes.set(values, this.at);
    this.at += values.length;
  }
  u32(value: number): void {
    this.view.setUint32(this.at, value);
    this.at += 4;
  }
  // A chunk of `length` data bytes that `fill` writes, with its CRC.
  chunk(type: string, length: number, fill: () => void): void {
    this.u32(length);
    const start = this.at;
    for (let i = 0; i < 4; i++) this.bytes[this.at++] = type.charCodeAt(i);
    fill();
    this.u32(crc32(this.bytes.subarray(start, this.at)));
  }
}

export function pngBytes(rgba: Uint8Array, width: number, height: number): Uint8Array {
  const palette = indexed(rgba);
  const lines = palette ? scanlines(palette.indices, width, height, 1) : scanlines(rgba, width, height, 4);
  const colours = palette ? palette.colours.length / 4 : 0;
  const blocks = Math.max(1, Math.ceil(lines.length / STORED_BLOCK));
  const zlibLength = 2 + blocks * 5 + lines.length + 4;
  const paletteLength = palette ? 12 + colours * 3 + 12 + colours : 0;
  const out = new ChunkWriter(new Uint8Array(SIGNATURE.length + 25 + paletteLength + 12 + zlibLength + 12));
  out.raw(SIGNATURE);
  out.chunk('IHDR', 13, () => {
    out.u32(width);
    out.u32(height);
    // 8 bits, palette or RGBA, deflate, adaptive filters, no interlace
    out.raw([8, palette ? 3 : 6, 0, 0, 0]);
  });
  if (palette) {
    out.chunk('PLTE', colours * 3, () => {
      for (let c = 0; c < colours; c++) out.raw(palette.colours.subarray(c * 4, c * 4 + 3));
    });
    out.chunk('tRNS', colours, () => {
      for (let c = 0; c < colours; c++) out.raw([palette.colours[c * 4 + 3]]);
    });
  }
  out.chunk('IDAT', zlibLength, () => {
    out.raw([0x78, 0x01]);
    for (let i = 0; i < blocks; i++) {
      const block = lines.subarray(i * STORED_BLOCK, (i + 1) * STORED_BLOCK);
      const n = block.length;
      out.raw([i === blocks - 1 ? 1 : 0, n & 255, n >> 8, ~n & 255, (~n >> 8) & 255]);
      out.raw(block);
    }
    out.u32(adler32(lines));
  });
  out.chunk('IEND', 0, () => {});
  return out.bytes;
}

// PNG bytes as a data URL, for a page without object URLs.
export function pngDataUrl(png: Uint8Array): string {
  return `data:image/png;base64,${bytesBase64(png)}`;
}
