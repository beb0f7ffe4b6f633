// Maker documents refused at the door, with the message the
// user sees, instead of failing later in the page (a picture that is not
// standard Base64 used to reach the browser's decoder and its English text).
import { describe, expect, test } from 'vitest';
import { newDocument, validateDocument } from './makerDocument';

const ID = '6f1c2a9e-8a1b-4c3d-9e2f-0a1b2c3d4e5f';
// The bytes of an 8 x 8 picture, and the same length of text in other alphabets.
const RGBA = btoa('\0'.repeat(256));
const design = (source: unknown) => ({ ...newDocument(ID), source });

describe('the source picture of a maker document', () => {
  test.each([
    ['standard Base64', RGBA, null],
    ['URL-safe Base64', RGBA.slice(0, -4) + '-_==', 'Dữ liệu ảnh không hợp lệ'],
    ['text with a space', RGBA.slice(0, -4) + ' A==', 'Dữ liệu ảnh không hợp lệ'],
    ['padding inside', 'AA==' + RGBA.slice(4), 'Dữ liệu ảnh không hợp lệ'],
  ])('%s', (_, rgba, message) => {
    const check = () => validateDocument(design({ width: 8, height: 8, rgba }));
    if (message) expect(check).toThrow(message);
    else expect(check().source?.rgba).toBe(rgba);
  });
});
