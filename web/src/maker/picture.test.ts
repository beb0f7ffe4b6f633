import { afterEach, describe, expect, it, vi } from 'vitest';
import { pictureUrl } from './picture';

// A canvas that names each drawing it is asked for, to tell a drawn
// address from a remembered one.
function countingCanvas() {
  const drawn: number[] = [];
  vi.stubGlobal('ImageData', class {
    constructor(readonly data: Uint8ClampedArray) {}
  });
  vi.stubGlobal('document', {
    createElement: () => {
      let first = -1;
      return {
        getContext: () => ({ putImageData: (image: { data: Uint8ClampedArray }) => (first = image.data[0]) }),
        toDataURL: () => {
          drawn.push(first);
          return `data:drawn-${drawn.length}-${first}`;
        },
      };
    },
  });
  return drawn;
}

// Base64 of a 16 x 8 picture (or 8 x 16) whose every byte is `value`.
const picture = (value: number, width = 16) => ({ width, height: 128 / width, rgba: Buffer.alloc(512, value).toString('base64') });

afterEach(() => vi.unstubAllGlobals());

describe('picture addresses', () => {
  it('draws each picture once and tells pictures and shapes apart', () => {
    const drawn = countingCanvas();
    const first = pictureUrl(picture(1));
    expect(pictureUrl(picture(1))).toBe(first);
    const second = pictureUrl(picture(2));
    expect(second).not.toBe(first);
    // The same bytes in another shape are another picture.
    expect(pictureUrl(picture(2, 8))).not.toBe(second);
    // Back to the first: the held address, not a new drawing.
    expect(pictureUrl(picture(1))).toBe(first);
    expect(drawn).toEqual([1, 2, 2]);
  });
});
