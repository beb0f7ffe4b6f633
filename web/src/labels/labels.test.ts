import { describe, expect, test } from 'vitest';
import { DEFAULT_LABEL_OPTIONS, findLabels, labelFileName, labelPrefix, type LabelOptions } from './findLabels';

// A transparent sheet with opaque rectangles [x, y, w, h].
function sheet(width: number, height: number, rects: number[][], background = [0, 0, 0, 0]) {
  const data = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i++) data.set(background, i * 4);
  for (const [x0, y0, w, h] of rects) {
    for (let y = y0; y < y0 + h; y++) for (let x = x0; x < x0 + w; x++) data.set([200, 30, 30, 255], (y * width + x) * 4);
  }
  return { width, height, data };
}

const options = (change: Partial<LabelOptions> = {}) => ({ ...DEFAULT_LABEL_OPTIONS, ...change });
const boxes = (found: { x: number; y: number; width: number; height: number }[]) => found.map(({ x, y, width, height }) => [x, y, width, height]);

describe('findLabels', () => {
  test('four corner pixels come in reading order', () => {
    const picture = sheet(10, 8, [[0, 0, 1, 1], [9, 0, 1, 1], [0, 7, 1, 1], [9, 7, 1, 1]]);
    expect(boxes(findLabels(picture, options({ minPixels: 1, padding: 0 })))).toEqual([
      [0, 0, 1, 1],
      [9, 0, 1, 1],
      [0, 7, 1, 1],
      [9, 7, 1, 1],
    ]);
  });

  test('parts all below the anchor size stay apart', () => {
    const picture = sheet(40, 10, [[0, 0, 5, 5], [10, 0, 5, 5], [20, 0, 5, 5]]);
    expect(findLabels(picture, options({ padding: 0, minPixels: 1, join: 500 }))).toHaveLength(3);
  });

  test.each([
    [60, 1],
    [59, 2],
  ])('a part 60 columns away joins with join %i: %i boxes', (join, count) => {
    // Label 20×20 at x 0..19, speck 3×3 from x 80 (columns 20..79 empty).
    const picture = sheet(100, 30, [[0, 0, 20, 20], [80, 0, 3, 3]]);
    const found = findLabels(picture, options({ padding: 0, minPixels: 1, join }));
    expect(found).toHaveLength(count);
    if (count === 1) expect(found[0]).toEqual({ x: 0, y: 0, width: 83, height: 20, pixels: 409 });
  });

  test('padding is clipped to the picture', () => {
    const picture = sheet(30, 30, [[0, 0, 12, 12]]);
    expect(boxes(findLabels(picture, options({ padding: 12 })))).toEqual([[0, 0, 24, 24]]);
  });

  test('specks are dropped and touching specks join the diagonal part', () => {
    const picture = sheet(30, 30, [[0, 0, 10, 10], [10, 10, 2, 2], [25, 25, 2, 2]]);
    const found = findLabels(picture, options({ padding: 0, minPixels: 5 }));
    expect(found).toEqual([{ x: 0, y: 0, width: 12, height: 12, pixels: 104 }]);
  });

  test('a plain opaque background is one box unless the corner colour is removed', () => {
    const picture = sheet(50, 50, [[10, 10, 12, 12], [30, 30, 12, 12]], [255, 255, 255, 255]);
    expect(boxes(findLabels(picture, options({ padding: 0 })))).toEqual([[0, 0, 50, 50]]);
    expect(boxes(findLabels(picture, options({ padding: 0, backgroundTolerance: 30 })))).toEqual([
      [10, 10, 12, 12],
      [30, 30, 12, 12],
    ]);
  });

  test.each([
    [{ width: 0, height: 1, data: new Uint8Array(0) }, options(), 'Ảnh không hợp lệ hoặc vượt quá 16 triệu pixel'],
    [{ width: 2, height: 2, data: new Uint8Array(15) }, options(), 'Ảnh không hợp lệ hoặc vượt quá 16 triệu pixel'],
    [{ width: 4001, height: 4000, data: new Uint8Array(4) }, options(), 'Ảnh không hợp lệ hoặc vượt quá 16 triệu pixel'],
    [sheet(2, 2, []), options({ join: -1 }), 'Thông số không hợp lệ: join'],
    [sheet(2, 2, []), options({ minPixels: Number.NaN }), 'Thông số không hợp lệ: minPixels'],
    [sheet(2, 2, []), options({ alpha: 0 }), 'Thông số ảnh ngoài giới hạn'],
    [sheet(2, 2, []), options({ padding: 501 }), 'Thông số ảnh ngoài giới hạn'],
  ])('refuses input %#', (picture, opts, message) => {
    expect(() => findLabels(picture, opts)).toThrow(message);
  });

  test('too many parts are refused', () => {
    const rects: number[][] = [];
    for (let i = 0; i < 5001; i++) rects.push([(i % 100) * 2, Math.floor(i / 100) * 2, 1, 1]);
    expect(() => findLabels(sheet(200, 102, rects), options({ minPixels: 1 }))).toThrow('Ảnh quá nhiều mảnh. Hãy tăng bộ lọc mảnh vụn.');
  });
});

describe('label file names', () => {
  test.each([
    ['tấm nhãn (1).png', 'tấm-nhãn--1-'],
    ['sheet.v2.webp', 'sheet-v2'],
    ['nhan', 'nhan'],
  ])('%j gives the prefix %j', (file, prefix) => {
    expect(labelPrefix(file)).toBe(prefix);
  });

  test('positions count from 1 with three digits', () => {
    expect([1, 2, 120].map((n) => labelFileName('nhan', n))).toEqual(['nhan-001.png', 'nhan-002.png', 'nhan-120.png']);
  });
});
