// The prices of the quote tool: the older formula (`computeLegacyQuote`),
// the custom rule (`computeCustomQuote`), the filament stock list
// (`normaliseMaterials`) and the reading of an imported data file
// (`readQuoteImport`). Every failure is an Error with the user's sentence.

export interface LegacyQuoteInput {
  hours: number;
  minutes: number;
  weightG: number;
  pricePerKg: number;
  machinePowerW: number;
  electricityPriceKwh: number;
  depreciationPerHour: number;
  extraFee: number;
}

export interface LegacyQuoteResult {
  materialCost: number;
  electricityCost: number;
  depreciationCost: number;
  internalTotal: number;
  customerTotal: number;
}

export interface CustomQuoteInput {
  grams: number;
  materialPerKg: number;
  wastePercent: number;
  hours: number;
  watts: number;
  electricityPerKwh: number;
  machinePerHour: number;
  labor: number;
  other: number;
  quantity: number;
  markupPercent: number;
  discountPercent: number;
}

export interface CustomQuoteResult {
  material: number;
  energy: number;
  machine: number;
  cost: number;
  total: number;
  unitPrice: number;
  profit: number;
}

export interface QuoteMaterial {
  id: string;
  name: string;
  brand: string;
  pricePerKg: number;
  category: string;
  color: string;
  colorHex: string;
  inStock: boolean;
}

export interface QuoteShop {
  name: string;
  phone: string;
  notes: string;
  bin: string;
  account: string;
}

export interface QuoteHistoryEntry {
  id: string;
  date: string;
  customer: string;
  note: string;
  input: LegacyQuoteInput;
}

export const LEGACY_FIELDS: readonly { key: keyof LegacyQuoteInput; label: string }[] = [
  { key: 'hours', label: 'Giờ in' },
  { key: 'minutes', label: 'Phút in' },
  { key: 'weightG', label: 'Khối lượng in (g)' },
  { key: 'pricePerKg', label: 'Đơn giá nhựa / kg' },
  { key: 'machinePowerW', label: 'Công suất máy in' },
  { key: 'electricityPriceKwh', label: 'Điện / kWh' },
  { key: 'depreciationPerHour', label: 'Khấu hao / giờ' },
  { key: 'extraFee', label: 'Phụ phí' },
];

export const DEFAULT_LEGACY_INPUT: LegacyQuoteInput = {
  hours: 10,
  minutes: 14,
  weightG: 394,
  pricePerKg: 300000,
  machinePowerW: 200,
  electricityPriceKwh: 5000,
  depreciationPerHour: 4000,
  extraFee: 10000,
};

export const CUSTOM_FIELDS: readonly { key: keyof CustomQuoteInput; label: string }[] = [
  { key: 'grams', label: 'Khối lượng nhựa (g)' },
  { key: 'materialPerKg', label: 'Giá nhựa / kg (đ)' },
  { key: 'wastePercent', label: 'Hao hụt (%)' },
  { key: 'hours', label: 'Thời gian in (giờ)' },
  { key: 'watts', label: 'Công suất máy (W)' },
  { key: 'electricityPerKwh', label: 'Giá điện / kWh (đ)' },
  { key: 'machinePerHour', label: 'Khấu hao máy / giờ (đ)' },
  { key: 'labor', label: 'Công hoàn thiện (đ)' },
  { key: 'other', label: 'Chi phí khác (đ)' },
  { key: 'quantity', label: 'Số sản phẩm trong mẻ' },
  { key: 'markupPercent', label: 'Cộng lãi trên chi phí (%)' },
  { key: 'discountPercent', label: 'Giảm giá (%)' },
];

export const DEFAULT_CUSTOM_INPUT: CustomQuoteInput = {
  grams: 100,
  materialPerKg: 200000,
  wastePercent: 10,
  hours: 2,
  watts: 100,
  electricityPerKwh: 3000,
  machinePerHour: 5000,
  labor: 10000,
  other: 0,
  quantity: 1,
  markupPercent: 30,
  discountPercent: 0,
};

export const DEFAULT_SHOP: QuoteShop = { name: 'Brelvo', phone: '', notes: '', bin: '', account: '' };
export const DEFAULT_NOTE = 'In 3D';
export const DEFAULT_PRODUCT = 'Móc khóa in 3D';
export const MAX_AMOUNT = 10_000_000_000;
export const MAX_MATERIALS = 2000;
export const MAX_HISTORY = 500;
export const IMPORT_LIMIT_BYTES = 4_194_304;
const DEFAULT_COLOR_HEX = '#3b82f6';

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// Halves go upward, the way the sheet has always rounded.
const roundHalfUp = (value: number) => Math.floor(value + 0.5);

export function computeLegacyQuote(input: unknown): LegacyQuoteResult {
  const source = isRecord(input) ? input : {};
  for (const { key } of LEGACY_FIELDS) {
    const value = source[key];
    if (typeof value !== 'number' || !Number.isFinite(value) || value < 0 || value > MAX_AMOUNT) {
      throw new Error(`Thông số báo giá không hợp lệ: ${key}`);
    }
  }
  const p = source as unknown as LegacyQuoteInput;
  if (p.minutes >= 60) throw new Error('Số phút phải nhỏ hơn 60');
  const t = p.hours + p.minutes / 60;
  const materialCost = (p.weightG / 1000) * p.pricePerKg;
  const electricityCost = (p.machinePowerW / 1000) * p.electricityPriceKwh * t;
  const depreciationCost = p.depreciationPerHour * t;
  const internalTotal = roundHalfUp((materialCost + electricityCost + depreciationCost) / 1000) * 1000;
  const customerTotal = Math.ceil((internalTotal * 2.25 + p.extraFee) / 1000) * 1000;
  if (!Number.isSafeInteger(customerTotal)) throw new Error('Tổng tiền quá lớn');
  return { materialCost, electricityCost, depreciationCost, internalTotal, customerTotal };
}

export function computeCustomQuote(input: unknown): CustomQuoteResult {
  const source = isRecord(input) ? input : {};
  for (const { key } of CUSTOM_FIELDS) {
    if (!(key in source)) continue;
    const value = source[key];
    if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) throw new Error(`Giá trị không hợp lệ: ${key}`);
  }
  for (const { key } of CUSTOM_FIELDS) {
    if (!(key in source)) throw new Error(`Thiếu thông số: ${key}`);
  }
  const p = source as unknown as CustomQuoteInput;
  if (!Number.isInteger(p.quantity) || p.quantity < 1 || p.discountPercent > 100 || p.wastePercent > 1000 || p.markupPercent > 1000) {
    throw new Error('Số lượng hoặc phần trăm không hợp lệ');
  }
  const material = (p.grams / 1000) * p.materialPerKg * (1 + p.wastePercent / 100);
  const energy = ((p.hours * p.watts) / 1000) * p.electricityPerKwh;
  const machine = p.hours * p.machinePerHour;
  const cost = material + energy + machine + p.labor + p.other;
  const total = roundHalfUp(cost * (1 + p.markupPercent / 100) * (1 - p.discountPercent / 100));
  if (!Number.isSafeInteger(total)) throw new Error('Tổng tiền quá lớn');
  return {
    material: roundHalfUp(material),
    energy: roundHalfUp(energy),
    machine: roundHalfUp(machine),
    cost: roundHalfUp(cost),
    total,
    unitPrice: roundHalfUp(total / p.quantity),
    profit: roundHalfUp(total - cost),
  };
}

const cut = (value: unknown, limit: number) => (value === undefined || value === null ? '' : String(value)).slice(0, limit);

export function normaliseMaterials(value: unknown): QuoteMaterial[] {
  if (!Array.isArray(value) || value.length > MAX_MATERIALS) throw new Error('Kho nhựa không hợp lệ');
  return value.map((entry) => {
    if (!isRecord(entry)) throw new Error('Vật liệu không hợp lệ');
    const { name, pricePerKg } = entry;
    if (typeof name !== 'string' || name.length > 180) throw new Error('Vật liệu không hợp lệ');
    if (typeof pricePerKg !== 'number' || !Number.isFinite(pricePerKg) || pricePerKg < 0 || pricePerKg > MAX_AMOUNT) {
      throw new Error('Vật liệu không hợp lệ');
    }
    const id = cut(entry.id, 100);
    const colorHex = typeof entry.colorHex === 'string' && /^#[0-9a-fA-F]{6}$/.test(entry.colorHex) ? entry.colorHex : DEFAULT_COLOR_HEX;
    return {
      id: id !== '' ? id : crypto.randomUUID(),
      name,
      brand: cut(entry.brand, 100),
      pricePerKg,
      category: entry.category === undefined || entry.category === null ? 'PLA' : cut(entry.category, 50),
      color: cut(entry.color, 100),
      colorHex,
      inStock: entry.inStock !== false,
    };
  });
}

export function newMaterial(): QuoteMaterial {
  return {
    id: crypto.randomUUID(),
    name: 'Nhựa mới',
    brand: '',
    pricePerKg: 300000,
    category: 'PLA',
    color: '',
    colorHex: DEFAULT_COLOR_HEX,
    inStock: true,
  };
}

export interface QuoteImport {
  materials?: QuoteMaterial[];
  input?: LegacyQuoteInput;
  history?: QuoteHistoryEntry[];
  shop?: QuoteShop;
  customer?: string;
  note?: string;
}

function legacyInputOf(value: unknown): LegacyQuoteInput {
  computeLegacyQuote(value);
  const source = value as Record<string, number>;
  return Object.fromEntries(LEGACY_FIELDS.map(({ key }) => [key, source[key]])) as unknown as LegacyQuoteInput;
}

function historyOf(value: unknown): QuoteHistoryEntry[] {
  if (!Array.isArray(value) || value.length > MAX_HISTORY) throw new Error('Lịch sử không hợp lệ');
  return value.map((entry) => {
    if (!isRecord(entry)) throw new Error('Lịch sử không hợp lệ');
    const input = legacyInputOf(entry.input);
    const { id, date } = entry;
    if (typeof id !== 'string' || id === '' || typeof date !== 'string' || Number.isNaN(Date.parse(date))) {
      throw new Error('Metadata lịch sử không hợp lệ');
    }
    return { id: id.slice(0, 100), date, customer: cut(entry.customer, 400), note: cut(entry.note, 400), input };
  });
}

// What an imported file holds, checked whole before anything is applied.
export function readQuoteImport(data: unknown, currentInput: LegacyQuoteInput): QuoteImport {
  const found: QuoteImport = {};
  const record = isRecord(data) ? data : undefined;
  const materials = Array.isArray(data) ? data : record?.materials ?? record?.local_materials;
  if (materials !== undefined) found.materials = normaliseMaterials(materials);
  if (record?.input !== undefined) {
    found.input = legacyInputOf(record.input);
    found.customer = cut(record.customer, 400);
    found.note = cut(record.note, 400);
  }
  if (record?.settings !== undefined) {
    const settings = isRecord(record.settings) ? record.settings : {};
    const base = found.input ?? currentInput;
    // A value the file's settings leave out stays as the page has it now,
    // not as the file's own input says.
    const pick = (key: 'machinePowerW' | 'electricityPriceKwh' | 'depreciationPerHour') =>
      settings[key] !== undefined ? settings[key] : currentInput[key];
    found.input = legacyInputOf({
      ...base,
      machinePowerW: pick('machinePowerW'),
      electricityPriceKwh: pick('electricityPriceKwh'),
      depreciationPerHour: pick('depreciationPerHour'),
    });
  }
  if (record?.history !== undefined) found.history = historyOf(record.history);
  if (record?.shop !== undefined) {
    const shop = isRecord(record.shop) ? record.shop : {};
    found.shop = {
      name: cut(shop.name, 400),
      phone: cut(shop.phone, 400),
      notes: cut(shop.notes, 400),
      bin: cut(shop.bin, 400),
      account: cut(shop.account, 400),
    };
  }
  if (Object.keys(found).length === 0) throw new Error('Không tìm thấy kho nhựa hoặc báo giá trong file');
  return found;
}

export const IMPORT_TOO_LARGE = 'Tệp vượt 4 MB';

export function parseQuoteFile(text: string, size: number, currentInput: LegacyQuoteInput): QuoteImport {
  if (size > IMPORT_LIMIT_BYTES) throw new Error(IMPORT_TOO_LARGE);
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    throw new Error('Không nhập được dữ liệu');
  }
  return readQuoteImport(data, currentInput);
}

// A chosen file: its size is checked before anything of it is read.
export async function readQuoteFile(file: { size: number; text: () => Promise<string> }, currentInput: LegacyQuoteInput): Promise<QuoteImport> {
  if (file.size > IMPORT_LIMIT_BYTES) throw new Error(IMPORT_TOO_LARGE);
  return parseQuoteFile(await file.text(), file.size, currentInput);
}

const money = new Intl.NumberFormat('vi-VN', { style: 'currency', currency: 'VND', maximumFractionDigits: 0 });
export const formatMoney = (value: number) => money.format(value);
