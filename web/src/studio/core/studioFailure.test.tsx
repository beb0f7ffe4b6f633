// @vitest-environment happy-dom
// The failure shown: a failure that names no character is looked up in the
// design's text with the page's default font, and shows "…" when the page
// cannot tell (another font, or a lookup that finds nothing); characters
// the default font lacks too are named with the action that removes them.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { mountCore, settle, type CoreHarness } from './coreHarness';
import { advance } from './coreHarness';
import { glyphMessage, unprintableMessage, withoutCharacters } from './studioFailure';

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
  const emoji = { text: unprintableMessage(['😀', '🐱']), glyph: null, unprintable: ['😀', '🐱'] };
  // Switching to Be Vietnam Pro would fail again on an emoji: the page
  // names every character of the text that no offered font prints and
  // offers to remove them instead, whichever font the build failed in.
  test.each([
    ['the default font lacks an unnamed character', 'BeVietnamProBold', 'Bé Na 🦄', 'UNSUPPORTED_MAKER_GLYPH', { text: unprintableMessage(['🦄']), glyph: null, unprintable: ['🦄'] }],
    ['another font: the page cannot tell which', 'Lobster', 'Bé Na ệ', 'UNSUPPORTED_MAKER_GLYPH', { text: glyphMessage('…'), glyph: '…' }],
    ['a named letter the default font has', 'Lobster', 'Hằng', 'UNSUPPORTED_GLYPH: ằ', { text: glyphMessage('ằ'), glyph: 'ằ' }],
    ['emoji built in another font', 'Lobster', 'Hằng 😀🐱', 'UNSUPPORTED_GLYPH: 😀', emoji],
    ['emoji built in the default font', 'BeVietnamProBold', 'Hằng 😀🐱', 'UNSUPPORTED_GLYPH: 😀', emoji],
  ])('%s', async (_, fontName, text, code, shown) => {
    page = mountCore({ desktop: true, options: { glyphText: (d) => ({ text: d.text, font: fontName }) } });
    act(() => page.core().change((d) => ({ ...d, text })));
    act(() => void page.core().build());
    await page.calls[0].fail(code);
    await settle(() => JSON.stringify(page.core().failure) === JSON.stringify(shown));
    await advance(0);
    expect(page.core().failure).toEqual(shown);
  });

  test('the message and the removal of what cannot print', () => {
    expect(unprintableMessage(['😀', '🐱'])).toBe(
      'Không font nào có sẵn in được “😀”, “🐱” (Be Vietnam Pro cũng không có). Bấm “Bỏ ký tự không in được” để xóa khỏi nội dung, hoặc tải font riêng có các ký tự này.',
    );
    expect(withoutCharacters('Hằng 😀🐱 😀', ['😀', '🐱'])).toBe('Hằng  ');
  });
});
