import { crc32, inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { pngBytes, pngDataUrl } from './png';

// The chunks of a PNG file, each with its CRC checked.
function chunks(png: Uint8Array): Map<string, Buffer> {
  const bytes = Buffer.from(png);
  expect([...bytes.subarray(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
  const found = new Map<string, Buffer>();
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    const body = bytes.subarray(at + 4, at + 8 + length);
    expect(bytes.readUInt32BE(at + 8 + length)).toBe(crc32(body));
    found.set(body.subarray(0, 4).toString('latin1'), body.subarray(4));
    at += 12 + length;
  }
  return found;
}

// A small decoder of what pngBytes writes (8 bits, no filters): the chunk
// order, the colour type and the RGBA bytes of the pixels.
function decode(png: Uint8Array, width: number, height: number) {
  const found = chunks(png);
  const header = found.get('IHDR')!;
  expect([header.readUInt32BE(0), header.readUInt32BE(4), header[8], ...header.subarray(10)]).toEqual([width, height, 8, 0, 0, 0]);
  const type = header[9];
  const channels = type === 3 ? 1 : 4;
  // inflateSync checks the zlib stream, its Adler-32 included.
  const lines = inflateSync(found.get('IDAT')!);
  expect(lines.length).toBe((width * channels + 1) * height);
  const rgba = new Uint8Array(width * height * 4);
  const palette = found.get('PLTE');
  const alpha = found.get('tRNS');
  for (let y = 0; y < height; y++) {
    const line = lines.subarray(y * (width * channels + 1), (y + 1) * (width * channels + 1));
    expect(line[0]).toBe(0);
    for (let x = 0; x < width; x++) {
      const at = (y * width + x) * 4;
      if (type === 6) rgba.set(line.subarray(1 + x * 4, 5 + x * 4), at);
      else rgba.set([...palette!.subarray(line[1 + x] * 3, line[1 + x] * 3 + 3), alpha![line[1 + x]]], at);
    }
  }
  return { order: [...found.keys()], type, colours: palette ? palette.length / 3 : 0, rgba };
}

// The RGBA bytes of pixel colours: colour c is (c & 255, c >> 8, 17), see-through for c = 1.
const paint = (colours: number[]) => Uint8Array.from(colours.flatMap((c) => [c & 255, c >> 8, 17, c === 1 ? 0 : 255]));
// No two pixels alike (from 256 pixels on, more than a palette holds).
const varied = (width: number, height: number) => paint(Array.from({ length: width * height }, (_, p) => p));
// `count` colours in runs of three pixels.
const fewColours = (width: number, height: number, count: number) => paint(Array.from({ length: width * height }, (_, p) => Math.floor(p / 3) % count));

describe('PNG of a picture', () => {
  // One stored block, a block boundary inside a scanline, several blocks;
  // a palette up to 256 colours, RGBA above.
  it.each([
    ['varied', 8, 8, varied(8, 8), 3, 64],
    ['varied', 129, 127, varied(129, 127), 6, 0],
    ['varied', 200, 300, varied(200, 300), 6, 0],
    ['5 colours', 300, 250, fewColours(300, 250, 5), 3, 5],
    ['256 colours', 64, 64, fewColours(64, 64, 256), 3, 256],
    ['257 colours', 64, 64, fewColours(64, 64, 257), 6, 0],
  ])('%s, %i x %i: the pixels as they are, in valid chunks', (_what, width, height, rgba, type, colours) => {
    const png = decode(pngBytes(rgba, width, height), width, height);
    expect(png.order).toEqual(type === 3 ? ['IHDR', 'PLTE', 'tRNS', 'IDAT', 'IEND'] : ['IHDR', 'IDAT', 'IEND']);
    expect([png.type, png.colours]).toEqual([type, colours]);
    expect(Buffer.compare(Buffer.from(png.rgba), Buffer.from(rgba))).toBe(0);
  });

  it('reads a picture from a view at any offset', () => {
    const whole = new Uint8Array(8 * 8 * 4 + 1);
    whole.set(fewColours(8, 8, 3), 1);
    const view = whole.subarray(1);
    expect(Buffer.from(decode(pngBytes(view, 8, 8), 8, 8).rgba)).toEqual(Buffer.from(view));
  });

  it('is a data URL of those bytes', () => {
    const rgba = varied(8, 8);
    const url = pngDataUrl(pngBytes(rgba, 8, 8));
    expect(url.startsWith('data:image/png;base64,')).toBe(true);
    expect(Buffer.from(url.slice(22), 'base64')).toEqual(Buffer.from(pngBytes(rgba, 8, 8)));
  });
});
