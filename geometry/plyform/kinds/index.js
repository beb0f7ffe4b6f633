// The kind modules of the model program, one per template app kind, each
// exporting `variants` (the catalogue), `templates` (the system template
// pack) and `build(params, ctx)`.
//
// The list is explicit so the bundle holds exactly these modules. This file
// lists the first seven kinds; the other fourteen are listed in
// ./more-2.js and ./more-3.js, each kept by its own author: add your kind's
// import and its entry there, not here, so that the lists merge cleanly.
import * as vase from './vase.js';
import * as keychain from './keychain.js';
import * as lamp from './lamp.js';
import * as qr from './qr.js';
import * as clicker from './clicker.js';
import * as gift from './gift.js';
import * as frame from './frame.js';
import { kinds as more2 } from './more-2.js';
import { kinds as more3 } from './more-3.js';

// Every kind of the launcher, in its order, with its shown name.
export const KIND_NAMES = {
  vase: 'Bình hoa',
  keychain: 'Móc khóa mẫu',
  lamp: 'Đèn trang trí',
  qr: 'Bảng mã QR',
  clicker: 'Đồ chơi bấm',
  gift: 'Quà tặng',
  frame: 'Khung trang trí',
  utility: 'Đồ dùng',
  litho: 'Ảnh xuyên sáng',
  neon: 'Bảng chữ',
  poster: 'Bảng tên',
  baby: 'Đồ dùng cho bé',
  pframe: 'Khung ảnh',
  dough: 'Khuôn bánh',
  board: 'Bảng trang trí',
  flexi: 'Đồ chơi khớp',
  puff: 'Hộp và khay',
  sleeve: 'Vỏ lon và cốc',
  pen: 'Ống bút',
  puffy: 'Chữ phồng',
  keepsake: 'Quà lưu niệm',
};

const listed = { vase, keychain, lamp, qr, clicker, gift, frame, ...more2, ...more3 };

// The kinds present in this build, in launcher order.
export const kinds = Object.fromEntries(
  Object.keys(KIND_NAMES)
    .filter((id) => listed[id])
    .map((id) => [id, listed[id]]),
);

// Parameters every build starts from, before the variant's preset and the
// template's values. `font` and `infoFont` are font ids of the manifest.
export const CATALOG_DEFAULTS = {
  font: 'noto',
  infoFont: 'noto-regular',
  base_color: '#62baa1',
  accent_color: '#8b5cf6',
};

// catalog.json: the defaults and every kind's variants with their presets.
export function catalog() {
  return {
    defaults: { ...CATALOG_DEFAULTS },
    catalog: Object.fromEntries(
      Object.entries(kinds).map(([id, kind]) => [id, kind.variants.map((v) => ({ id: v.id, preset: { ...v.preset } }))]),
    ),
  };
}

// The parameters of one build, merged as the page merges them.
export function parametersOf(kind, variant, values = {}) {
  const found = kinds[kind]?.variants.find((v) => v.id === variant);
  return { ...CATALOG_DEFAULTS, ...(found?.preset ?? {}), ...values, kind, variant };
}

// Kinds whose variant takes two fonts: {main, info}.
export function usesTwoFonts(kind, variant) {
  return (kind === 'qr' && String(variant).startsWith('sign-')) || (kind === 'keychain' && variant === 'monogram');
}
