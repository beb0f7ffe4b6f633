import { describe, expect, it } from 'vitest';
import { base64Bytes, bytesBase64, isStandardBase64 } from './base64';

// Bytes whose every 3-byte group differs, so a table entry or a shift off
// by one shows.
const mixed = (length: number) => Uint8Array.from({ length }, (_, i) => (i * 151 + (i >> 8) * 7) & 255);

describe('Base64', () => {
  it.each([0, 1, 2, 3, 4, 5, 255, 256, 65_537])('writes %i bytes as the platform does and reads them back', (length) => {
    const bytes = mixed(length);
    const text = bytesBase64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString('base64'));
    expect([...base64Bytes(text)]).toEqual([...bytes]);
  });

  it('writes every byte value in every position of a group', () => {
    for (const offset of [0, 1, 2]) {
      const bytes = Uint8Array.from({ length: 256 * 3 }, (_, i) => (i % 3 === offset ? i / 3 : 0x5a));
      expect(bytesBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
    }
  });

  it('writes a view into a larger buffer from its own start', () => {
    const whole = mixed(64);
    expect(bytesBase64(whole.subarray(5, 30))).toBe(Buffer.from(whole.subarray(5, 30)).toString('base64'));
  });

  it.each([
    ['', true],
    ['QUJD', true],
    ['QUI=', true],
    ['QQ==', true],
    ['QQ=', false],
    ['Q===', false],
    ['====', false],
    ['QU=D', false],
    ['QUJD-_AA', false],
    ['QUJ\n', false],
  ])('tells standard Base64 %j: %s', (text, standard) => {
    expect(isStandardBase64(text)).toBe(standard);
  });

  it('tells the text of a 1280 x 1280 picture', () => {
    const text = bytesBase64(mixed(1280 * 1280 * 4));
    expect(isStandardBase64(text)).toBe(true);
    expect(isStandardBase64(`${text.slice(0, -1)}*`)).toBe(false);
  });
});
