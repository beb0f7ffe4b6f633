import { afterEach, describe, expect, it, vi } from 'vitest';
import { PREVIEW_NOT_MADE, PREVIEW_NOT_READ, pictureUrl } from './picture';

// A canvas that names each drawing it is asked for, to tell a drawn
// address from a remembered one; `encode` stands for the browser's PNG
// encoder and `read` for its file reader (null: they fail).
function countingCanvas(encode: 'ok' | 'fail' = 'ok', read: 'ok' | 'fail' = 'ok') {
  const drawn: number[] = [];
  vi.stubGlobal('ImageData', class {
    constructor(readonly data: Uint8ClampedArray) {}
  });
  vi.stubGlobal('document', {
    createElement: () => {
      let first = -1;
      return {
        getContext: () => ({ putImageData: (image: { data: Uint8ClampedArray }) => (first = image.data[0]) }),
        toBlob: (done: (blob: { text: string } | null) => void) => {
          drawn.push(first);
          const text = `data:drawn-${drawn.length}-${first}`;
          setTimeout(() => done(encode === 'ok' ? { text } : null), 0);
        },
      };
    },
  });
  vi.stubGlobal('FileReader', class {
    result: string | null = null;
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    readAsDataURL(blob: { text: string }) {
      setTimeout(() => {
        if (read === 'fail') return this.onerror?.();
        this.result = blob.text;
        this.onload?.();
      }, 0);
    }
  });
  return drawn;
}

// Base64 of a 16 x 8 picture (or 8 x 16) whose every byte is `value`.
const picture = (value: number, width = 16) => ({ width, height: 128 / width, rgba: Buffer.alloc(512, value).toString('base64') });

afterEach(() => vi.unstubAllGlobals());

describe('picture addresses', () => {
  it('draws each picture once and tells pictures and shapes apart', async () => {
    const drawn = countingCanvas();
    const first = await pictureUrl(picture(1));
    expect(await pictureUrl(picture(1))).toBe(first);
    const second = await pictureUrl(picture(2));
    expect(second).not.toBe(first);
    // The same bytes in another shape are another picture.
    expect(await pictureUrl(picture(2, 8))).not.toBe(second);
    // Back to the first: the held address, not a new drawing.
    expect(await pictureUrl(picture(1))).toBe(first);
    expect(drawn).toEqual([1, 2, 2]);
  });

  it('a request for an equal picture while the first is drawn shares its drawing', async () => {
    const drawn = countingCanvas();
    const both = await Promise.all([pictureUrl(picture(3)), pictureUrl({ ...picture(3) })]);
    expect(both[0]).toBe(both[1]);
    expect(drawn).toEqual([3]);
  });

  // A build's reply may carry any picture: each fault is a message of its own.
  it.each([
    ['a side below 8', { width: 4, height: 8, rgba: Buffer.alloc(128).toString('base64') }, 'ok', 'ok', 'Kích thước ảnh không hợp lệ'],
    ['a side that is not whole', { width: 8.5, height: 8, rgba: '' }, 'ok', 'ok', 'Kích thước ảnh không hợp lệ'],
    ['data shorter than its sides', { width: 8, height: 8, rgba: Buffer.alloc(100).toString('base64') }, 'ok', 'ok', 'Dữ liệu ảnh không hợp lệ'],
    ['data that is not Base64', { width: 8, height: 8, rgba: '%%%' }, 'ok', 'ok', 'Dữ liệu ảnh không hợp lệ'],
    ['an encoder that gives nothing', picture(4), 'fail', 'ok', PREVIEW_NOT_MADE],
    ['a reader that fails', picture(5), 'ok', 'fail', PREVIEW_NOT_READ],
  ] as const)('%s fails with its message', async (_, bad, encode, read, message) => {
    countingCanvas(encode, read);
    await expect(pictureUrl(bad)).rejects.toThrow(message);
  });
});
