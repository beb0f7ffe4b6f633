// @vitest-environment happy-dom
// The failure shown: a failure that names no character is looked up in the
// design's text with the page's default font, and shows "…" when the page
// cannot tell (another font, or a lookup that finds nothing).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { mountCore, settle, type CoreHarness } from './coreHarness';
import { glyphMessage } from './studioFailure';

let page: CoreHarness;
// The page's default font, from the test's working folder web/.
const font = readFileSync(join(process.cwd(), '../deps/fonts/BeVietnamProBold.ttf'));
beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('fetch', vi.fn(async () => new Response(font)));
});
afterEach(() => {
  page.unmount();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('the failure shown', () => {
  test.each([
    ['the default font: the character is found', 'BeVietnamProBold', '🦄'],
    ['another font: the page cannot tell', 'Lobster', '…'],
  ])('%s', async (_, fontName, glyph) => {
    page = mountCore({ desktop: true, options: { glyphText: (d) => ({ text: d.text, font: fontName }) } });
    act(() => page.core().change((d) => ({ ...d, text: 'Bé Na 🦄' })));
    act(() => void page.core().build());
    await page.calls[0].fail('UNSUPPORTED_MAKER_GLYPH');
    await settle(() => page.core().failure.glyph === glyph);
    expect(page.core().failure).toEqual({ text: glyphMessage(glyph), glyph });
  });

  test('a failure that names the character needs no lookup', async () => {
    page = mountCore({ desktop: true, options: { glyphText: (d) => ({ text: d.text, font: 'BeVietnamProBold' }) } });
    act(() => void page.core().build());
    await page.calls[0].fail('UNSUPPORTED_GLYPH: ệ');
    expect(page.core().failure).toEqual({ text: glyphMessage('ệ'), glyph: 'ệ' });
    const asked = vi.mocked(fetch).mock.calls.map(([address]) => String(address));
    expect(asked.filter((address) => address.endsWith('.ttf'))).toEqual([]);
  });
});
