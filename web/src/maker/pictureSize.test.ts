// The size a picture's header states, read without decoding: the photos of
// the system's picture folder and small files of every kind the picker
// takes (lossy, lossless and extended WebP, GIF, a progressive JPEG and one
// whose frame header sits behind 60 KB of metadata); and a picture whose
// header states 8000 x 8000 refused before anything decodes it. Whether a
// file holds its whole picture: the same files whole and cut off, which a
// web view would decode into a blank-filled picture.
import { existsSync, readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PICTURE_TOO_MANY_PIXELS } from './makerLogic';
import { readPictureFile } from './picture';
import { pictureHeaderSize } from './pictureSize';
import { pictureWhole } from './pictureWhole';

const PHOTOS = '/usr/lib/python3/dist-packages/skimage/data/';
const fixture = (name: string) => new Uint8Array(readFileSync(new URL(`./fixtures/${name}`, import.meta.url)));
const ICON = new URL('../../../tests/maker/icons/Adwaita-48x48-emblem-documents.png', import.meta.url);

// A PNG of the given size: its signature and header chunk, then an empty
// data chunk and the end chunk.
function pngHeader(width: number, height: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(57);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  bytes.set([8, 6, 0, 0, 0], 24);
  bytes.set([0, 0, 0, 0, 0x49, 0x44, 0x41, 0x54], 33);
  bytes.set([0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44], 45);
  return bytes;
}

afterEach(() => vi.unstubAllGlobals());

describe('picture header sizes', () => {
  it.each([
    ['lossy.webp', 30, 20],
    ['lossless.webp', 31, 21],
    ['alpha.webp', 33, 27],
    ['small.gif', 34, 23],
    ['prog.jpg', 35, 24],
    ['exif.jpg', 36, 25],
  ])('%s states %i x %i', (name, width, height) => {
    expect(pictureHeaderSize(fixture(name))).toEqual({ width, height });
  });

  it.runIf(existsSync(PHOTOS))('reads the photos of the system picture folder', () => {
    for (const [name, width, height] of [
      ['coffee.png', 600, 400],
      ['rocket.jpg', 640, 427],
      ['hubble_deep_field.jpg', 1000, 872],
      ['horse.png', 400, 328],
    ] as const) {
      expect(pictureHeaderSize(new Uint8Array(readFileSync(PHOTOS + name)))).toEqual({ width, height });
    }
  });

  it('tells nothing of what it cannot read', () => {
    const exif = fixture('exif.jpg');
    for (const bytes of [new Uint8Array(0), new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg"/>'), pngHeader(8, 8).subarray(0, 20), exif.subarray(0, 30_000)]) {
      expect(pictureHeaderSize(bytes)).toBeNull();
    }
  });

  it('an 8000 x 8000 picture is refused by its header, before it is decoded, with what to do', async () => {
    const decoded: unknown[] = [];
    vi.stubGlobal('createImageBitmap', (file: unknown) => {
      decoded.push(file);
      return Promise.reject(new Error('decoded'));
    });
    const file = new File([pngHeader(8000, 8000)], 'lon.png', { type: 'image/png' });
    await expect(readPictureFile(file, 520)).rejects.toThrow(PICTURE_TOO_MANY_PIXELS);
    expect(decoded).toHaveLength(0);
    expect(PICTURE_TOO_MANY_PIXELS).toMatch(/^Ảnh vượt 32 triệu pixel\. Hãy thu nhỏ ảnh/);
    // 5000 x 6400 is within the limit: it goes on to the decoder.
    await expect(readPictureFile(new File([pngHeader(5000, 6400)], 'vua.png', { type: 'image/png' }), 520)).rejects.toThrow('Không đọc được ảnh');
    expect(decoded).toHaveLength(1);
  });
});

describe('whole pictures', () => {
  const files: [string, () => Uint8Array][] = [
    ['a progressive JPEG', () => fixture('prog.jpg')],
    ['a JPEG with 60 KB of metadata', () => fixture('exif.jpg')],
    ['a lossy WebP', () => fixture('lossy.webp')],
    ['a lossless WebP', () => fixture('lossless.webp')],
    ["Debian's PNG icon", () => new Uint8Array(readFileSync(ICON))],
  ];
  if (existsSync(PHOTOS)) {
    for (const name of ['rocket.jpg', 'hubble_deep_field.jpg', 'coffee.png', 'horse.png']) files.push([name, () => new Uint8Array(readFileSync(PHOTOS + name))]);
  }

  it.each(files)('%s is whole, and cut off anywhere it is not', (_, read) => {
    const bytes = read();
    expect(pictureWhole(bytes)).toBe(true);
    for (const kept of [0.2, 0.5, 0.9].map((share) => Math.round(bytes.length * share)).concat(bytes.length - 1)) {
      expect(pictureWhole(bytes.subarray(0, kept)), `${kept} of ${bytes.length} bytes`).toBe(false);
    }
  });

  it('bytes after the end of a JPEG do not matter; a file of another kind is left to the decoder', () => {
    const jpeg = fixture('prog.jpg');
    expect(pictureWhole(Uint8Array.from([...jpeg, 0, 1, 2, 3]))).toBe(true);
    expect(pictureWhole(new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg"/>'))).toBe(true);
    expect(pictureWhole(fixture('small.gif'))).toBe(true);
  });

  it('a cut-off file is refused with the picture-read text, even by a web view that would decode it', async () => {
    const decoded: unknown[] = [];
    // As the desktop's web view does: a cut-off JPEG decodes, blank where data is missing.
    vi.stubGlobal('createImageBitmap', async (file: unknown) => {
      decoded.push(file);
      return { width: 640, height: 427 };
    });
    const jpeg = fixture('exif.jpg');
    const cut = new File([jpeg.subarray(0, Math.round(jpeg.length * 0.6))], 'anh.jpg', { type: 'image/jpeg' });
    await expect(readPictureFile(cut, 520)).rejects.toThrow('Không đọc được ảnh');
    expect(decoded).toHaveLength(0);
  });
});
