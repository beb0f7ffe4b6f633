// @vitest-environment happy-dom
import { Baby, Box, Calculator, Cookie, CupSoda, Flower2, FolderOpen, Frame, Gamepad2, Gift, Heart, Image, KeyRound, Lamp, LayoutTemplate, Library, Package, Palette, PenLine, Pencil, Printer, QrCode, Scissors, Settings, Type, Wrench } from 'lucide-react';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readTextCapped } from '../policy/experience';
import { typeInTurn } from '../testing/typing';
import { BeginnerHelp, searchArticles } from './BeginnerHelp';
import { FIT_INPUT_INVALID } from './fitCheck';
import { GLOSSARY } from './helpContent';
import { timetableAvailableText, versionText } from './Placeholders';
import { APP_REGISTRY } from './registry';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

// The launcher's registry, whole: id, name, description, icon, colour, in order.
const REGISTRY = [
  ['maker', 'Maker · Studio ảnh', 'Từ hình ảnh đến sản phẩm', Image, '#d09a69'],
  ['production', 'Studio chữ', 'Tùy biến & dựng bản in', Box, '#5363bc'],
  ['manufacturing', 'Keycap · Charm', 'Phụ kiện theo ý bạn', Box, '#a178b6'],
  ['plyform:vase', 'Bình hoa', 'Tạo bình hoa, chậu và kiểu dáng trang trí', Flower2, '#407d63'],
  ['plyform:keychain', 'Móc khóa mẫu', 'Móc khóa tên, biểu tượng và quà cá nhân hóa', KeyRound, '#9d6438'],
  ['plyform:lamp', 'Đèn trang trí', 'Chọn dáng đèn và tùy chỉnh kích thước', Lamp, '#8b63a8'],
  ['plyform:qr', 'Bảng mã QR', 'Bảng QR, thanh toán và liên kết', QrCode, '#456eb5'],
  ['plyform:clicker', 'Đồ chơi bấm', 'Thiết kế clicker và nút bấm', Gamepad2, '#ac5c6b'],
  ['plyform:gift', 'Quà tặng', 'Quà tặng cá nhân hóa từ mẫu có sẵn', Gift, '#8e732a'],
  ['plyform:frame', 'Khung trang trí', 'Khung tên và trang trí kỷ niệm', Frame, '#5c789e'],
  ['plyform:utility', 'Đồ dùng', 'Phụ kiện và đồ dùng thực tế', Wrench, '#707456'],
  ['plyform:litho', 'Ảnh xuyên sáng', 'Chuyển ảnh thành mẫu xuyên sáng', Image, '#3d7e81'],
  ['plyform:neon', 'Bảng chữ', 'Bảng chữ và thiết kế dạng neon', PenLine, '#8b63b6'],
  ['plyform:poster', 'Bảng tên', 'Bảng tên và tranh chữ trang trí', Type, '#946852'],
  ['plyform:baby', 'Đồ dùng cho bé', 'Bảng chào đời và mẫu kỷ niệm', Baby, '#96636e'],
  ['plyform:pframe', 'Khung ảnh', 'Khung photobooth, Instax và ảnh kỷ niệm', Frame, '#5973a7'],
  ['plyform:dough', 'Khuôn bánh', 'Tạo khuôn cắt bánh và chi tiết tạo hình', Cookie, '#8c7044'],
  ['plyform:board', 'Bảng trang trí', 'Thiết kế bảng và họa tiết nổi', Palette, '#3d7e6e'],
  ['plyform:flexi', 'Đồ chơi khớp', 'Mẫu chuyển động và đồ chơi có khớp', Gamepad2, '#6873a4'],
  ['plyform:puff', 'Hộp và khay', 'Thiết kế hộp, khay và bề mặt trang trí', Package, '#a0647f'],
  ['plyform:sleeve', 'Vỏ lon và cốc', 'Tùy chỉnh vỏ bao lon và cốc', CupSoda, '#4a7b91'],
  ['plyform:pen', 'Ống bút', 'Ống bút ghép tên và hình trang trí', Pencil, '#737941'],
  ['plyform:puffy', 'Chữ phồng', 'Chữ, charm và biểu tượng dạng phồng', LayoutTemplate, '#9a5b92'],
  ['plyform:keepsake', 'Quà lưu niệm', 'Mã nhạc, ảnh và địa hình kỷ niệm', Heart, '#a0684f'],
  ['quote', 'Báo giá in 3D', 'Tính chi phí & tạo báo giá', Calculator, '#748ba1'],
  ['labels', 'Tách nhãn PNG', 'Tách ảnh & xuất bộ nhãn', Scissors, '#b06d9a'],
  ['u1', 'Chuyển 3MF sang U1', 'Chuẩn bị project Snapmaker U1', Printer, '#528b99'],
  ['projects', 'Dự án', 'Mở & tiếp tục thiết kế', FolderOpen, '#719d91'],
  ['library', 'Thư viện sản xuất', 'Thiết kế đã lưu', Library, '#8786b3'],
  ['settings', 'Cài đặt', 'Tài nguyên & hệ thống', Settings, '#8c96a8'],
] as const;

describe('app registry table', () => {
  it('holds exactly the listed entries in order', () => {
    expect(APP_REGISTRY.map((entry) => [entry.id, entry.name, entry.description, entry.icon, entry.color])).toEqual(REGISTRY.map((row) => [...row]));
  });
});

describe('help search folding', () => {
  it.each(['Đầu phun', 'đầu phun', 'dau phun', 'ĐẦU PHUN', 'DAU PHUN'])('%s finds the nozzle article', (query) => {
    expect(searchArticles(GLOSSARY, query).map((article) => article.title)).toContain('Đầu phun / nozzle');
  });
});

describe('help size check', () => {
  const fits = (side: number) => `Khung mẫu vừa vùng in. Vùng còn lại: ${side} × ${side} mm.`;
  // Typed one text after another: what the check says after each; the box
  // keeps the last as typed once it is left.
  it.each([
    ['a negative margin is named', 'Lề mỗi cạnh (mm)', ['-', '-5'], [FIT_INPUT_INVALID, FIT_INPUT_INVALID]],
    ['a margin keeps its point', 'Lề mỗi cạnh (mm)', ['1', '1.', '1.5'], [fits(254), fits(254), fits(253)]],
    ['an emptied width is named', 'Chiều rộng mẫu (mm)', ['', '3', '30'], [FIT_INPUT_INVALID, fits(246), fits(246)]],
  ])('%s', (_, label, texts, said) => {
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    act(() => root.render(<BeginnerHelp section="maker" marks={[]} setMarks={() => {}} onClose={() => {}} onChooseApp={() => {}} />));
    act(() => [...host.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((tab) => tab.textContent === 'Kiểm tra kích thước')!.click());
    const box = [...host.querySelectorAll('.help-fit label')].find((l) => l.textContent === label)!.querySelector('input')!;
    const message = () => host.querySelector('.help-fit [role="status"], .help-fit [role="alert"]')?.textContent;
    typeInTurn(box, texts, (i) => expect(message()).toBe(said[i]));
    expect([box.value, message()]).toEqual([texts.at(-1), said.at(-1)]);
    act(() => root.unmount());
    host.remove();
  });
});

describe('settings probe texts', () => {
  it.each([
    [versionText, '0.1.4', '0.1.4'],
    [versionText, 7, 'Không rõ'],
    [timetableAvailableText, true, 'Có sẵn'],
    [timetableAvailableText, false, 'Chưa có'],
    [timetableAvailableText, 'true', 'Chưa có'],
  ])('%o of %j reads %j', (show, value, text) => {
    expect(show(value)).toBe(text);
  });
});

describe('capped reply reading', () => {
  const streamed = (chunks: string[]) => {
    let sent = 0;
    const cancel = vi.fn();
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (sent < chunks.length) controller.enqueue(new TextEncoder().encode(chunks[sent++]));
        else controller.close();
      },
      cancel,
    });
    return { response: new Response(body), cancel, sent: () => sent };
  };

  it('reads up to the cap and stops at the first chunk beyond it', async () => {
    const fits = streamed(['ab', 'cd']);
    expect(await readTextCapped(fits.response, 4)).toBe('abcd');
    const over = streamed(['ab', 'cde', 'f'.repeat(1000), 'g']);
    expect(await readTextCapped(over.response, 4)).toBeNull();
    expect(over.cancel).toHaveBeenCalled();
    expect(over.sent()).toBeLessThan(4);
  });

  it('counts characters, not bytes, across split multi-byte letters', async () => {
    const bytes = new TextEncoder().encode('đđ');
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(bytes.subarray(0, 3));
        controller.enqueue(bytes.subarray(3));
        controller.close();
      },
    });
    expect(await readTextCapped(new Response(body), 2)).toBe('đđ');
  });
});

describe('root policy refresh', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('refreshes at mount, every 300,000 ms and on focus, and stops all of it on unmount', async () => {
    vi.useFakeTimers();
    const fetcher = vi.fn(async () => new Response('', { status: 404 }));
    // The policy's requests among the page's (the studios also read the default font).
    vi.stubGlobal('fetch', (url: string) => (String(url).endsWith('/experience.json') ? fetcher() : new Response('', { status: 404 })));
    const { Root } = await import('./Root');
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<Root />));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(fetcher).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(299_999));
    expect(fetcher).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(fetcher).toHaveBeenCalledTimes(2);
    await act(async () => window.dispatchEvent(new Event('focus')));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(fetcher).toHaveBeenCalledTimes(3);
    act(() => root.unmount());
    host.remove();
    await act(() => vi.advanceTimersByTimeAsync(900_000));
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(fetcher).toHaveBeenCalledTimes(3);
  });
});
