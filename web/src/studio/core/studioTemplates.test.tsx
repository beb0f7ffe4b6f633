// @vitest-environment happy-dom
// Templates: a chosen template goes out as the page's open event and stays
// the baseline while its design is open; its fields write into the design
// by path with a change key of their kind, and the console gets their
// labels.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { OPEN_DESIGN_EVENT } from '../../designs/useDesignCheckpoint';
import { mountCore, newDesign, type CoreHarness } from './coreHarness';
import { templateChangeKey } from './studioTemplates';

let page: CoreHarness;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  page.unmount();
  vi.useRealTimers();
});

const TEMPLATE = '00000000-0000-4000-8000-000000000007';
const templateConfig = { version: 1, groups: [{ label: 'Chữ', fields: [{ path: 'values.chu', label: 'Tên bé', type: 'text' }, { path: 'values.size', label: 'Cỡ', type: 'number' }] }] };

describe('templates', () => {
  test('a template opens through the event and is the baseline only while its design is open', () => {
    page = mountCore({ desktop: true });
    const sent: unknown[] = [];
    const listen = (event: Event) => sent.push((event as CustomEvent).detail);
    window.addEventListener(OPEN_DESIGN_EVENT, listen);
    const copy = { ...newDesign(TEMPLATE), text: 'Mẫu' };
    try {
      act(() => page.core().applyTemplate(copy));
    } finally {
      window.removeEventListener(OPEN_DESIGN_EVENT, listen);
    }
    expect(sent).toEqual([{ kind: 'text', document: copy }]);
    expect(page.core().templateBaseline()).toBeNull();
    act(() => page.core().loadDocument(copy));
    act(() => page.core().change((d) => ({ ...d, text: 'Sửa' })));
    expect(page.core().templateBaseline()).toEqual(copy);
    act(() => page.core().loadDocument(newDesign()));
    expect(page.core().templateBaseline()).toBeNull();
  });

  test("a template's fields write by path with their change key, and name the console's settings", () => {
    page = mountCore({ desktop: true });
    act(() => page.core().loadDocument({ ...newDesign(), templateConfig, values: { chu: 'Na', size: 3 } } as never));
    const configuration = page.core().configuration!;
    expect(configuration.schema).toBe(templateConfig);
    act(() => configuration.onChange('values.size', 5));
    expect(page.core().changeKey).toBe('value:values.size');
    act(() => page.core().configuration!.onChange('values.chu', 'Mai'));
    expect(page.core().changeKey).toBe('text:values.chu');
    expect((page.core().doc as unknown as { values: unknown }).values).toEqual({ chu: 'Mai', size: 5 });
    expect(page.core().doc.revision).toBe(2);
    expect(page.core().templateLabels).toEqual({ chu: 'Tên bé', size: 'Cỡ' });
    expect(templateChangeKey('a.b', true)).toBe('value:a.b');
  });

  test('a design without a template has no fields', () => {
    page = mountCore({ desktop: true });
    expect(page.core().configuration).toBeUndefined();
    expect(page.core().templateLabels).toBeUndefined();
  });
});
