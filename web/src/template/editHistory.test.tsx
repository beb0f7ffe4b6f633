// @vitest-environment happy-dom
// The edit history hook on a page: the flags it hands back follow every
// edit, undo and redo, and an edit that leaves both flags as they were
// costs the page no second render.
import { act, createElement } from 'react';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { closeTestPage, openTestPage, type TestPage } from '../studio/testPage';
import { useEditHistory, type EditHistory } from './editHistory';

let page: TestPage;
let renders = 0;
let shown: EditHistory;
const restored: number[] = [];

function Page({ revision, value }: { revision: number; value: number }) {
  renders += 1;
  shown = useEditHistory('d', revision, value, (v: number) => restored.push(v));
  return null;
}

const draw = (revision: number, value: number) => act(() => page.root.render(createElement(Page, { revision, value })));
const flags = () => [shown.canUndo, shown.canRedo];

beforeEach(() => {
  page = openTestPage();
  renders = 0;
  restored.length = 0;
});
afterEach(() => closeTestPage(page));

describe('edit history on a page', () => {
  test('flags follow edits, undo and redo; a render more only when a flag changes', () => {
    // [step, flags after it, renders it costs]
    const steps: [string, () => void, boolean[], number][] = [
      ['first value', () => draw(0, 10), [false, false], 1],
      ['first edit: undo turns on', () => draw(1, 11), [true, false], 2],
      ['second edit', () => draw(2, 12), [true, false], 1],
      ['third edit', () => draw(3, 13), [true, false], 1],
      ['undo: redo turns on', () => act(() => shown.undo()), [true, true], 1],
      ['the page shows the restored value', () => draw(4, 12), [true, true], 1],
      ['redo back to the last step', () => act(() => shown.redo()), [true, false], 1],
      ['the page shows it', () => draw(5, 13), [true, false], 1],
    ];
    for (const [name, run, expected, cost] of steps) {
      const before = renders;
      run();
      expect(flags(), name).toEqual(expected);
      expect(renders - before, name).toBe(cost);
    }
    expect(restored).toEqual([12, 13]);
  });

  test('undo back to the first step turns undo off', () => {
    draw(0, 1);
    draw(1, 2);
    act(() => shown.undo());
    expect(flags()).toEqual([false, true]);
    draw(2, 1);
    expect(flags()).toEqual([false, true]);
    draw(3, 5);
    // A new edit after an undo drops the redo step.
    expect(flags()).toEqual([true, false]);
  });
});
