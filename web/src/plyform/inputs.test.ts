// @vitest-environment happy-dom
// The photo and SVG conversions of the template editor, and a template
// design in the template library.
import { describe, expect, test } from 'vitest';
import { checkTemplateDocument, openTemplateCopy } from '../gallery/templateDocument';
import { checkFileSizes, FILE_TOO_LARGE, greyPhotoText, pathContours, photoSize, photosValue, PHOTO_COUNT, SVG_NO_SHAPE, SVG_REFUSED, SVG_TOO_DETAILED, svgShapes, svgValue } from './plyformInputs';
import { fixtureTemplate } from './runtimeFixture.test-util';

describe('photos', () => {
  test('sizes fit 320 px and keep at least 10 px a side', () => {
    expect(photoSize(640, 480)).toEqual({ width: 320, height: 240 });
    expect(photoSize(100, 50)).toEqual({ width: 100, height: 50 });
    expect(photoSize(10_000, 100)).toEqual({ width: 320, height: 10 });
  });

  test('grey bytes are the rounded luminance, written after the size', () => {
    const rgba = [255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255];
    const text = greyPhotoText(3, 1, rgba);
    expect(text.startsWith('3,1,')).toBe(true);
    expect([...atob(text.slice(4))].map((c) => c.charCodeAt(0))).toEqual([255, 54, 18]);
  });

  test('file count and size are checked first', async () => {
    await expect(photosValue([])).rejects.toThrow(PHOTO_COUNT);
    const files = Array.from({ length: 5 }, () => new File(['x'], 'a.png'));
    await expect(photosValue(files)).rejects.toThrow(PHOTO_COUNT);
    const big = { size: 10_485_761 } as File;
    expect(() => checkFileSizes([big])).toThrow(FILE_TOO_LARGE);
  });
});

describe('SVG shapes', () => {
  const svg = (body: string) => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">${body}</svg>`;

  test('filled shapes become contours, outer first, with colour and white flag', () => {
    const shapes = svgShapes(
      svg(
        '<path fill="#ff0000" d="M10 10 H 90 V 90 H 10 Z M 30 30 L 30 70 L 70 70 L 70 30 Z"/>' +
          '<rect x="0" y="0" width="5" height="5" style="fill: #fefefe"/><circle cx="50" cy="50" r="10" fill="none"/>' +
          '<g transform="translate(100 0) scale(2)"><polygon points="0,0 1,0 1,1"/></g>',
      ),
    );
    expect(shapes.map((s) => [s.color, s.white, s.contours.length])).toEqual([
      ['#ff0000', false, 2],
      ['#fefefe', true, 1],
      ['#000000', false, 1],
    ]);
    expect(shapes[0].contours[0]).toEqual([[10, 10], [90, 10], [90, 90], [10, 90]]);
    expect(shapes[2].contours[0]).toEqual([[100, 0], [102, 0], [102, 2]]);
  });

  test('curves become 16 points and coordinates are rounded to 0.001', () => {
    const [contour] = pathContours('M0 0 C 0 1 1 1 1 0 Q 0.5 -1 0.3333333 0 Z');
    expect(contour).toHaveLength(1 + 16 + 16);
    const [shape] = svgShapes(svg('<path d="M0 0 L 1.23456 0 L 1 1 Z"/>'));
    expect(shape.contours[0][1]).toEqual([1.235, 0]);
  });

  test.each<[string, string, string]>([
    ['a DOCTYPE', `<!DOCTYPE svg [<!ENTITY x "y">]>${svg('<rect width="1" height="1"/>')}`, SVG_REFUSED],
    ['no shape', svg('<text>A</text>'), SVG_NO_SHAPE],
    ['more than 1000 shapes', svg('<rect width="1" height="1"/>'.repeat(1001)), SVG_NO_SHAPE],
    ['more than 40000 points', svg('<circle cx="5" cy="5" r="2"/>'.repeat(700)), SVG_TOO_DETAILED],
    ['a coordinate beyond 1000000', svg('<rect x="2000000" width="1" height="1"/>'), SVG_TOO_DETAILED],
  ])('%s is refused', (_, text, message) => {
    expect(() => svgValue(text)).toThrow(message);
  });
});

describe('template designs in the library', () => {
  test('a plyform template is checked by its own rules and opens as a new design', () => {
    const document = fixtureTemplate();
    expect(checkTemplateDocument('maker', document).renderer).toBe('plyform');
    const copy = openTemplateCopy({ app: 'maker', document: { ...document, revision: 7 } });
    expect(copy.id).not.toBe(document.id);
    expect(copy.revision).toBe(0);
    expect(() => checkTemplateDocument('text', document)).toThrow('Mẫu tham số không hợp lệ.');
  });
});
