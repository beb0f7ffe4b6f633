// @vitest-environment happy-dom
import { act, createElement, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { BANKS } from './bankList';
import { bankFieldText, BankPicker, matchingBanks, placeBankList } from './BankPicker';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

describe('bank list', () => {
  test('61 banks sorted by short name, telling rows as listed', () => {
    expect(BANKS).toHaveLength(61);
    const names = BANKS.map((bank) => bank.shortName.toLowerCase());
    expect([...names].sort()).toEqual(names);
    expect(new Set(BANKS.map((bank) => bank.bin)).size).toBe(61);
    expect(BANKS.every((bank) => /^[0-9]{6}$/.test(bank.bin))).toBe(true);
    expect(BANKS.find((bank) => bank.bin === '970436')).toEqual({ bin: '970436', code: 'VCB', shortName: 'Vietcombank', name: 'Ngân hàng TMCP Ngoại Thương Việt Nam' });
    expect(BANKS.find((bank) => bank.bin === '970440')?.name).toBe('Ngân hàng TMCP Đông Nam Á');
  });

  test.each([
    ['ngoai thuong', ['Vietcombank']],
    ['  ĐÔNG NAM Á ', ['SeABank']],
    ['970415', ['VietinBank']],
    ['vcb', ['PVcomBank', 'Vietcombank']],
    ['kookmin', ['KookminHCM', 'KookminHN']],
    ['không có', []],
  ])('search %j finds %j', (search, found) => {
    expect(matchingBanks(search).map((bank) => bank.shortName)).toEqual(found);
  });

  test.each([
    ['', 'Chọn ngân hàng'],
    ['970436', 'Vietcombank'],
    ['123456', 'Ngân hàng đã lưu (123456)'],
  ])('closed field for %j reads %j', (bin, text) => {
    expect(bankFieldText(bin)).toBe(text);
  });

  test.each([
    // field near the top: below, clamped to 340
    [{ left: 10, top: 50, bottom: 80, width: 200 }, { width: 1000, height: 800 }, { below: true, top: 80, height: 340, width: 290, left: 10 }],
    // field near the bottom: above
    [{ left: 10, top: 600, bottom: 630, width: 200 }, { width: 1000, height: 700 }, { below: false, top: 260, height: 340, width: 290, left: 10 }],
    // little room either way: at least 100 high, inside the window
    [{ left: 900, top: 60, bottom: 90, width: 400 }, { width: 1000, height: 160 }, { below: true, height: 100, width: 400, left: 592, top: 52 }],
    // a narrow window
    [{ left: 0, top: 10, bottom: 40, width: 100 }, { width: 200, height: 800 }, { below: true, width: 184, left: 8, top: 40, height: 340 }],
  ])('placement %#', (field, view, expected) => {
    expect(placeBankList(field, view)).toMatchObject(expected);
  });
});

describe('bank picker', () => {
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

  function Harness() {
    const [bin, setBin] = useState('970436');
    return createElement('div', { 'data-bin': bin }, createElement(BankPicker, { value: bin, onChange: setBin }));
  }

  const key = (target: Element, name: string) =>
    act(() => {
      target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
    });

  test('keys open, move, choose and close the list', () => {
    act(() => root.render(createElement(Harness)));
    const field = host.querySelector('.bank-picker-field') as HTMLButtonElement;
    expect(field.textContent).toBe('Vietcombank');
    key(field, 'ArrowDown');
    const search = document.querySelector('input[type="search"]') as HTMLInputElement;
    expect(document.activeElement).toBe(search);
    expect(document.querySelector('.is-highlighted strong')?.textContent).toBe('Vietcombank');
    key(search, 'ArrowDown');
    expect(document.querySelector('.is-highlighted strong')?.textContent).toBe('VietinBank');
    key(search, 'Enter');
    expect(host.querySelector('[data-bin]')?.getAttribute('data-bin')).toBe('970415');
    expect(document.querySelector('.bank-picker-popup')).toBeNull();
    expect(document.activeElement).toBe(field);
    key(field, 'Enter');
    key(document.querySelector('input[type="search"]')!, 'Escape');
    expect(document.querySelector('.bank-picker-popup')).toBeNull();
    expect(document.activeElement).toBe(field);
  });
});
