// @vitest-environment happy-dom
// A template's fields sort into the settings column's sections by default
// as the maker form sorts its own: a maker value by its group (the working
// resolution with the picture), texts with the text, colours with the colours.
import { act, createElement } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { StudioSectionPanel } from './StudioSectionPanel';
import { closeTestPage, openTestPage } from './testPage';

let host: HTMLElement;
let root: Root;
beforeEach(() => ({ host, root } = openTestPage()));
afterEach(() => closeTestPage({ host, root }));

test.each([
  ['values.res', 'text', 'Ảnh nguồn'],
  ['values.baseH', 'number', 'Sản phẩm'],
  ['text.s', 'text', 'Chữ'],
  ['layers.colors.0', 'color', 'Màu & vật liệu'],
])('%s (%s) sits in "%s"', (path, type, section) => {
  const schema = { version: 1, groups: [{ label: 'Thông số mẫu', fields: [{ path, label: 'Trường mẫu', type, min: 0, max: 10 }] }] };
  const configuration = { schema, document: { values: {}, text: {}, layers: {} }, onChange: () => {} } as never;
  act(() => root.render(createElement(StudioSectionPanel, { model: 'maker:keychain', configuration })));
  const group = [...host.querySelectorAll('summary')].find((summary) => summary.textContent?.trim() === 'Thông số mẫu')!;
  const panel = group.closest('[role="tabpanel"]')!;
  expect(host.querySelector(`#${panel.getAttribute('aria-labelledby')}`)?.textContent?.trim()).toBe(section);
});
