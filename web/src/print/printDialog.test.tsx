// @vitest-environment happy-dom
// The print preparation dialog: arranging, reporting the layout, moving an
// object to another bed (refused where it would overlap) and closing.
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { PrintPreparationDialog } from './PrintPreparationDialog';
import type { PrintLayout, PrintPart } from './printLayout';
import { PRUSA_SLICER_NOTE } from './PrusaSlicerNote';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

function square(x: number, size: number, name: string): PrintPart {
  const t = [x, 0, 0, x + size, 0, 0, x + size, size, 0, x, 0, 0, x + size, size, 0, x, size, 0, x, 0, 1, x + size, size, 1, x + size, 0, 1];
  return { name, color: '#336699', triangles: Float32Array.from(t) };
}

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text) as HTMLButtonElement;

describe('print preparation dialog', () => {
  test('arranges objects per bed, reports the layout and refuses a move onto an occupied place', () => {
    const reported: (PrintLayout | null)[] = [];
    let closed = false;
    const objects = [
      { name: 'Cụm 1', plate: 0, parts: [square(0, 150, 'A')] },
      { name: 'Cụm 2', plate: 0, parts: [square(200, 150, 'B')] },
    ];
    act(() =>
      root.render(
        createElement(PrintPreparationDialog, {
          parts: objects.flatMap((o) => o.parts),
          objects,
          bed: 256,
          bedDepth: 256,
          onLayout: (layout) => reported.push(layout),
          onClose: () => (closed = true),
        }),
      ),
    );
    expect(host.textContent).toContain('Xếp từng cụm riêng sang nhiều bàn (2 cụm)');
    act(() => button('Xếp bàn').click());
    expect(host.querySelector('[data-testid="print-layout-summary"]')!.textContent).toBe('2 cụm · 2 bàn in');
    const last = reported[reported.length - 1]!;
    expect(last.objects.map((o) => o.plate)).toEqual([0, 1]);
    expect(host.querySelector('[data-testid="prusa-slicer-note"]')!.textContent).toBe(PRUSA_SLICER_NOTE);

    const select = [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Bàn của Cụm 2'))!.querySelector('select')!;
    act(() => {
      select.value = '0';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(host.querySelector('[role="alert"]')!.textContent).toBe('Vị trí này trùng cụm khác trên bàn đích. Chọn bàn trống hoặc xếp lại.');
    expect(reported[reported.length - 1]!.objects.map((o) => o.plate)).toEqual([0, 1]);

    act(() => button('Thêm bàn in').click());
    expect(host.querySelector('[data-testid="print-layout-summary"]')!.textContent).toBe('2 cụm · 3 bàn in');
    act(() => {
      select.value = '2';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(reported[reported.length - 1]!.objects.map((o) => o.plate)).toEqual([0, 2]);

    act(() => host.querySelector('[role="dialog"]')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(closed).toBe(true);
  });

  test('a change clears the arrangement and a bad count shows its message', () => {
    const reported: (PrintLayout | null)[] = [];
    const parts = [square(0, 20, 'A')];
    act(() => root.render(createElement(PrintPreparationDialog, { parts, objects: [], bed: 256, bedDepth: 256, onLayout: (l) => reported.push(l), onClose: () => {} })));
    act(() => button('Xếp bàn').click());
    expect(reported[reported.length - 1]).not.toBeNull();
    // Inside the box's limits, but not a whole count: the arrangement refuses it.
    const copies = host.querySelector('input[role="spinbutton"]') as HTMLInputElement;
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(copies, '2.5');
      copies.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(reported[reported.length - 1]).toBeNull();
    act(() => button('Xếp bàn').click());
    expect(host.querySelector('[role="alert"]')!.textContent).toBe('Thông số bàn in ngoài giới hạn.');
  });
});
