// Template configuration fields over "parameters.values.<key>", as the
// kinds list them in their `templates`; the template pack groups them by
// `group` (default "Thông số").
import { FONTS, fontPreviewUrl } from '../fonts.js';

const at = (key) => `parameters.values.${key}`;

export const number = (key, label, min, max, step = 1, group) => ({ path: at(key), label, type: 'number', min, max, step, group });
export const text = (key, label, maxLength = 60, group) => ({ path: at(key), label, type: 'text', maxLength, group });
export const color = (key, label, group = 'Màu sắc') => ({ path: at(key), label, type: 'color', group });
export const toggle = (key, label, group) => ({ path: at(key), label, type: 'boolean', group });
export const select = (key, label, options, group) => ({
  path: at(key),
  label,
  type: 'select',
  options: options.map(([value, optionLabel]) => ({ label: optionLabel, value })),
  group,
});

// A font picker over the runtime's fonts, each with the page's sample of it.
export const fontChoice = (key = 'font', label = 'Font chữ', group) => ({
  path: at(key),
  label,
  type: 'font',
  options: FONTS.map((f) => ({ label: f.name, value: f.id, previewUrl: fontPreviewUrl(f.id) })),
  group,
});

function groupOf(key) {
  if (key.endsWith('color')) return 'Màu sắc';
  if (['text', 'text_size', 'text_relief', 'font'].includes(key)) return 'Chữ';
  return 'Thông số';
}

// The editable fields of a template from a kind's field table: the values
// the table knows (picture and code data come from the page's own inputs),
// grouped as the editor shows them.
export function groupedFields(values, table) {
  return Object.keys(values)
    .filter((key) => table[key])
    .map((key) => ({ path: at(key), ...table[key], group: groupOf(key) }));
}
