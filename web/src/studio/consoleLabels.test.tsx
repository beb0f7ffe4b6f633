// @vitest-environment happy-dom
// Every studio's console names its parameters by one table for the process
// (fixed labels, the text catalogue's fields, the maker table's), and names
// a catalogue field's value by its option, whichever studio shows it.
import { act, createElement } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { BuildConsole } from './BuildConsole';
import { advance, closeTestPage, openTestPage } from './testPage';

let host: HTMLElement;
let root: Root;
beforeEach(() => ({ host, root } = openTestPage()));
afterEach(() => closeTestPage({ host, root }));

test.each([
  ['a catalogue field and its option', { huongChu: 'ngang' }, { huongChu: 'doc' }, 'Cập nhật Hướng chữ: Xếp dọc thành cột'],
  ['a maker field, named by the maker table', { values: { size: 45 } }, { values: { size: 50 } }, 'Cập nhật Kích thước cạnh dài: 50'],
  ['a fixed label', { fileName: 'a.png' }, { fileName: 'b.png' }, 'Cập nhật Ảnh nguồn: b.png'],
])('%s, in a console given no catalogue of its own', async (_, before, after, row) => {
  act(() => root.render(createElement(BuildConsole, { configuration: before })));
  act(() => root.render(createElement(BuildConsole, { configuration: after })));
  await advance(450);
  expect([...host.querySelectorAll('.build-console-message')].map((node) => node.textContent)).toContain(row);
});
