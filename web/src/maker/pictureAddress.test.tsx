// @vitest-environment happy-dom
// A view holds the address it shows: pushed out of the recent pictures,
// it is revoked only once the view shows another picture or goes.
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { until } from '../testing/until';
import { pictureUrl } from './picture';
import { usePictureAddress } from './pictureAddress';
import type { Picture } from './makerDocument';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;
const picture = (value: number): Picture => ({ width: 8, height: 8, rgba: btoa(String.fromCharCode(value).repeat(256)) });

function View({ shown }: { shown: Picture }) {
  const url = usePictureAddress(shown);
  return url ? createElement('img', { src: url }) : null;
}

afterEach(() => vi.restoreAllMocks());

describe('a view of a picture address', () => {
  it('keeps its address until it shows another or goes', async () => {
    const revoked: string[] = [];
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
    const host = document.createElement('div');
    const root = createRoot(host);
    const src = () => host.querySelector('img')?.getAttribute('src') ?? '';
    act(() => root.render(createElement(View, { shown: picture(1) })));
    await until(() => src() !== '');
    const first = src();
    // Newer pictures push the shown one out of the recent ones.
    for (let value = 10; value < 20; value++) await pictureUrl(picture(value));
    expect(revoked).not.toContain(first);
    act(() => root.render(createElement(View, { shown: picture(2) })));
    await until(() => src() !== first);
    const second = src();
    expect(revoked).toContain(first);
    for (let value = 20; value < 30; value++) await pictureUrl(picture(value));
    expect(revoked).not.toContain(second);
    act(() => root.unmount());
    expect(revoked).toContain(second);
  });
});
