// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { typeInTurn, typeInto } from '../testing/typing';
import { DEFAULT_LEGACY_INPUT } from './quoteLogic';
import { QuoteTool, STORAGE_KEYS } from './QuoteTool';
import { chooseTemplate, galleryAlert, installGalleryFixture, openGallery, saveAsTemplate, showOwnTemplates, systemTemplate } from '../gallery/galleryFixture';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  localStorage.clear();
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function field(panel: Element, label: string): HTMLInputElement {
  const found = [...panel.querySelectorAll('label.quote-field')].find((node) => node.querySelector('span')?.textContent === label);
  return found!.querySelector('input') as HTMLInputElement;
}

const total = (panel: Element) => panel.querySelector('.quote-total td')?.textContent?.replace(/\s/g, ' ');

describe('quote page', () => {
  test('stored input is read, an emptied field stops the figures and is not stored', () => {
    localStorage.setItem(STORAGE_KEYS.legacy, JSON.stringify({ ...DEFAULT_LEGACY_INPUT, extraFee: 0 }));
    act(() => root.render(createElement(QuoteTool, { active: true })));
    const legacy = host.querySelector('#quote-panel-0')!;
    expect(total(legacy)).toBe('381.000 ₫');
    typeInto(field(legacy, 'Phút in'), '');
    expect(legacy.textContent).toContain('Kiểm tra thông số; số phút từ 0 đến 59.');
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.legacy)!).minutes).toBe(14);
    typeInto(field(legacy, 'Phút in'), '59');
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.legacy)!).minutes).toBe(59);
  });

  // Typed one text after another: what the page stores after each, then
  // what the box shows and the page stores once it is left.
  const storedMinutes = () => JSON.parse(localStorage.getItem(STORAGE_KEYS.legacy)!).minutes;
  const storedPrice = () => JSON.parse(localStorage.getItem(STORAGE_KEYS.materials)!)[0].pricePerKg;
  test.each([
    ['minutes over 59 wait, then are clamped', 'Phút in', storedMinutes, ['6', '60'], [6, 6], '59', 59],
    ['a minus sign alone waits, then the minutes come back', 'Phút in', storedMinutes, ['-'], [14, 14], '14', 14],
    ['a stock price is never emptied', 'Giá / kg', storedPrice, [''], [300000], '300000', 300000],
    ['a stock price is kept to its limit', 'Giá / kg', storedPrice, ['2e10'], [300000], '10000000000', 10_000_000_000],
  ] as const)('%s', (_, label, stored, texts, heldAfter, shown, left) => {
    act(() => root.render(createElement(QuoteTool, { active: true })));
    const legacy = host.querySelector('#quote-panel-0')!;
    act(() => [...legacy.querySelectorAll('button')].find((b) => b.textContent === 'Thêm vật liệu')!.click());
    const box = field(legacy, label);
    typeInTurn(box, texts, (i) => expect(stored()).toBe(heldAfter[i]));
    expect(box.value).toBe(shown);
    expect(stored()).toBe(left);
    expect(legacy.querySelector('[role="alert"]')).toBeNull();
  });

  test('an unreadable stored input falls back to the defaults; undo restores an edit', () => {
    localStorage.setItem(STORAGE_KEYS.legacy, '{not json');
    localStorage.setItem(STORAGE_KEYS.custom, JSON.stringify({ quantity: 0 }));
    act(() => root.render(createElement(QuoteTool, { active: true })));
    const legacy = host.querySelector('#quote-panel-0')!;
    const custom = host.querySelector('#quote-panel-1')!;
    expect(total(legacy)).toBe('391.000 ₫');
    expect(total(custom)).toBe('55.380 ₫');
    typeInto(field(custom, 'Số sản phẩm trong mẻ'), '0');
    expect(custom.textContent).toContain('Hãy nhập số hợp lệ, số lượng tối thiểu 1.');
    // The same "Quay lại" / "Tiến tới" as every other screen, in their group.
    const history = custom.querySelector('[role="group"][aria-label="Lịch sử chỉnh sửa"]')!;
    expect([...history.querySelectorAll('button')].map((b) => b.textContent?.trim())).toEqual(['Quay lại', 'Tiến tới']);
    const undo = history.querySelector('button')!;
    act(() => undo.click());
    expect(total(custom)).toBe('55.380 ₫');
    expect(field(custom, 'Số sản phẩm trong mẻ').value).toBe('1');
  });

  test('each tab has its gallery; a saved quote comes back, missing texts take their defaults, a bad price is refused', async () => {
    const gallery = installGalleryFixture([
      systemTemplate('quote-legacy', 'Phút sai', { p: { ...DEFAULT_LEGACY_INPUT, minutes: 75 }, customer: 'Sai' }),
      systemTemplate('quote-custom', 'Mẻ nhỏ', { p: { grams: 50, materialPerKg: 200000, wastePercent: 0, hours: 1, watts: 100, electricityPerKwh: 3000, machinePerHour: 0, labor: 0, other: 0, quantity: 1, markupPercent: 0, discountPercent: 0 }, customer: 'Lan' }),
    ]);
    try {
      act(() => root.render(createElement(QuoteTool, { active: true })));
      const legacy = host.querySelector('#quote-panel-0')!;
      const custom = host.querySelector('#quote-panel-1')!;
      typeInto(field(legacy, 'Khách nhận báo giá'), 'Anh Minh');
      typeInto(field(legacy, 'Nội dung báo giá'), 'In móc khóa');
      await openGallery(legacy);
      await saveAsTemplate('Báo giá anh Minh');
      await act(async () => document.querySelector<HTMLButtonElement>('[aria-label="Đóng kho mẫu"]')!.click());
      typeInto(field(legacy, 'Khách nhận báo giá'), 'Chị Hoa');
      typeInto(field(legacy, 'Giờ in'), '2');
      expect(total(legacy)).not.toBe('391.000 ₫');
      await openGallery(legacy);
      await showOwnTemplates();
      await chooseTemplate('Báo giá anh Minh');
      expect(field(legacy, 'Khách nhận báo giá').value).toBe('Anh Minh');
      expect(field(legacy, 'Nội dung báo giá').value).toBe('In móc khóa');
      expect(total(legacy)).toBe('391.000 ₫');

      // A template whose price input does not compute changes nothing.
      await openGallery(legacy);
      await chooseTemplate('Phút sai');
      expect(galleryAlert()).toBe('Số phút phải nhỏ hơn 60');
      await act(async () => document.querySelector<HTMLButtonElement>('[aria-label="Đóng kho mẫu"]')!.click());
      expect(field(legacy, 'Khách nhận báo giá').value).toBe('Anh Minh');

      typeInto(field(custom, 'Mã BIN ngân hàng'), '970436');
      typeInto(field(custom, 'Số tài khoản'), '0123456789');
      await openGallery(custom);
      await chooseTemplate('Mẻ nhỏ');
      // A preset without bank details keeps the shop's own account.
      expect(field(custom, 'Mã BIN ngân hàng').value).toBe('970436');
      expect(field(custom, 'Số tài khoản').value).toBe('0123456789');
      expect(gallery.apps).toEqual(['quote-legacy', 'quote-legacy', 'quote-legacy', 'quote-custom']);
      expect(field(custom, 'Khách hàng').value).toBe('Lan');
      expect(field(custom, 'Sản phẩm').value).toBe('Sản phẩm in 3D');
      expect(field(custom, 'Khối lượng nhựa (g)').value).toBe('50');
    } finally {
      gallery.restore();
    }
  });
});
