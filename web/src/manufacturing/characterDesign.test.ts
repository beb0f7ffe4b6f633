// The character products' rules: the height limit by product and mode, the
// one write rule of the controls, the product choice under the policy, the
// custom font file and the check of a saved design.
import { describe, expect, test } from 'vitest';
import { defaultPolicy, type CharacterProduct, type ExperiencePolicy } from '../policy/experience';
import { robotRecord } from '../timetable/robotFixture';
import {
  autoBuildDelay,
  changeSetting,
  characterRequest,
  checkDocument,
  defaultCharacters,
  enabledProduct,
  fontFileBase64,
  heightLimit,
  initialProduct,
  pageHeading,
  readCharacterReply,
  readDesignText,
  type CharacterSettings,
} from './characterDesign';

const FONTS = { fontIds: ['BeVietnamProBold'] };
const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';

function policyWith(products: CharacterProduct[], manufacturing = 'enabled'): ExperiencePolicy {
  const p = defaultPolicy();
  return { ...p, products, applications: { ...p.applications, manufacturing: manufacturing as 'enabled', timetable: 'enabled' } };
}

function characters(patch: Partial<CharacterSettings> = {}, day = 8): CharacterSettings {
  const c = { ...defaultCharacters(), ...patch };
  c.charm = { ...c.charm, day };
  return c;
}

describe('height limit and the write rule', () => {
  test.each([
    ['charm, inlaid, body 8', 'charm', 'kham', 8, 5],
    ['charm, inlaid, body 3', 'charm', 'kham', 3, 2.6],
    ['charm, inlaid, body 0.5', 'charm', 'kham', 0.5, 0.2],
    ['keycap, inlaid', 'keycap', 'kham', 8, 1.2],
    ['keycap, raised', 'keycap', 'noi', 8, 5],
    ['charm, raised', 'charm', 'noi', 1, 5],
  ] as const)('%s', (_, product, mode, day, limit) => {
    expect(heightLimit(product, characters({ mode }, day))).toBeCloseTo(limit, 10);
  });

  test.each([
    ['switching a keycap to inlaid clamps the height', 'keycap', characters({ height: 3 }), 'mode', 'kham', { mode: 'kham', height: 1.2 }],
    ['a height under the floor is raised', 'keycap', characters(), 'height', 0.05, { height: 0.2 }],
    ['a library font empties the custom font', 'keycap', characters({ fontData: 'AAAA' }), 'font', 'Baloo2', { font: 'Baloo2', fontData: '' }],
    ['other keys keep the custom font', 'keycap', characters({ fontData: 'AAAA' }), 'size', 12, { size: 12, fontData: 'AAAA' }],
  ] as const)('%s', (_, product, before, key, value, expected) => {
    const next = changeSetting(product, before, key as keyof CharacterSettings, value as never);
    expect(next).toMatchObject(expected);
    expect(before).not.toBe(next);
  });

  test('an inlaid charm body is never thinner than 0.6 mm', () => {
    const next = changeSetting('charm', characters({ mode: 'kham' }), 'charm', { ...defaultCharacters().charm, day: 0.3 });
    expect(next.charm.day).toBe(0.6);
  });
});

describe('product choice', () => {
  test.each([
    ['keycap and charm', ['keycap', 'charm'], 'keycap', 'SẢN XUẤT / KEYCAP · CHARM', 'Keycap · Charm'],
    ['charm only', ['charm'], 'charm', 'SẢN XUẤT / KEYCAP · CHARM', 'Keycap · Charm'],
    ['keycap only', ['keycap'], 'keycap', 'SẢN XUẤT / KEYCAP', 'Keycap'],
    ['nothing', [], 'keycap', 'SẢN XUẤT / KEYCAP', 'Keycap'],
  ] as const)('%s', (_, products, first, eyebrow, title) => {
    const policy = policyWith([...products]);
    expect(initialProduct(policy)).toBe(first);
    expect(pageHeading(first, policy)).toEqual({ eyebrow, title });
  });

  test('a product the policy disables gives way to the first enabled one', () => {
    expect(enabledProduct('charm', policyWith(['keycap']))).toBe('keycap');
    expect(enabledProduct('keycap', policyWith(['charm', 'timetable']))).toBe('charm');
    expect(enabledProduct('keycap', policyWith(['keycap'], 'updating'))).toBe('keycap');
    expect(pageHeading('timetable', policyWith(['timetable']))).toEqual({ eyebrow: 'SẢN XUẤT / THỜI KHÓA BIỂU', title: 'Thời khóa biểu' });
  });
});

describe('build request, font file, rebuild delay', () => {
  test('empty colours fall back to the defaults; the shape goes unchanged', () => {
    const c = characters({ baseColor: '', textColor: '' });
    const request = characterRequest(c);
    expect(Object.keys(request)).toEqual(['text', 'font', 'fontData', 'size', 'mode', 'height', 'bed', 'gap', 'baseColor', 'textColor', 'charm']);
    expect(request).toMatchObject({ baseColor: '#e8784c', textColor: '#fff5e7' });
    expect(request.charm).toBe(c.charm);
  });

  test('a font file of 1 MB is read in chunks; one byte more is refused', () => {
    const bytes = new Uint8Array(1_048_576).map((_, i) => (i * 7) % 256);
    const text = fontFileBase64(bytes);
    expect(Buffer.from(text, 'base64').equals(Buffer.from(bytes))).toBe(true);
    expect(() => fontFileBase64(new Uint8Array(1_048_577))).toThrow('Font vượt 1 MB');
  });

  test.each([
    ['text:Bộ ký tự', true, 700],
    ['value:Cỡ chữ', false, 250],
    ['', true, 50],
    ['', false, 250],
  ])('edit group %j on the desktop %s waits %i ms', (group, desktop, delay) => {
    expect(autoBuildDelay(group, desktop)).toBe(delay);
  });
});

describe('build reply', () => {
  // A box part spanning [x0, x1] x [y0, y1] x [0, z].
  const box = (x0: number, y0: number, x1: number, y1: number, z: number) => ({ name: 'K', color: '#ffffff', triangles: [x0, y0, 0, x1, y1, z, x0, y1, 0] });

  test('the size is the parts\' own extents, per bed when objects lie on several, not the bed the builder measures', () => {
    const bed = { rong: 256, cao: 256, day: 6.8 };
    // Coordinates are 32-bit floats.
    const rounded = (m: unknown) => Object.fromEntries(Object.entries(m as Record<string, number>).map(([k, v]) => [k, Number(v.toFixed(4))]));
    const one = readCharacterReply({ parts: [box(40, 100, 120, 121, 6.8), box(130, 100, 206, 121, 5)], measurements: bed });
    expect(rounded(one.measurements)).toEqual({ rong: 166, cao: 21, day: 6.8 });
    const objects = [
      { name: 'A', plate: 0, parts: [box(10, 10, 60, 30, 4)] },
      { name: 'B', plate: 1, parts: [box(317, 10, 337, 90, 6)] },
    ];
    const two = readCharacterReply({ parts: objects.flatMap((o) => o.parts), objects, measurements: bed });
    expect(rounded(two.measurements)).toEqual({ rong: 50, cao: 80, day: 6 });
    expect(readCharacterReply({ parts: [], measurements: bed }).measurements).toEqual(bed);
  });
});

function design(patch: Record<string, unknown> = {}): Record<string, unknown> {
  return { schemaVersion: 1, id: ID, revision: 3, product: 'charm', characters: { text: 'AB' }, settings: {}, ...patch };
}

function configOf(path: string, type: string) {
  return { version: 1, groups: [{ label: 'Mẫu', fields: [{ path, label: 'Lỗ', type }] }] };
}

describe('design document check', () => {
  test.each([
    ['not an object', [], 'Thiết kế không hợp lệ'],
    ['wrong schema', design({ schemaVersion: 2 }), 'Metadata thiết kế không hợp lệ'],
    ['id not a UUID', design({ id: 'abc' }), 'Metadata thiết kế không hợp lệ'],
    ['negative revision', design({ revision: -1 }), 'Metadata thiết kế không hợp lệ'],
    ['fractional revision', design({ revision: 1.5 }), 'Metadata thiết kế không hợp lệ'],
    ['unknown product', design({ product: 'mug' }), 'Bộ sản phẩm không hợp lệ'],
    ['no settings', design({ settings: undefined }), 'Bộ sản phẩm không hợp lệ'],
    ['a charm member the tree lacks', design({ characters: { charm: { R: 3 } } }), 'Trường không hỗ trợ: characters.charm.R'],
    ['a text where a number belongs', design({ characters: { size: '8' } }), 'Giá trị không hợp lệ: characters.size'],
    ['a huge number', design({ characters: { size: 1e6 } }), 'Giá trị không hợp lệ: characters.size'],
    ['a long text', design({ characters: { text: 'x'.repeat(401) } }), 'Giá trị không hợp lệ: characters.text'],
    ['a custom font that is no Base64', design({ characters: { fontData: 'AAEC?' } }), 'Giá trị không hợp lệ: characters.fontData'],
    ['a hole that is not an object', design({ characters: { charm: { lo: 4 } } }), 'Cấu trúc không hợp lệ: characters.charm.lo'],
    ['an unknown font', design({ characters: { font: 'Comic' } }), 'Font hoặc kiểu chữ không hợp lệ'],
    ['an unknown mode', design({ characters: { mode: 'phang' } }), 'Font hoặc kiểu chữ không hợp lệ'],
    ['an unknown printer', design({ machine: 'x1' }), 'Máy in không hợp lệ'],
    ['a robot timetable on a charm', design({ importedTimetable: robotRecord() }), 'Mẫu robot chỉ dành cho thời khóa biểu.'],
    ['a broken robot timetable', design({ product: 'timetable', importedTimetable: {} }), 'Mẫu 3MF không hợp lệ.'],
    // A template field must name a value of the completed design, under the product's own root.
    ['a template field on a missing value', design({ templateConfig: configOf('characters.charm.nope', 'number') }), 'Thông số không tồn tại: characters.charm.nope'],
    ['a template field of the wrong type', design({ templateConfig: configOf('characters.size', 'text') }), 'Loại thông số không khớp: characters.size'],
    ['a template field outside the charm root', design({ templateConfig: configOf('settings.x', 'number') }), 'Trường cấu hình không hợp lệ.'],
    // The template comes first, before the design's own checks.
    ['a bad template on a design of another schema', design({ schemaVersion: 2, templateConfig: { version: 2 } }), 'Bộ cấu hình mẫu không hợp lệ.'],
    // Stickers pass the sticker rules.
    ['stickers of a bad code', design({ stickers: { 'tim vui': [] } }), 'Sticker không hợp lệ'],
    ['a sticker mesh of a bad colour', design({ stickers: { tim: [{ color: 'red', triangles: [0, 0, 0, 1, 0, 0, 0, 1, 0] }] } }), 'Mesh sticker không hợp lệ'],
  ])('%s is refused', (_, value, message) => {
    expect(() => checkDocument(value, FONTS)).toThrow(message);
  });

  test('a template configuration is checked against the completed design and kept first', () => {
    const doc = checkDocument(design({ templateConfig: { ...configOf('characters.charm.lo.d', 'number'), extra: 1 } }), FONTS);
    expect(Object.keys(doc)[0]).toBe('templateConfig');
    expect(doc.templateConfig).toEqual({ version: 1, groups: [{ label: 'Mẫu', fields: [{ path: 'characters.charm.lo.d', label: 'Lỗ', type: 'number' }] }] });
  });

  test('a design without stickers or printer is completed, in member order', () => {
    const doc = checkDocument(design({ characters: { text: 'AB', font: 'system:' + 'a'.repeat(64), charm: { lo: { d: 2 } } } }), FONTS);
    expect(Object.keys(doc)).toEqual(['schemaVersion', 'machine', 'stickers', 'id', 'revision', 'product', 'characters', 'settings']);
    expect(doc.machine).toBe('bambu');
    expect(doc.stickers).toEqual({});
    expect(doc.characters.text).toBe('AB');
    expect(doc.characters.size).toBe(8);
    expect(doc.characters.charm.lo).toMatchObject({ d: 2, hinh: 'tron', vat: 0.6 });
    expect(doc.characters.charm.dang).toBe('om');
  });

  test('opening a file: size, JSON, then the policy', () => {
    const keycapOnly = policyWith(['keycap']);
    expect(() => readDesignText('{}', 12_582_913, FONTS, keycapOnly)).toThrow('File vượt 12 MB');
    expect(() => readDesignText('{', 10, FONTS, keycapOnly)).toThrow('Thiết kế không hợp lệ');
    expect(() => readDesignText(JSON.stringify(design()), 10, FONTS, keycapOnly)).toThrow('Sản phẩm chưa có trong bản trải nghiệm');
    expect(readDesignText(JSON.stringify(design()), 10, FONTS, policyWith(['keycap', 'charm'])).product).toBe('charm');
  });
});
