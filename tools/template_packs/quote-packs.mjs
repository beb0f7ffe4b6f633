// The quote tool's system packs: price presets for the older sheet
// ("quote-legacy": its input, customer and note) and for the custom rule
// ("quote-custom": its input, customer and product). They leave the shop
// and the bank details alone, so the user's own stay in place; the gallery
// draws the quote picture itself.
import { appPack } from './pack-kit.mjs';

const LEGACY_TEMPLATES = [
  {
    name: 'Móc khóa nhỏ',
    category: 'Đồ nhỏ',
    description: 'Móc khóa tên khoảng 12 g nhựa PLA, in dưới một giờ.',
    document: {
      p: { hours: 0, minutes: 45, weightG: 12, pricePerKg: 300000, machinePowerW: 150, electricityPriceKwh: 3000, depreciationPerHour: 4000, extraFee: 5000 },
      note: 'Móc khóa tên in 3D',
    },
  },
  {
    name: 'Mô hình trưng bày',
    category: 'Mô hình',
    description: 'Mô hình cỡ vừa khoảng 180 g, in hơn sáu giờ, có phí hoàn thiện.',
    document: {
      p: { hours: 6, minutes: 30, weightG: 180, pricePerKg: 350000, machinePowerW: 200, electricityPriceKwh: 3000, depreciationPerHour: 5000, extraFee: 30000 },
      note: 'Mô hình trưng bày in 3D',
    },
  },
  {
    name: 'Đơn in lớn PETG',
    category: 'Đơn lớn',
    description: 'Chi tiết kỹ thuật khoảng 800 g PETG, in gần một ngày.',
    document: {
      p: { hours: 20, minutes: 0, weightG: 800, pricePerKg: 420000, machinePowerW: 250, electricityPriceKwh: 3000, depreciationPerHour: 6000, extraFee: 50000 },
      note: 'Chi tiết kỹ thuật PETG',
    },
  },
];

const CUSTOM_TEMPLATES = [
  {
    name: 'Lô móc khóa sự kiện',
    category: 'Theo lô',
    description: '20 móc khóa trong một mẻ in, hao hụt 10 %, lãi 40 %.',
    document: {
      p: { grams: 240, materialPerKg: 300000, wastePercent: 10, hours: 5, watts: 150, electricityPerKwh: 3000, machinePerHour: 5000, labor: 40000, other: 20000, quantity: 20, markupPercent: 40, discountPercent: 0 },
      product: 'Móc khóa sự kiện in 3D',
    },
  },
  {
    name: 'Quà tặng cá nhân hóa',
    category: 'Quà tặng',
    description: 'Một món quà in nhiều màu, có công hoàn thiện và hộp đựng.',
    document: {
      p: { grams: 90, materialPerKg: 350000, wastePercent: 15, hours: 4, watts: 150, electricityPerKwh: 3000, machinePerHour: 6000, labor: 30000, other: 25000, quantity: 1, markupPercent: 60, discountPercent: 0 },
      product: 'Quà tặng in 3D',
    },
  },
  {
    name: 'Đơn sỉ giảm giá',
    category: 'Theo lô',
    description: '100 chi tiết nhỏ giao sỉ, lãi 30 % và giảm 5 % cho khách quen.',
    document: {
      p: { grams: 1200, materialPerKg: 280000, wastePercent: 8, hours: 18, watts: 200, electricityPerKwh: 3000, machinePerHour: 5000, labor: 100000, other: 50000, quantity: 100, markupPercent: 30, discountPercent: 5 },
      product: 'Chi tiết in 3D giao sỉ',
    },
  },
];

export function quoteLegacyPack() {
  return appPack('quote-legacy', LEGACY_TEMPLATES, (entry) => structuredClone(entry.document));
}

export function quoteCustomPack() {
  return appPack('quote-custom', CUSTOM_TEMPLATES, (entry) => structuredClone(entry.document));
}
