// @vitest-environment happy-dom
// The bed arrangement chosen in "Chuẩn bị bàn in" belongs to the parts it
// was made for: new parts or new reference parts beside them drop it.
import { act, createElement } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { closeTestPage, openTestPage } from '../studio/testPage';

// The dialog answers at once with an arrangement on a 300 mm bed.
vi.mock('../print/PrintPreparationDialog', () => ({
  PrintPreparationDialog: ({ onLayout, onClose }: { onLayout: (layout: unknown) => void; onClose: () => void }) => {
    queueMicrotask(() => {
      onLayout({ objects: [], placements: [], plates: 1, bed: 300, bedDepth: 300, margin: 5, gap: 5 });
      onClose();
    });
    return null;
  },
}));
// A scene that takes every call and draws nothing.
vi.mock('./previewScene', () => ({
  PreviewScene: class {
    constructor() {
      return new Proxy(this, { get: (_, name) => (name === 'setActive' ? () => true : () => undefined) });
    }
  },
}));

import { ModelViewer } from './ModelViewer';
import type { ViewerPart } from './viewerTypes';

let host: HTMLElement;
let root: Root;
beforeEach(() => ({ host, root } = openTestPage()));
afterEach(() => closeTestPage({ host, root }));

const cap: ViewerPart[] = [{ name: 'Cap', color: '#70a2db', triangles: new Float32Array([0, 0, 0, 10, 0, 0, 0, 10, 2]) }];
const switchA: ViewerPart[] = [{ name: 'Switch', color: '#333333', role: 'truc', triangles: new Float32Array(9) }];
const bedSize = () => host.querySelector('[data-testid="model-viewer-bed-size"]')?.textContent;

test.each([
  ['the same parts keep it', cap, switchA, '300 × 300 mm'],
  ['a new switch reference drops it', cap, [...switchA], '256 × 256 mm'],
  ['new parts drop it', [...cap], switchA, '256 × 256 mm'],
])('%s', async (_, parts, auxiliaryParts, shown) => {
  const draw = (p: ViewerPart[], a: ViewerPart[]) => act(() => root.render(createElement(ModelViewer, { parts: p, auxiliaryParts: a, bedSize: 256 })));
  draw(cap, switchA);
  await act(async () => ([...host.querySelectorAll('button')].find((b) => b.textContent?.includes('Chuẩn bị bàn in')) as HTMLButtonElement).click());
  expect(bedSize()).toBe('300 × 300 mm');
  draw(parts, auxiliaryParts);
  expect(bedSize()).toBe(shown);
});
