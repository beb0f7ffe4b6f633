import { describe, expect, test } from 'vitest';
import jsQR from 'jsqr';
import { crc16CcittFalse } from '../../../geometry/text/vietqr_payload.js';
import {
  buildTransferQrPayload,
  cleanTransferDescription,
  qrField,
  qrModules,
  qrPixels,
  QR_PICTURE_WIDTH,
} from './transferQr';
import {
  computeCustomQuote,
  computeLegacyQuote,
  DEFAULT_CUSTOM_INPUT,
  DEFAULT_LEGACY_INPUT,
  normaliseMaterials,
  parseQuoteFile,
  readQuoteFile,
  readQuoteImport,
} from './quoteLogic';

const WORKED =
  '00020101021238540010A00000072701240006970436011001234567890208QRIBFTTA530370454063910005802VN62090805In 3D630441FA';

describe('transfer payment text', () => {
  test('worked example and CRC check value', () => {
    expect(buildTransferQrPayload('970436', '0123456789', 391000, 'In 3D')).toBe(WORKED);
    expect(crc16CcittFalse('123456789')).toBe('29B1');
    expect(buildTransferQrPayload('970436', '0123456789', 391000, 'In 3D')).toBe(
      buildTransferQrPayload('970436', '0123456789', 391000, 'In 3D'),
    );
  });

  test.each([
    ['Móc khóa in 3D', 'Moc khoa in 3D'],
    ['Đồ chơi đẹp!', 'Do choi dep'],
    ['', ''],
    ['😀★', ''],
    ['abcdefghijklmnopqrstuvwxyz0123', 'abcdefghijklmnopqrstuvwxy'],
  ])('description %j is cleaned to %j', (raw, clean) => {
    expect(cleanTransferDescription(raw)).toBe(clean);
    const text = buildTransferQrPayload('970436', '1', 1000, raw);
    if (clean === '') expect(text).toMatch(/5802VN6304[0-9A-F]{4}$/);
    else expect(text).toContain(qrField('62', qrField('08', clean)));
  });

  test.each([
    ['97043', '0123', 1000],
    ['9704361', '0123', 1000],
    ['97043a', '0123', 1000],
    ['970436', '', 1000],
    ['970436', '1'.repeat(20), 1000],
    ['970436', '0123', 0],
    ['970436', '0123', 10.5],
    ['970436', '0123', 10_000_000_000_000],
    ['970436', '0123', Number.NaN],
  ])('refuses bin %j account %j amount %j', (bin, account, amount) => {
    expect(() => buildTransferQrPayload(bin, account, amount, 'x')).toThrow('BIN, tài khoản hoặc số tiền không hợp lệ');
  });

  test('accepts the largest amount and a 19-digit account', () => {
    const text = buildTransferQrPayload('970436', '1'.repeat(19), 9_999_999_999_999, '');
    expect(text).toContain('54139999999999999');
  });

  test('a field over 99 characters is refused', () => {
    expect(qrField('08', 'x'.repeat(99))).toHaveLength(103);
    expect(() => qrField('08', 'x'.repeat(100))).toThrow('Trường QR quá dài');
  });
});

describe('transfer QR symbol', () => {
  test.each([4, 2])('decodes back to the payment text with a quiet zone of %i', (quiet) => {
    const text = buildTransferQrPayload('970436', '0123456789', 391000, 'Móc khóa in 3D');
    const modules = qrModules(text, quiet);
    expect(modules[0].every((dark) => !dark)).toBe(true);
    expect(modules[quiet][quiet]).toBe(true);
    const pixels = qrPixels(modules);
    expect(pixels.length).toBe(QR_PICTURE_WIDTH * QR_PICTURE_WIDTH * 4);
    const decoded = jsQR(pixels, QR_PICTURE_WIDTH, QR_PICTURE_WIDTH);
    expect(decoded?.data).toBe(text);
  });
});

describe('older quote formula', () => {
  test('defaults', () => {
    const result = computeLegacyQuote(DEFAULT_LEGACY_INPUT);
    expect(result.materialCost).toBeCloseTo(118200, 6);
    expect(result.electricityCost).toBeCloseTo(10233.333, 2);
    expect(result.depreciationCost).toBeCloseTo(40933.333, 2);
    expect(result.internalTotal).toBe(169000);
    expect(result.customerTotal).toBe(391000);
  });

  test.each([
    // weight 1000 g at 100,500 a kg, nothing else: internal 100,500 goes up.
    [{ weightG: 1000, pricePerKg: 100500 }, 101000, Math.ceil((101000 * 2.25) / 1000) * 1000],
    [{ weightG: 1000, pricePerKg: 100499 }, 100000, 225000],
    [{ weightG: 1000, pricePerKg: 100000, extraFee: 1 }, 100000, 226000],
  ])('rounding of %j', (change, internal, customer) => {
    const input = { ...DEFAULT_LEGACY_INPUT, hours: 0, minutes: 0, extraFee: 0, ...change };
    const result = computeLegacyQuote(input);
    expect(result.internalTotal).toBe(internal);
    expect(result.customerTotal).toBe(customer);
  });

  test.each([
    [{ minutes: 60 }, 'Số phút phải nhỏ hơn 60'],
    [{ hours: -1 }, 'Thông số báo giá không hợp lệ: hours'],
    [{ weightG: Number.NaN }, 'Thông số báo giá không hợp lệ: weightG'],
    [{ extraFee: 10_000_000_001 }, 'Thông số báo giá không hợp lệ: extraFee'],
    [{ pricePerKg: undefined }, 'Thông số báo giá không hợp lệ: pricePerKg'],
  ])('refuses %j', (change, message) => {
    expect(() => computeLegacyQuote({ ...DEFAULT_LEGACY_INPUT, ...change })).toThrow(message);
  });

  test('59 minutes computes', () => {
    expect(computeLegacyQuote({ ...DEFAULT_LEGACY_INPUT, minutes: 59 }).customerTotal).toBeGreaterThan(0);
  });
});

describe('custom quote rule', () => {
  test('defaults', () => {
    expect(computeCustomQuote(DEFAULT_CUSTOM_INPUT)).toEqual({
      material: 22000,
      energy: 600,
      machine: 10000,
      cost: 42600,
      total: 55380,
      unitPrice: 55380,
      profit: 12780,
    });
  });

  test('discount of 100 gives 0, which no QR accepts', () => {
    const result = computeCustomQuote({ ...DEFAULT_CUSTOM_INPUT, discountPercent: 100 });
    expect(result.total).toBe(0);
    expect(() => buildTransferQrPayload('970436', '1', result.total, 'x')).toThrow('BIN, tài khoản hoặc số tiền không hợp lệ');
  });

  test('unit price divides the batch', () => {
    expect(computeCustomQuote({ ...DEFAULT_CUSTOM_INPUT, quantity: 3 }).unitPrice).toBe(18460);
  });

  test.each([
    [{ quantity: 0 }, 'Số lượng hoặc phần trăm không hợp lệ'],
    [{ quantity: 1.5 }, 'Số lượng hoặc phần trăm không hợp lệ'],
    [{ discountPercent: 101 }, 'Số lượng hoặc phần trăm không hợp lệ'],
    [{ markupPercent: 1001 }, 'Số lượng hoặc phần trăm không hợp lệ'],
    [{ labor: -1 }, 'Giá trị không hợp lệ: labor'],
    [{ grams: Number.POSITIVE_INFINITY }, 'Giá trị không hợp lệ: grams'],
    [{ grams: 1e200, materialPerKg: 1e200 }, 'Tổng tiền quá lớn'],
  ])('refuses %j', (change, message) => {
    expect(() => computeCustomQuote({ ...DEFAULT_CUSTOM_INPUT, ...change })).toThrow(message);
  });

  test('a missing key is named', () => {
    const { other: _other, ...rest } = DEFAULT_CUSTOM_INPUT;
    expect(() => computeCustomQuote(rest)).toThrow('Thiếu thông số: other');
  });
});

describe('stock list and import', () => {
  test('materials are rebuilt with their limits and defaults', () => {
    const [material] = normaliseMaterials([{ name: 'PETG đen', pricePerKg: 250000, colorHex: '#ABCDEF', brand: 'b'.repeat(150), inStock: 0 }]);
    expect(material).toMatchObject({ name: 'PETG đen', category: 'PLA', colorHex: '#ABCDEF', inStock: true, color: '' });
    expect(material.brand).toHaveLength(100);
    expect(material.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(normaliseMaterials([{ name: 'x', pricePerKg: 1, colorHex: 'red', inStock: false }])[0]).toMatchObject({ colorHex: '#3b82f6', inStock: false });
  });

  test.each([
    [{}, 'Kho nhựa không hợp lệ'],
    [new Array(2001).fill({ name: 'x', pricePerKg: 1 }), 'Kho nhựa không hợp lệ'],
    [[{ name: 'x' }], 'Vật liệu không hợp lệ'],
    [[{ name: 'x'.repeat(181), pricePerKg: 1 }], 'Vật liệu không hợp lệ'],
    [[null], 'Vật liệu không hợp lệ'],
  ])('refuses stock list %#', (value, message) => {
    expect(() => normaliseMaterials(value)).toThrow(message);
  });

  test('a bare list replaces the stock list only', () => {
    const found = readQuoteImport([{ name: 'PLA', pricePerKg: 1 }], DEFAULT_LEGACY_INPUT);
    expect(Object.keys(found)).toEqual(['materials']);
  });

  test('settings apply over the current input', () => {
    const found = readQuoteImport({ settings: { machinePowerW: 350 } }, DEFAULT_LEGACY_INPUT);
    expect(found.input).toEqual({ ...DEFAULT_LEGACY_INPUT, machinePowerW: 350 });
  });

  // The file's input is taken, and its settings over it; a setting the file
  // leaves out is the page's own, not the one in the file's input.
  test('settings the file leaves out come from the current input, not the file\'s', () => {
    const current = { ...DEFAULT_LEGACY_INPUT, electricityPriceKwh: 3500, depreciationPerHour: 6000 };
    const fileInput = { ...DEFAULT_LEGACY_INPUT, hours: 2, electricityPriceKwh: 9000, depreciationPerHour: 1 };
    const found = readQuoteImport({ input: fileInput, settings: { machinePowerW: 350 } }, current);
    expect(found.input).toEqual({ ...fileInput, machinePowerW: 350, electricityPriceKwh: 3500, depreciationPerHour: 6000 });
  });

  test('a full export reads back', () => {
    const entry = { id: 'a', date: '2026-01-02T03:04:05.000Z', customer: 'An', note: 'In 3D', input: DEFAULT_LEGACY_INPUT };
    const text = JSON.stringify({ schemaVersion: 1, local_materials: [], shop: { name: 'Xưởng', bin: '970436' }, history: [entry] }, null, 2);
    const found = parseQuoteFile(text, text.length, DEFAULT_LEGACY_INPUT);
    expect(found.materials).toEqual([]);
    expect(found.shop).toEqual({ name: 'Xưởng', phone: '', notes: '', bin: '970436', account: '' });
    expect(found.history).toEqual([entry]);
  });

  test.each([
    [{ history: new Array(501).fill({}) }, 'Lịch sử không hợp lệ'],
    [{ history: [{ id: 'a', date: 'hôm qua', input: DEFAULT_LEGACY_INPUT }] }, 'Metadata lịch sử không hợp lệ'],
    [{ history: [{ id: 'a', date: '2026-01-01', input: { ...DEFAULT_LEGACY_INPUT, minutes: 70 } }] }, 'Số phút phải nhỏ hơn 60'],
    [{ schemaVersion: 1 }, 'Không tìm thấy kho nhựa hoặc báo giá trong file'],
    [{ input: { hours: 1 } }, 'Thông số báo giá không hợp lệ: minutes'],
  ])('refuses import %#', (value, message) => {
    expect(() => readQuoteImport(value, DEFAULT_LEGACY_INPUT)).toThrow(message);
  });

  test('size and syntax of the file', async () => {
    expect(() => parseQuoteFile('[]', 4_194_305, DEFAULT_LEGACY_INPUT)).toThrow('Tệp vượt 4 MB');
    // A file over the limit is refused before its text is asked for.
    let read = false;
    await expect(readQuoteFile({ size: 4_194_305, text: async () => ((read = true), '[]') }, DEFAULT_LEGACY_INPUT)).rejects.toThrow('Tệp vượt 4 MB');
    expect(read).toBe(false);
    await expect(readQuoteFile({ size: 2, text: async () => '[]' }, DEFAULT_LEGACY_INPUT)).resolves.toEqual({ materials: [] });
    expect(() => parseQuoteFile('{', 1, DEFAULT_LEGACY_INPUT)).toThrow('Không nhập được dữ liệu');
  });
});
