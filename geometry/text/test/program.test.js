// The program's entry in the real host: fonts by name from the request,
// the font cache, glyph checks, the last build and its key, exports.
import assert from 'node:assert/strict';
import test from 'node:test';
import { fontBytes, FONT_FILE } from './support.js';
import { hostFont, startedTextHost } from './host_support.js';

const PACK_FONT = 'BeVietnamProBold.ttf';
const packFont = () => hostFont(PACK_FONT, fontBytes());

test('fonts: by name from the request, kept once parsed; glyph checks', async () => {
  const host = await startedTextHost();
  try {
    const ask = (parameters, fonts = [], key = 'K') => host.request({ _cacheKey: key, parameters, revision: 1 }, fonts);
    assert.deepEqual(await ask({ chu: 'A' }), { error: 'NATIVE_FONT_UNAVAILABLE: ' + PACK_FONT });
    assert.deepEqual(await ask({ font: 'bevietnamprobold', chu: 'A' }), { error: 'NATIVE_FONT_UNAVAILABLE: ' + PACK_FONT });
    assert.deepEqual(await ask({ font: 'bevietnamprobold.ttf' }), { error: 'UNSUPPORTED_FONT' });
    assert.deepEqual(await ask({ font: '' }), { error: 'UNSUPPORTED_FONT' });
    assert.deepEqual(await ask({ font: 'system:' + 'A'.repeat(64) }), { error: 'UNSUPPORTED_FONT' });
    assert.deepEqual(await ask({ font: 'system:' + 'a'.repeat(64) }), { error: 'NATIVE_FONT_UNAVAILABLE: system:' + 'a'.repeat(64) });
    assert.deepEqual(await ask({ chu: 'Xin ☃ chào' }, [packFont()]), { error: 'UNSUPPORTED_GLYPH: ☃' });
    // Parsed once, the font serves later requests without its bytes.
    assert.deepEqual(await ask({ chu: 'A', chuPhu: '\u{1F600}' }), { error: 'UNSUPPORTED_GLYPH: \u{1F600}' });
    assert.deepEqual(await ask({ chu: 'ok', fontPhu: 'Inter' }), { error: 'NATIVE_FONT_UNAVAILABLE: Inter.ttf' });
    const custom = await ask({ chu: 'ok', fontData: 'AAEAAA==' });
    assert.ok(typeof custom.error === 'string' && custom.error !== '', JSON.stringify(custom));
    assert.deepEqual(await ask({ product: 'cup', chu: 1 }), { error: 'INVALID_PRODUCT' });
    assert.deepEqual(await ask([1]), { error: 'INVALID_INPUT' });
  } finally {
    await host.close();
  }
});

test('exports need the last build and its key', async () => {
  const host = await startedTextHost();
  try {
    const exportAs = (key, format) => host.request({ _cacheKey: key, format, operation: 'export' });
    assert.deepEqual(await exportAs('K1', 'stl'), { error: 'STALE_NATIVE_TEXT' });
    const built = await host.request({ _cacheKey: 'K1', parameters: { chu: 'Xin chào\nBạn' }, revision: 3 }, [packFont()]);
    assert.ok(built.result, JSON.stringify(built).slice(0, 300));
    const { parts, measurements, warnings, statistics } = built.result;
    assert.ok(Array.isArray(parts) && parts.length > 0);
    for (const part of parts) {
      assert.match(part.color, /^#[0-9a-fA-F]{6}$/);
      assert.equal(typeof part.name, 'string');
      assert.ok(part.triangles.length > 0 && part.triangles.length % 9 === 0);
    }
    assert.equal(typeof measurements, 'object');
    assert.ok(Array.isArray(warnings));
    assert.equal(typeof statistics, 'object');

    const stl = await exportAs('K1', 'stl');
    const triangles = parts.reduce((sum, part) => sum + part.triangles.length / 9, 0);
    assert.equal(stl.result.bytes.length, 84 + 50 * triangles);
    assert.equal(Buffer.from(stl.result.bytes.slice(0, 6)).toString(), 'brelvo');
    const svg = Buffer.from((await exportAs('K1', 'svg')).result.bytes).toString();
    assert.match(svg, /^<\?xml[^]*<svg [^]*<path fill="#[0-9a-f]{6}"[^]*<\/svg>\n$/);
    const threemf = (await exportAs('K1', '3mf')).result.bytes;
    assert.deepEqual(threemf.slice(0, 2), [0x50, 0x4b]);
    assert.deepEqual(await exportAs('K1', 'STL'), { error: 'INVALID_TEXT_FORMAT' });
    assert.deepEqual(await exportAs('K2', 'stl'), { error: 'STALE_NATIVE_TEXT' });

    // A failed build keeps the last build and its key.
    assert.deepEqual(await host.request({ _cacheKey: 'K2', parameters: { mauDe: '#abc' }, revision: 4 }), { error: 'INVALID_COLOR: mauDe' });
    assert.ok((await exportAs('K1', 'stl')).result);
    // A build without a key leaves none.
    assert.ok((await host.request({ chu: 'A' })).result);
    assert.deepEqual(await exportAs('K1', 'stl'), { error: 'STALE_NATIVE_TEXT' });
  } finally {
    await host.close();
  }
});

test('the test font is present', () => {
  assert.ok(FONT_FILE);
});
