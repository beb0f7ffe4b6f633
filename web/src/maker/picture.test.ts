import { afterEach, describe, expect, it, vi } from 'vitest';
import * as png from './png';
import { pictureUrl } from './picture';

// Base64 of a 16 x 8 picture (or 8 x 16) whose every byte is `value`.
const picture = (value: number, width = 16) => ({ width, height: 128 / width, rgba: Buffer.alloc(512, value).toString('base64') });

afterEach(() => vi.restoreAllMocks());

describe('picture addresses', () => {
  it('draws each picture once and tells pictures and shapes apart', () => {
    const drawn: number[] = [];
    const written = png.pngDataUrl;
    vi.spyOn(png, 'pngDataUrl').mockImplementation((rgba, width, height) => {
      drawn.push(rgba[0]);
      return written(rgba, width, height);
    });
    const first = pictureUrl(picture(1));
    expect(pictureUrl(picture(1))).toBe(first);
    const second = pictureUrl(picture(2));
    expect(second).not.toBe(first);
    // The same bytes in another shape are another picture.
    expect(pictureUrl(picture(2, 8))).not.toBe(second);
    // Back to the first: the held address, not a new drawing.
    expect(pictureUrl(picture(1))).toBe(first);
    expect(drawn).toEqual([1, 2, 2]);
    // The address is the PNG of the picture's own bytes.
    expect(first).toBe(written(new Uint8Array(512).fill(1), 16, 8));
  });

  it('refuses bytes that do not fill the picture', () => {
    expect(() => pictureUrl({ width: 16, height: 8, rgba: Buffer.alloc(511, 3).toString('base64') })).toThrow('Dữ liệu ảnh không hợp lệ');
  });
});
