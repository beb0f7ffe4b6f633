// The texts over the 3-D view before any model is shown: an empty view says
// how to get a model, a view waiting for its first build says only that it
// is building (the two used to be drawn over each other).
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, test } from 'vitest';
import { EMPTY_HINT, EMPTY_TITLE, LOADING_TEXT, ModelViewer } from './ModelViewer';
import type { ViewerPart } from './viewerTypes';

const part: ViewerPart = { name: 'Thân', color: '#70a2db', triangles: new Float32Array(9) };

function shownTexts(parts: ViewerPart[], loading: boolean): string[] {
  const html = renderToStaticMarkup(createElement(ModelViewer, { parts, loading }));
  return [EMPTY_TITLE, EMPTY_HINT, LOADING_TEXT].filter((text) => html.includes(text));
}

describe('texts over the 3-D view', () => {
  test.each<[string, ViewerPart[], boolean, string[]]>([
    ['empty, nothing building', [], false, [EMPTY_TITLE, EMPTY_HINT]],
    ['empty, first build running', [], true, [LOADING_TEXT]],
    ['a model shown, rebuilding', [part], true, [LOADING_TEXT]],
    ['a model shown', [part], false, []],
  ])('%s', (_case, parts, loading, texts) => {
    expect(shownTexts(parts, loading)).toEqual(texts);
  });
});
