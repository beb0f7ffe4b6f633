// The text-product catalogue the native side compiles in, bundled with
// the program: defaults, presets, ranges, control options and pack fonts.
import catalog from '../../src/native_text/text_catalog.json' with { type: 'json' };

export const CATALOG = catalog;
export const DEFAULTS = catalog.defaults;
export const PRESETS = catalog.presets;
export const RANGES = catalog.ranges;
export const FIELDS = catalog.fields;
export const PACK_FONT_FILES = catalog.fonts.map((entry) => entry.value + '.ttf');
export const PRODUCT_CODES = Object.keys(catalog.presets);

export function hasOwn(object, key) {
  return object !== null && typeof object === 'object' && Object.prototype.hasOwnProperty.call(object, key);
}
