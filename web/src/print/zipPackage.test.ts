// The ZIP packer: what the web view's native deflater packs reads back
// member for member (names in UTF-8, sizes, CRCs), as does the script
// deflater's package where the web view has none.
import { strFromU8, strToU8, unzipSync } from 'fflate';
import { crc32 as zlibCrc32 } from 'node:zlib';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { crc32, zipPackage } from './zipPackage';

const files = () => ({
  '3D/3dmodel.model': strToU8('<model>' + '<vertex x="1.25" y="2" z="0"/>'.repeat(20_000) + '</model>'),
  'Metadata/Bàn in.json': strToU8('{"bed":256}'),
  'empty.txt': new Uint8Array(),
});

afterEach(() => vi.unstubAllGlobals());

describe('packing a package', () => {
  test.each([
    ['with the native deflater', false],
    ['without it', true],
  ])('%s every member reads back', async (_, withoutNative) => {
    if (withoutNative) vi.stubGlobal('CompressionStream', undefined);
    const bytes = await zipPackage(files());
    const back = unzipSync(bytes);
    expect(Object.keys(back)).toEqual(Object.keys(files()));
    for (const [name, data] of Object.entries(files())) expect(strFromU8(back[name])).toBe(strFromU8(data));
    expect(bytes.length).toBeLessThan(files()['3D/3dmodel.model'].length / 20);
  });

  test('the CRC is the ZIP one', () => {
    expect(crc32(strToU8('123456789'))).toBe(0xcbf43926);
    // Every length around the eight-byte steps, and a long text, as zlib
    // computes them.
    const bytes = Uint8Array.from({ length: 70_001 }, (_, i) => (i * 2654435761) >>> 24);
    for (const length of [0, 1, 7, 8, 9, 15, 16, 17, 70_001]) expect(crc32(bytes.subarray(0, length))).toBe(zlibCrc32(bytes.subarray(0, length)));
  });
});
