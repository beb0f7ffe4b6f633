// @vitest-environment happy-dom
import { act, createElement, Profiler, StrictMode, useState, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { planAutoBuild, useAutoBuildTimer, type TimerMemory } from './autoBuildTimer';
import { BuildConsole } from './BuildConsole';
import { ComponentInspector, NO_MATCH_TEXT } from './ComponentInspector';
import { AssetVersions, buildRows, buildState, consoleLabelTable, flattenConfiguration, parameterLinks, parameterRows, valueText } from './consoleLog';
import { committedNumber, NumberBox, NumberSlider, typedNumber } from './inputs';
import { sectionOfTitle } from './StudioSectionPanel';
import { leave, typeInto } from '../testing/typing';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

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
  vi.useRealTimers();
});
const render = (node: ReactNode) => act(() => root.render(node));

describe('number box', () => {
  test.each([
    ['12', 12, 12],
    ['-5', undefined, 0],
    ['150', undefined, 100],
    ['', undefined, 7],
    ['abc', undefined, 7],
    ['1e999', undefined, 7],
  ])('%j: typed %j, on leaving %j', (text, typed, committed) => {
    expect(typedNumber(text, { min: 0, max: 100 })).toBe(typed);
    expect(committedNumber(text, 7, { min: 0, max: 100 })).toBe(committed);
  });

  test('"-5" with minimum 0 passes nothing while typing and shows 0 after leaving', () => {
    const changes: number[] = [];
    render(<NumberSlider label="Độ dày" value={3} min={0} max={10} unit="mm" onChange={(value) => changes.push(value)} />);
    const box = host.querySelector('input[role="spinbutton"]') as HTMLInputElement;
    typeInto(box, '-5');
    expect(changes).toEqual([]);
    leave(box);
    expect(box.value).toBe('0');
    expect(changes).toEqual([0]);
    expect(host.querySelector('input[type="range"]')?.getAttribute('aria-label')).toBe('Kéo Độ dày');
  });

  // A document that takes every value the box passes on, as a studio does.
  const held: { value: number | null } = { value: null };
  function BoxOnDocument({ start, ...props }: { start: number | null; min?: number; max?: number; step?: number; emptiable?: boolean; unchecked?: boolean }) {
    const [value, setValue] = useState(start);
    held.value = value;
    const { emptiable, ...box } = props;
    return <NumberBox aria-label="Số" value={value} {...box} onChange={setValue} onEmpty={emptiable ? () => setValue(null) : undefined} />;
  }

  // Typed one character at a time: what the document holds after each
  // text, then what the box shows and the document holds once it is left.
  test.each([
    ['a negative offset passes at once', { min: -20, max: 20 }, 0, ['-', '-5'], [0, -5], '-5', -5],
    ['"-5" under minimum 0 waits, then is clamped', { min: 0, max: 3 }, 0.6, ['-', '-5'], [0.6, 0.6], '0', 0],
    ['"0.6" over minimum 0.05 keeps its point', { min: 0.05, max: 20 }, 2, ['0', '0.', '0.6'], [2, 2, 0.6], '0.6', 0.6],
    ['"1.5" passes its whole part first', { min: 0, max: 3 }, 0.6, ['1', '1.', '1.5'], [1, 1, 1.5], '1.5', 1.5],
    ['emptied, then "20"', { min: 1, max: 128 }, 8, ['', '2', '20'], [8, 2, 20], '20', 20],
    ['emptied, then "20" under minimum 12', { min: 12, max: 250 }, 45, ['', '2', '20'], [45, 45, 20], '20', 20],
    ['above the maximum: clamped on leaving', { min: 0, max: 100 }, 7, ['1', '15', '150'], [1, 15, 15], '100', 100],
    ['unreadable: reverts on leaving', { min: 0, max: 100 }, 7, ['a', 'ab'], [7, 7], '7', 7],
    ['emptied where empty is a value: passed at once and kept', { min: 0.05, max: 20, emptiable: true }, 2, [''], [null], '', null],
    ['an unset value takes a typed one', { min: 0.05, max: 20, emptiable: true }, null, ['0', '0.', '0.6'], [null, null, 0.6], '0.6', 0.6],
    ['unchecked: every edit passes as typed', { min: 0, max: 300, unchecked: true }, 20, ['-', '-5'], [Number.NaN, -5], '-5', -5],
    ['unchecked, emptied, then "20"', { min: 0, max: 300, unchecked: true }, 20, ['', '2', '20'], [Number.NaN, 2, 20], '20', 20],
    ['unchecked and emptiable: emptied is null', { min: 0, max: 20, unchecked: true, emptiable: true }, 3, [''], [null], '', null],
  ] as const)('%s', (_, props, start, texts, heldAfter, shown, left) => {
    render(<BoxOnDocument start={start} {...props} />);
    const box = host.querySelector('input') as HTMLInputElement;
    texts.forEach((text, i) => {
      typeInto(box, text);
      expect(box.value).toBe(text);
      expect(held.value).toBe(heldAfter[i]);
    });
    leave(box);
    expect(box.value).toBe(shown);
    expect(held.value).toBe(left);
  });

  test('a value changed from outside shows, unless the text already reads as it', () => {
    const shown = (value: number) => {
      render(<NumberBox aria-label="Số" value={value} min={0} max={10} onChange={() => {}} />);
      return (host.querySelector('input') as HTMLInputElement).value;
    };
    expect(shown(2)).toBe('2');
    typeInto(host.querySelector('input') as HTMLInputElement, '2.50');
    expect(shown(2.5)).toBe('2.50');
    expect(shown(4)).toBe('4');
  });

  test('arrow keys step from what the box reads, to the step, within the limits', () => {
    render(<BoxOnDocument start={0.2} min={0} max={0.4} step={0.1} />);
    const box = host.querySelector('input') as HTMLInputElement;
    const press = (key: string) => act(() => box.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true })));
    press('ArrowUp');
    expect([box.value, held.value]).toEqual(['0.3', 0.3]);
    press('ArrowUp');
    press('ArrowUp');
    expect([box.value, held.value]).toEqual(['0.4', 0.4]);
    typeInto(box, '0.05');
    press('ArrowDown');
    expect([box.value, held.value]).toEqual(['0', 0]);
  });
});

describe('automatic build timer', () => {
  test('plans: due time kept for a recurring key, nothing while busy or done', () => {
    let memory: TimerMemory = { due: 0 };
    const step = (key: string, busy: boolean, now: number, enabled = true) => {
      const plan = planAutoBuild(memory, { key, enabled, busy, delay: 800, now });
      memory = plan.memory;
      return plan.wait;
    };
    expect(step('a', false, 0)).toBe(800);
    expect(step('a', false, 500)).toBe(300);
    expect(step('a', true, 900)).toBeUndefined();
    expect(step('a', false, 1200)).toBe(0);
    memory = { ...memory, done: 'a' };
    expect(step('a', false, 1300)).toBeUndefined();
    expect(step('b', false, 1300)).toBe(800);
    expect(step('b', false, 1400, false)).toBeUndefined();
    expect(memory).toEqual({ due: 0 });
  });

  test('counts the delay from the change when the caller knows when it was made', () => {
    const plan = (since: number | undefined, now: number) => planAutoBuild({ due: 0 }, { key: 'a', enabled: true, busy: false, delay: 50, now, since }).wait;
    expect(plan(1000, 1008)).toBe(42);
    expect(plan(1000, 1080)).toBe(0);
    // A time after now (another clock) is not trusted.
    expect(plan(2000, 1008)).toBe(50);
    expect(plan(undefined, 1008)).toBe(50);
  });

  test('fires once per key, waits while busy, then runs at once when the build ends', () => {
    vi.useFakeTimers();
    const action = vi.fn();
    function Timer({ k, busy }: { k: string; busy: boolean }) {
      useAutoBuildTimer({ key: k, enabled: true, busy, action });
      return null;
    }
    render(<Timer k="d:1" busy={false} />);
    act(() => vi.advanceTimersByTime(799));
    expect(action).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(action).toHaveBeenCalledTimes(1);
    render(<Timer k="d:1" busy={false} />);
    act(() => vi.advanceTimersByTime(5000));
    expect(action).toHaveBeenCalledTimes(1);
    render(<Timer k="d:2" busy />);
    act(() => vi.advanceTimersByTime(2000));
    expect(action).toHaveBeenCalledTimes(1);
    render(<Timer k="d:2" busy={false} />);
    act(() => vi.advanceTimersByTime(0));
    expect(action).toHaveBeenCalledTimes(2);
  });
});

describe('build console', () => {
  const fieldTable = [
    { id: 'size', l: 'Kích thước cạnh dài' },
    { id: 'day', l: 'Độ dày thân' },
    { id: 'a', l: 'Lỗ treo' },
    { id: 'b', l: 'Viền' },
    { id: 'c', l: 'Bo góc' },
    { id: 'd', l: 'Đế' },
    { id: 'e', l: 'Chữ' },
    { l: 'Không có mã' },
  ];

  test('secret members never reach the flattening, at any depth', () => {
    const flat = flattenConfiguration({ token: 'abc', size: 3, service: { apiToken: 'x', Password: 'p', clientSecret: 's', url: 'u' } }, new AssetVersions());
    expect([...flat.keys()]).toEqual(['size', 'service.url']);
    expect([...flat.values()].join()).not.toMatch(/abc|"x"|"p"|"s"/);
  });

  test('a font changed twice gives two rows that never print its data', () => {
    const assets = new AssetVersions();
    const table = consoleLabelTable();
    const first = flattenConfiguration({ fontData: 'AAAA-font-1' }, assets);
    const second = flattenConfiguration({ fontData: 'BBBB-font-2' }, assets);
    const third = flattenConfiguration({ fontData: 'CCCC-font-3' }, assets);
    const rows = [...parameterRows(first, second, {}, table), ...parameterRows(second, third, {}, table)];
    expect(rows.map((row) => row.message)).toEqual(['Cập nhật Font riêng: Đã cập nhật dữ liệu', 'Cập nhật Font riêng: Đã cập nhật dữ liệu']);
    const emptied = flattenConfiguration({ fontData: null }, assets);
    expect(parameterRows(third, emptied, {}, table)[0].message).toBe('Cập nhật Font riêng: Tự động / chưa chọn');
  });

  test.each([
    ['null', 'Tự động / chưa chọn'],
    ['""', 'Tự động / chưa chọn'],
    ['true', 'Bật'],
    ['false', 'Tắt'],
    ['12.5', '12.5'],
    ['"round"', 'Tròn'],
    ['"other"', 'other'],
    [JSON.stringify('x'.repeat(160)), 'Đã cập nhật dữ liệu'],
    ['[1,2]', 'Đã cập nhật dữ liệu'],
  ])('value text of %s is %j', (stored, text) => {
    expect(valueText(stored, 'values.shape', { shape: { label: 'Dáng', options: [{ value: 'round', label: 'Tròn' }] } })).toBe(text);
  });

  test('labels: full path, last segment, console table, then the path', () => {
    const table = consoleLabelTable({ shape: { label: 'Dáng' } }, fieldTable);
    const rows = parameterRows(new Map(), new Map([['values.shape', '"a"'], ['values.size', '3'], ['x.d', '1'], ['p.q', '1'], ['values.day', '2']]), { 'p.q': 'Riêng', day: 'Dày' }, table);
    expect(rows.map((row) => row.message)).toEqual(['Cập nhật Dáng: a', 'Cập nhật Kích thước cạnh dài: 3', 'Cập nhật Đế: 1', 'Cập nhật Riêng: 1', 'Cập nhật Dày: 2']);
  });

  test('a warning naming seven labels gets six links in table order', () => {
    expect(parameterLinks('Kích thước cạnh dài quá nhỏ', fieldTable)).toEqual([{ id: 'size', label: 'Kích thước cạnh dài' }]);
    const seven = 'Độ dày thân, Lỗ treo, Viền, Bo góc, Đế, Chữ và Kích thước cạnh dài, Không có mã';
    expect(parameterLinks(seven, fieldTable).map((link) => link.id)).toEqual(['size', 'day', 'a', 'b', 'c', 'd']);
  });

  test('build rows in order: status, size, context, warnings, failure', () => {
    const job = { jobId: 'j', projectId: 'p', revision: 1, status: 'failed' as const, formats: [], measurements: { rong: 40, cao: 20.04, day: 3.25 }, warnings: ['Mỏng'], error: 'Hỏng' };
    expect(buildRows(buildState(job, false, undefined, 'Bản 2'))).toEqual([
      { level: 'ERROR', message: 'Dựng thất bại' },
      { level: 'INFO', message: 'Kích thước: 40.0 × 20.0 × 3.3 mm' },
      { level: 'INFO', message: 'Bản 2' },
      { level: 'WARN', message: 'Mỏng' },
      { level: 'ERROR', message: 'Hỏng' },
    ]);
    expect(buildRows(buildState({ ...job, status: 'succeeded', error: undefined, warnings: [], measurements: undefined }, false, undefined, undefined))).toEqual([{ level: 'DONE', message: 'Dựng mô hình hoàn tất' }]);
    expect(buildRows(buildState(job, true, undefined, undefined))[0]).toEqual({ level: 'INFO', message: 'Đang dựng mô hình…' });
  });

  test('the view batches parameter rows by the quiet period and hides a token', () => {
    vi.useFakeTimers();
    const focus = vi.fn();
    const view = (configuration: unknown, job?: object) => createElement(BuildConsole, { configuration, job: job as never, onFocusParameter: focus, fieldTable });
    render(view({ size: 1, token: 't0' }));
    render(view({ size: 2, token: 't1' }));
    act(() => vi.advanceTimersByTime(200));
    render(view({ size: 3, token: 't2' }));
    act(() => vi.advanceTimersByTime(400));
    render(view({ size: 3, token: 't3' }, { jobId: 'j', projectId: 'p', revision: 1, status: 'succeeded', formats: [], warnings: ['Kích thước cạnh dài vượt bàn in'] }));
    const messages = [...host.querySelectorAll('.build-console-message')].map((node) => node.textContent);
    expect(messages).toEqual(['Sẵn sàng. Chỉnh thông số để cập nhật mô hình.', 'Cập nhật Kích thước cạnh dài: 3', 'Dựng mô hình hoàn tất', 'Kích thước cạnh dài vượt bàn in']);
    expect(host.textContent).not.toContain('t3');
    expect(host.textContent).toContain('4 dòng');
    expect(host.querySelector('.build-console-line')?.textContent).toBe('01');
    const link = host.querySelector('.build-console-link') as HTMLButtonElement;
    expect(link.textContent).toBe('Chỉnh Kích thước cạnh dài');
    act(() => link.click());
    expect(focus).toHaveBeenCalledWith('size');
  });
});

describe('build console states', () => {
  test('each build state adds its rows once, in the commit that brings the state', () => {
    const job = { jobId: 'j', projectId: 'p', revision: 1, formats: [] };
    // What each commit showed: the console's row count.
    const commits: number[] = [];
    const shownRows = () => host.querySelectorAll('.build-console-row').length;
    const view = (busy: boolean, status?: string) =>
      createElement(
        StrictMode,
        null,
        createElement(Profiler, { id: 'console', onRender: () => commits.push(shownRows()) }, createElement(BuildConsole, { busy, job: status ? ({ ...job, status } as never) : null })),
      );
    // [busy, job status, rows after it]
    const steps: [boolean, string | undefined, number][] = [
      [false, undefined, 1],
      [true, 'running', 2],
      [true, 'running', 2],
      [false, 'succeeded', 3],
      [true, 'running', 4],
    ];
    for (const [busy, status, rows] of steps) {
      const before = commits.length;
      render(view(busy, status));
      expect(shownRows(), `${busy} ${status}`).toBe(rows);
      expect(commits.slice(before), `${busy} ${status}`).toEqual([rows]);
    }
    expect([...host.querySelectorAll('.build-console-message')].map((node) => node.textContent)).toEqual([
      'Sẵn sàng. Chỉnh thông số để cập nhật mô hình.',
      'Đang dựng mô hình…',
      'Dựng mô hình hoàn tất',
      'Đang dựng mô hình…',
    ]);
  });
});

describe('component inspector', () => {
  const panels = () => (
    <ComponentInspector model="maker:photo">
      <p>Chung</p>
      <details key="body">
        <summary>Thân</summary>
        <details>
          <summary>Kích thước</summary>
          <label>
            Độ dày <input type="number" />
          </label>
        </details>
        <details open>
          <summary>Khác</summary>
          <label>Viền</label>
        </details>
      </details>
      <details>
        <summary>Màu</summary>
        <label>Màu nền</label>
      </details>
    </ComponentInspector>
  );
  const tabs = () => [...host.querySelectorAll('[role="tab"]')].map((tab) => tab.textContent);
  const search = (text: string) => typeInto(host.querySelector('input[type="search"]') as HTMLInputElement, text);

  test('a folded search narrows the tabs and opens the enclosing blocks; clearing closes only those', () => {
    render(panels());
    expect(tabs()).toEqual(['Ảnh & mẫu', 'Thân', 'Màu']);
    search('do day');
    expect(tabs()).toEqual(['Thân']);
    const size = [...host.querySelectorAll('details')].find((block) => block.querySelector('summary')?.textContent === 'Kích thước') as HTMLDetailsElement;
    expect(size.open).toBe(true);
    expect(host.querySelector('.configuration-search-match')?.textContent?.trim()).toBe('Độ dày');
    search('ĐỘ DÀY');
    expect(tabs()).toEqual(['Thân']);
    search('');
    expect(tabs()).toEqual(['Ảnh & mẫu', 'Thân', 'Màu']);
    expect(size.open).toBe(false);
    const other = [...host.querySelectorAll('details')].find((block) => block.querySelector('summary')?.textContent === 'Khác') as HTMLDetailsElement;
    expect(other.open).toBe(true);
    search('không có');
    expect(tabs()).toEqual([]);
    expect(host.textContent).toContain(NO_MATCH_TEXT);
  });

  test('a panel that appears while the search stands is searched; the tab the user chose stays', () => {
    const withDecoration = (shown: boolean) => (
      <ComponentInspector model="maker:photo">
        <details key="body">
          <summary>Thân</summary>
          <label>Viền thân</label>
        </details>
        <details key="colour">
          <summary>Màu</summary>
          <label>Viền màu</label>
        </details>
        {shown && (
          <details key="decoration">
            <summary>Trang trí</summary>
            <details>
              <summary>Khung</summary>
              <label>Viền trang trí</label>
            </details>
          </details>
        )}
        {shown && (
          <details key="hole">
            <summary>Lỗ treo</summary>
            <label>Đường kính lỗ</label>
          </details>
        )}
      </ComponentInspector>
    );
    render(withDecoration(false));
    search('vien');
    expect(tabs()).toEqual(['Thân', 'Màu']);
    act(() => (host.querySelectorAll('[role="tab"]')[1] as HTMLElement).click());
    render(withDecoration(true));
    expect(tabs()).toEqual(['Thân', 'Màu', 'Trang trí']);
    expect(host.querySelector('[aria-selected="true"]')?.textContent).toBe('Màu');
    const frame = [...host.querySelectorAll('details')].find((block) => block.querySelector('summary')?.textContent === 'Khung') as HTMLDetailsElement;
    expect(frame.open).toBe(true);
    // Gone and back: searched again as it is drawn anew.
    render(withDecoration(false));
    expect(tabs()).toEqual(['Thân', 'Màu']);
    render(withDecoration(true));
    expect(tabs()).toEqual(['Thân', 'Màu', 'Trang trí']);
    search('');
    expect(tabs()).toEqual(['Ảnh & mẫu', 'Thân', 'Màu', 'Trang trí', 'Lỗ treo']);
  });

  test.each([
    ['with general content: its tab, and no note beside it', true, ['Nội dung & mẫu', 'Thân']],
    ['without: no general tab', false, ['Thân']],
  ])('model "studio" %s', (_, withGeneral, shown) => {
    render(
      <ComponentInspector model="studio">
        {withGeneral && <p>Chung</p>}
        <details key="body">
          <summary>Thân</summary>
          <label>Độ dày</label>
        </details>
      </ComponentInspector>,
    );
    expect(tabs()).toEqual(shown);
    expect(host.querySelector('.inspector-note')).toBeNull();
    expect(host.querySelector('[aria-selected="true"]')?.textContent).toBe(shown[0]);
  });

  test('arrow keys move among the tabs, wrapping', () => {
    render(panels());
    const first = host.querySelector('[role="tab"]') as HTMLButtonElement;
    act(() => first.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true })));
    expect(host.querySelector('[aria-selected="true"]')?.textContent).toBe('Màu');
    act(() => (host.querySelector('[aria-selected="true"]') as HTMLElement).dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true })));
    expect(host.querySelector('[aria-selected="true"]')?.textContent).toBe('Ảnh & mẫu');
  });
});

describe('section sorting', () => {
  test.each([
    ['Số khe AMS', false, 'materials'],
    ['Độ phân giải ảnh', false, 'image'],
    ['Chữ ghép', false, 'text'],
    ['Bộ ảnh', false, 'batch'],
    ['Máy in Maker', false, 'print'],
    ['Bất kỳ', true, 'print'],
    ['Kích thước & dáng', false, 'product'],
  ])('%s (a component: %s) -> %s', (title, component, section) => {
    expect(sectionOfTitle(title, component)).toBe(section);
  });
});

describe('maker field table', () => {
  test('the console links a warning to the maker field it names', async () => {
    const { MAKER_FIELD_TABLE } = await import('./makerFieldTable');
    expect(parameterLinks('Kích thước cạnh dài vượt bàn in', MAKER_FIELD_TABLE)).toEqual([{ id: 'size', label: 'Kích thước cạnh dài' }]);
    expect(MAKER_FIELD_TABLE.filter((entry) => entry.id).length).toBeGreaterThan(100);
  });
});

describe('studio section panel', () => {
  test('sorts blocks into sections and groups, adds template fields, leaves out an empty batch section', async () => {
    const { StudioSectionPanel } = await import('./StudioSectionPanel');
    const schema = { version: 1 as const, groups: [{ label: 'Kích thước', fields: [
      { path: 'values.size', label: 'Cạnh dài', type: 'number' as const },
      { path: 'values.tint', label: 'Màu thân', type: 'color' as const },
      { path: 'values.k', label: 'Số màu', type: 'number' as const },
    ] }] };
    render(
      <StudioSectionPanel model="maker:keychain" hasImage colorCount={3} capacity={4} configuration={{ schema, document: { values: { size: 40, tint: '#aabbcc', k: 4 } }, onChange: () => {} }}>
        <details data-configuration-tool="">
          <summary>Số khe vật liệu</summary>
          <p>Khe</p>
        </details>
        <p data-configuration-tool="" data-maker-group="Viền">Bo viền</p>
        <p>Bị bỏ vì không phải công cụ cấu hình</p>
        <label data-configuration-tool="">Tìm thông số</label>
      </StudioSectionPanel>,
    );
    expect([...host.querySelectorAll('[role="tab"]')].map((tab) => tab.textContent)).toEqual(['Ảnh nguồn', 'Sản phẩm', 'Chữ', 'Màu & vật liệu', 'In & xuất']);
    const panel = (name: string) => [...host.querySelectorAll('[role="tabpanel"]')].find((node) => node.getAttribute('aria-labelledby') && host.querySelector(`#${node.getAttribute('aria-labelledby')}`)?.textContent === name) as HTMLElement;
    expect(panel('Màu & vật liệu').textContent).toContain('3 màu trên mô hình · máy 4 khe.');
    expect([...panel('Màu & vật liệu').querySelectorAll('.section-group > summary')].map((node) => node.textContent)).toEqual(['Số khe vật liệu', 'Kích thước']);
    expect([...panel('Sản phẩm').querySelectorAll('.section-group > summary')].map((node) => node.textContent)).toEqual(['Viền', 'Kích thước']);
    expect(panel('Sản phẩm').textContent).toContain('Cạnh dài');
    expect(host.textContent).not.toContain('Số màu');
    expect(host.textContent).not.toContain('Bị bỏ');
    expect(panel('Chữ').textContent).toContain('Các công cụ sẽ xuất hiện khi có ảnh và mô hình phù hợp.');
    expect(host.querySelector('.inspector-heading')?.textContent).toBe('Chỉnh sửa thiết kế');
  });
});
