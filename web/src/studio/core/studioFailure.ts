// The failure a studio shows: one text per failure, and a character the font
// lacks turned into the font message with its "Dùng Be Vietnam Pro" action.
// When the failure names no character, the page looks it up in the design's
// text itself and says "…" when it cannot tell.
import { useEffect, useState } from 'react';
import { missingGlyphsInPage } from '../../fonts/pageGlyphs';
import failureTexts from '../../native/failureTexts.json';
import type { StudioJob } from '../../native/builders';

export const GLYPH_FIX_TEXT = 'Dùng Be Vietnam Pro';
// Shown when not even the page can tell which character the font lacks.
export const UNKNOWN_GLYPH = '…';

// A builder names the character ("UNSUPPORTED_GLYPH: ệ", also inside a
// longer failure), or names none (the native maker builder's
// "UNSUPPORTED_MAKER_GLYPH", a bare "UNSUPPORTED_GLYPH"); the page may
// have turned either code into its sentence (failureTexts.json) already.
const NAMED_GLYPH = /UNSUPPORTED_GLYPH:\s*(.+?)\s*$/u;
const UNNAMED_GLYPH = /UNSUPPORTED_(?:MAKER_)?GLYPH\b/u;
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const NAMED_SENTENCE = new RegExp(`^${escapeRegExp(failureTexts.details.UNSUPPORTED_GLYPH).replace(escapeRegExp('{}'), '(.+)')}$`, 'u');
const UNNAMED_SENTENCES = new Set([failureTexts.codes.UNSUPPORTED_GLYPH, failureTexts.codes.UNSUPPORTED_MAKER_GLYPH]);

export type GlyphFailure = { glyph: string } | { glyph: null };

// Whether a failure is a character the font lacks, and which one if it says.
export function glyphFailure(message: string | undefined): GlyphFailure | null {
  const text = message?.trim() ?? '';
  if (text === '') return null;
  const named = NAMED_GLYPH.exec(text) ?? NAMED_SENTENCE.exec(text);
  if (named) return { glyph: named[1] };
  return UNNAMED_GLYPH.test(text) || UNNAMED_SENTENCES.has(text) ? { glyph: null } : null;
}

// The character a failure names, or null.
export function unsupportedGlyph(message: string | undefined): string | null {
  return glyphFailure(message)?.glyph ?? null;
}

export function glyphMessage(glyph: string): string {
  return `Font đang chọn không có ký tự “${glyph}”. Chọn font hỗ trợ tiếng Việt hoặc bấm “${GLYPH_FIX_TEXT}”.`;
}

// The failure text a studio shows: the font message for a missing glyph
// (with the characters the page found when the failure names none), else
// the failure itself; `glyph` is set whenever the font message shows.
export function shownFailure(error: string, job: StudioJob | null, found: string | null = null): { text: string; glyph: string | null } {
  const failure = glyphFailure(error) ?? glyphFailure(job?.error);
  if (!failure) return { text: error, glyph: null };
  const glyph = failure.glyph ?? (found || UNKNOWN_GLYPH);
  return { text: glyphMessage(glyph), glyph };
}

// The failure shown for the page's error and job; `glyphSource` is the
// design's text and font, searched when a glyph failure names no character.
export function useShownFailure(error: string, job: StudioJob | null, glyphSource: { text: string; font: string } | undefined) {
  const failureNow = error || job?.error || '';
  const [found, setFound] = useState<{ failure: string; glyphs: string } | null>(null);
  useEffect(() => {
    if (!glyphSource || glyphFailure(failureNow)?.glyph !== null) return undefined;
    let live = true;
    void missingGlyphsInPage(glyphSource.text, glyphSource.font).then((glyphs) => {
      if (live && glyphs.length > 0) setFound({ failure: failureNow, glyphs: glyphs.join(' ') });
    });
    return () => {
      live = false;
    };
  }, [failureNow, glyphSource?.text, glyphSource?.font]);
  return shownFailure(error, job, found?.failure === failureNow ? found.glyphs : null);
}
