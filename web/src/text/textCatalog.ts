// The text-product catalogue as the page reads it: defaults, product
// presets, number ranges, products, field labels and options, and the
// built-in fonts. It is the very JSON file the native text builder compiles
// in, taken in when the page is built.
import catalog from '../../../src/native_text/text_catalog.json';

export type ParameterValue = string | number | boolean | null | unknown[];
export type TextParameters = Record<string, ParameterValue>;

export interface ParameterRange {
  min: number;
  max: number;
  buoc?: number;
  keo?: { min: number; max: number };
}

export interface TextProduct {
  ma: string;
  ten: string;
  bieuTuong: string;
  tieuDe: string;
  tienToTep: string;
}

export interface FieldOption {
  value: string | number | boolean;
  label: string;
}

export interface CatalogField {
  label: string;
  options: FieldOption[];
}

export interface CatalogFont {
  value: string;
  label: string;
}

export interface CharactersCatalog {
  defaults: TextParameters;
  presets: Record<string, TextParameters>;
  ranges: Record<string, ParameterRange>;
  products: TextProduct[];
  fields: Record<string, CatalogField>;
  fonts: CatalogFont[];
}

export const CHARACTERS_CATALOG = catalog as unknown as CharactersCatalog;
export const DEFAULTS = CHARACTERS_CATALOG.defaults;
export const RANGES = CHARACTERS_CATALOG.ranges;
export const FIELDS = CHARACTERS_CATALOG.fields;
export const PRODUCTS = CHARACTERS_CATALOG.products;
export const PRESETS = CHARACTERS_CATALOG.presets;
export const CATALOG_FONTS = CHARACTERS_CATALOG.fonts;

export const DEFAULT_FONT = 'BeVietnamProBold';

export function fieldLabel(key: string): string {
  return FIELDS[key]?.label || key;
}
