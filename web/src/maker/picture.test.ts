import { afterEach, describe, expect, it, vi } from 'vitest';
import * as png from './png';
import { PREVIEW_NOT_MADE, holdPictureUrl, pictureUrl, releasePictureUrl } from './picture';

// Base64 of a 16 x 8 picture (or 8 x 16) whose every byte is `value`.
const picture = (value: number, width = 16) => ({ width, height: 128 / width, rgba: Buffer.alloc(512, value).toString('base64') });

// Counts each PNG the page writes, by the picture's first byte.
function countingWriter() {
  const drawn: number[] = [];
  const written = png.pngBytes;
  vi.spyOn(png, 'pngBytes').mockImplementation((rgba, width, height) => {
    drawn.push(rgba[0]);
    return written(rgba, width, height);
  });
  return { drawn, written };
}

// The addresses revoked from here on.
function revoked() {
  const list: string[] = [];
  const revoke = URL.revokeObjectURL;
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => {
    list.push(url);
    revoke(url);
  });
  return list;
}

afterEach(() => vi.restoreAllMocks());

describe('picture addresses', () => {
  it('draws each picture once and tells pictures and shapes apart', async () => {
    const { drawn, written } = countingWriter();
    const first = await pictureUrl(picture(1));
    expect(await pictureUrl(picture(1))).toBe(first);
    const second = await pictureUrl(picture(2));
    expect(second).not.toBe(first);
    // The same bytes in another shape are another picture.
    expect(await pictureUrl(picture(2, 8))).not.toBe(second);
    // Back to the first: the held address, not a new drawing.
    expect(await pictureUrl(picture(1))).toBe(first);
    expect(drawn).toEqual([1, 2, 2]);
    // The address is the PNG of the picture's own bytes.
    expect(first.startsWith('blob:')).toBe(true);
    expect(new Uint8Array(await (await fetch(first)).arrayBuffer())).toEqual(written(new Uint8Array(512).fill(1), 16, 8));
  });

  it('a request for an equal picture while the first is drawn shares its drawing', async () => {
    const { drawn } = countingWriter();
    const both = await Promise.all([pictureUrl(picture(3)), pictureUrl({ ...picture(3) })]);
    expect(both[0]).toBe(both[1]);
    expect(drawn).toEqual([3]);
  });

  it('an address is revoked only once no view holds it and newer pictures have taken its place', async () => {
    const gone = revoked();
    const shown = await pictureUrl(picture(10));
    const dropped = await pictureUrl(picture(11));
    holdPictureUrl(shown);
    // Eight newer pictures push both out of the recent ones.
    for (let value = 20; value < 28; value++) await pictureUrl(picture(value));
    expect(gone).toContain(dropped);
    expect(gone).not.toContain(shown);
    // The view that showed it moves on: now it goes.
    releasePictureUrl(shown);
    expect(gone).toContain(shown);
    // A picture asked for again after that gets a new address that works.
    const again = await pictureUrl(picture(10));
    expect(again).not.toBe(shown);
    expect((await fetch(again)).ok).toBe(true);
  });

  // A build's reply may carry any picture: each fault is a message of its own.
  it.each([
    ['a side below 8', { width: 4, height: 8, rgba: Buffer.alloc(128).toString('base64') }, 'Kích thước ảnh không hợp lệ'],
    ['a side that is not whole', { width: 8.5, height: 8, rgba: '' }, 'Kích thước ảnh không hợp lệ'],
    ['bytes that do not fill the picture', { width: 16, height: 8, rgba: Buffer.alloc(511, 3).toString('base64') }, 'Dữ liệu ảnh không hợp lệ'],
    ['data that is not Base64', { width: 8, height: 8, rgba: '%%%' }, 'Dữ liệu ảnh không hợp lệ'],
  ])('%s fails with its message', async (_, bad, message) => {
    await expect(pictureUrl(bad)).rejects.toThrow(message);
  });

  it('a PNG the page cannot write fails as such', async () => {
    vi.spyOn(png, 'pngBytes').mockImplementation(() => {
      throw new RangeError('Array buffer allocation failed');
    });
    await expect(pictureUrl(picture(5))).rejects.toThrow(PREVIEW_NOT_MADE);
  });
});
