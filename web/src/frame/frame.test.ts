import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { beforeAll, describe, expect, it } from 'vitest';
import { defaultPolicy, policyStore, validatePolicy, type ExperiencePolicy } from '../policy/experience';
import { searchApps, sectionTitle, shownApps } from './appGrid';
import { searchArticles } from './BeginnerHelp';
import { FIT_INPUT_INVALID, checkFit } from './fitCheck';
import { foldHelpText, foldSearchText } from './fold';
import { GLOSSARY, TROUBLESHOOTING } from './helpContent';
import { Launcher } from './Launcher';
import { APP_REGISTRY, TEMPLATE_APPS } from './registry';
import { canSelect } from './Root';
import { routeOpenedDesign, routeProductChange } from './routing';

const everything = (over: Record<string, string> = {}, products = ['keycap', 'charm']): ExperiencePolicy =>
  validatePolicy({
    ...defaultPolicy(),
    applications: { ...Object.fromEntries(APP_REGISTRY.map((e) => [e.id, 'enabled'])), ...over },
    products,
  });

describe('app registry', () => {
  it('lists the studios, 21 template apps, the tools and the pages in order', () => {
    expect(TEMPLATE_APPS).toHaveLength(21);
    expect(APP_REGISTRY).toHaveLength(30);
    expect(APP_REGISTRY.slice(0, 4).map((e) => e.id)).toEqual(['maker', 'production', 'manufacturing', 'plyform:vase']);
    expect(APP_REGISTRY.slice(-6).map((e) => e.id)).toEqual(['quote', 'labels', 'u1', 'projects', 'library', 'settings']);
    for (const entry of APP_REGISTRY) expect(entry.color).toMatch(/^#[0-9a-f]{6}$/);
  });
});

describe('app grid', () => {
  // The launcher lists its apps once a policy is in force (here the
  // default, as a refresh that answered it would leave it).
  beforeAll(() => void policyStore.accept(defaultPolicy()));

  it('shows exactly maker, production, manufacturing (as Keycap) and settings with the default policy', () => {
    const tiles = shownApps(defaultPolicy());
    expect(tiles.map((t) => [t.entry.id, t.entry.name])).toEqual([
      ['maker', 'Maker · Studio ảnh'],
      ['production', 'Studio chữ'],
      ['manufacturing', 'Keycap'],
      ['settings', 'Cài đặt'],
    ]);
    const html = renderToStaticMarkup(createElement(Launcher, { policy: defaultPolicy(), onSelect: () => {} }));
    expect(html).toContain('4 ứng dụng');
    expect(html.match(/class="app-tile"/g)).toHaveLength(4);
    expect(html).toContain('Hôm nay, bạn muốn tạo gì?');
  });

  it('keeps the charm name while charm is allowed, and titles sections', () => {
    const p = everything();
    expect(shownApps(p).find((t) => t.entry.id === 'manufacturing')!.entry.name).toBe('Keycap · Charm');
    expect(sectionTitle('manufacturing', p)).toBe('Keycap · Charm');
    expect(sectionTitle('manufacturing', defaultPolicy())).toBe('Keycap');
    expect(sectionTitle('home', p)).toBe('Trang chủ');
    expect(sectionTitle('timetable', p)).toBe('Thời khóa biểu');
    expect(sectionTitle('plyform:vase', p)).toBe('Bình hoa');
  });

  it('finds "Đồ chơi" apps from "do choi" and other folded searches', () => {
    const tiles = shownApps(everything());
    const names = (search: string) => searchApps(tiles, search).map((t) => t.entry.name);
    expect(names('do choi')).toEqual(['Đồ chơi bấm', 'Đồ chơi khớp']);
    expect(names('  ĐỒ CHƠI ')).toEqual(['Đồ chơi bấm', 'Đồ chơi khớp']);
    expect(names('khuon banh')).toEqual(['Khuôn bánh']);
    expect(names('bao gia')).toEqual(['Báo giá in 3D']);
    expect(names('zzz')).toEqual([]);
    expect(names('')).toHaveLength(30);
    const empty = renderToStaticMarkup(createElement(Launcher, { policy: defaultPolicy(), onSelect: () => {} }));
    expect(empty).not.toContain('Không tìm thấy ứng dụng');
  });

  it('disables an updating app and refuses to open it by any road', () => {
    const p = everything({ maker: 'updating' });
    const maker = shownApps(p).find((t) => t.entry.id === 'maker')!;
    expect(maker.state).toBe('updating');
    const html = renderToStaticMarkup(createElement(Launcher, { policy: p, onSelect: () => {} }));
    expect(html).toMatch(/<button type="button" class="app-tile" data-app="maker" disabled="">.*?Đang cập nhật/);
    expect(canSelect('maker', p)).toBe(false);
    expect(canSelect('timetable', everything({ timetable: 'enabled' }))).toBe(false);
    expect(canSelect('home', defaultPolicy())).toBe(true);
    expect(canSelect('quote', defaultPolicy())).toBe(false);
  });
});

describe('folding', () => {
  it('folds Vietnamese letters for app and help search', () => {
    expect(foldSearchText('Đồ chơi khớp')).toBe('do choi khop');
    expect(foldHelpText('Chữ mất dấu')).toBe('chu mat dau');
    expect(foldHelpText('đầu phun')).toBe('dau phun');
  });

  it('searches help titles and texts, and finds nothing for an unknown word', () => {
    expect(searchArticles(TROUBLESHOOTING, 'ngam').map((a) => a.title)).toContain('Ngàm hoặc nắp quá chặt');
    expect(searchArticles(GLOSSARY, 'nozzle').map((a) => a.title)).toEqual(['Đầu phun / nozzle']);
    expect(searchArticles(GLOSSARY, 'xyzw')).toEqual([]);
  });
});

describe('fit check', () => {
  it('reports 300 x 100 on a 256 bed with margin 5 as over, 82 % and 246 x 246', () => {
    const result = checkFit({ width: 300, height: 100, bed: 256, margin: 5 });
    expect(result).toMatchObject({ valid: true, fits: false, percent: 82, available: 246 });
    expect(result.message).toBe('Khung mẫu vượt vùng in. Tỷ lệ thu nhỏ tối đa gợi ý: 82%. Vùng còn lại: 246 × 246 mm.');
  });

  it('reports a fit', () => {
    expect(checkFit({ width: 100, height: 100, bed: 256, margin: 5 }).message).toBe(
      'Khung mẫu vừa vùng in. Vùng còn lại: 246 × 246 mm.',
    );
  });

  it.each([
    { width: 100, height: 100, bed: 256, margin: 128 },
    { width: 0, height: 100, bed: 256, margin: 5 },
    { width: 100, height: NaN, bed: 256, margin: 5 },
    { width: 100, height: 100, bed: 79, margin: 5 },
    { width: 100, height: 100, bed: 501, margin: 5 },
    { width: 100, height: 100, bed: 256, margin: -1 },
  ])('refuses %o', (input) => {
    expect(checkFit(input)).toEqual({ valid: false, message: FIT_INPUT_INVALID });
  });
});

describe('routes of product changes and opened designs', () => {
  it.each<[string, ReturnType<typeof routeOpenedDesign>, object]>([
    ['a text design', routeOpenedDesign('text'), { section: 'production', direct: false }],
    ['a maker design', routeOpenedDesign('maker'), { section: 'maker', direct: false }],
    ['a charm design', routeOpenedDesign('manufacturing', 'charm'), { section: 'manufacturing', direct: false, requestedProduct: 'charm' }],
    ['a timetable design', routeOpenedDesign('manufacturing', 'timetable'), { section: 'timetable', direct: true, requestedProduct: 'timetable' }],
    ['an unknown product', routeOpenedDesign('manufacturing', 'mug'), { section: 'manufacturing', direct: false }],
    ['the timetable product', routeProductChange('timetable'), { section: 'timetable', direct: true, requestedProduct: 'timetable' }],
    ['the charm product', routeProductChange('charm'), { section: 'manufacturing', direct: true, requestedProduct: 'charm' }],
  ])('%s', (_label, route, expected) => {
    expect(route).toEqual(expected);
  });
});
