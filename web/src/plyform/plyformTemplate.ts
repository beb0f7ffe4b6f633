// The parametric template document (`PlyformTemplate`, also the ".kvtform"
// design file): its check, the colour keys of a values object with their
// key colours, and the build key that leaves the colours out so that a
// colour change never rebuilds.
import { TEMPLATE_APPS } from '../frame/registry';
import { checkTemplateConfig, type TemplateConfig, type TemplateField } from '../template/templateConfig';
import { getValue } from '../template/templatePath';
import { colourKeys, isColour } from './colourKeys';

export { colourKeys, isColour, keyColour } from './colourKeys';

export type PlyformValue = number | string | boolean;
export type PlyformValues = Record<string, PlyformValue>;

export interface PlyformParameters {
  version: 1;
  kind: string;
  variant: string;
  values: PlyformValues;
  defaultValues: PlyformValues;
  colorMap: Record<string, string>;
}

export interface PlyformTemplate {
  schemaVersion: 1;
  renderer: 'plyform';
  app: 'maker';
  id: string;
  revision: number;
  name: string;
  parameters: PlyformParameters;
  templateConfig: TemplateConfig;
}

export const TEMPLATE_INVALID = 'Mẫu tham số không hợp lệ.';
export const PARAMETERS_INVALID = 'Thông số mẫu không hợp lệ.';
export const COLOR_MAP_INVALID = 'Bảng màu mẫu không hợp lệ.';
export const VALUE_COUNT_INVALID = 'Số thông số không hợp lệ.';
export const VALUE_INVALID = 'Giá trị thông số không hợp lệ.';
export const CONFIG_OUTSIDE = 'Cấu hình chỉ được chỉnh thông số của mẫu.';
export const OUT_OF_LIMITS = 'Thông số nằm ngoài giới hạn: ';

export const KINDS: readonly string[] = TEMPLATE_APPS.map((entry) => entry.kind);
export const MAX_VALUES = 150;
export const MAX_COLOR_MAP = 50;
export const MAX_NUMBER = 100_000;
export const MAX_TEXT = 400;
// The picture and shape values carry their data as text and may be longer.
export const LONG_TEXT_LIMITS: Readonly<Record<string, number>> = { svgPaths: 1_000_000, musicCodePaths: 1_000_000, photos: 1_400_000 };

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const VARIANT = /^[a-z0-9-]{1,80}$/;
const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;
const BLOCKED_KEYS = new Set(['constructor', '__proto__', 'prototype']);
const COLOR_MAP_KEY = /^part_color_[0-9]+$/;
const VALUES_PREFIX = 'parameters.values.';

function fail(message: string): never {
  throw new Error(message);
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}


function textLimit(key: string): number {
  return LONG_TEXT_LIMITS[key] ?? MAX_TEXT;
}

function checkValue(key: string, value: unknown, fallback: unknown): void {
  if (!IDENTIFIER.test(key) || BLOCKED_KEYS.has(key)) fail(VALUE_INVALID);
  if (typeof value !== typeof fallback) fail(VALUE_INVALID);
  if (typeof value === 'number') {
    if (!Number.isFinite(value) || Math.abs(value) > MAX_NUMBER || !Number.isFinite(fallback as number)) fail(VALUE_INVALID);
  } else if (typeof value === 'string') {
    const limit = textLimit(key);
    if (value.length > limit || (fallback as string).length > limit) fail(VALUE_INVALID);
  } else if (typeof value !== 'boolean') {
    fail(VALUE_INVALID);
  }
}

function checkValues(values: Record<string, unknown>, defaults: Record<string, unknown>): void {
  const keys = Object.keys(values);
  const count = keys.length;
  if (count < 1 || count > MAX_VALUES || Object.keys(defaults).length !== count) fail(VALUE_COUNT_INVALID);
  for (const key of keys) {
    if (!Object.prototype.hasOwnProperty.call(defaults, key)) fail(VALUE_INVALID);
    checkValue(key, values[key], defaults[key]);
  }
}

function checkColorMap(colorMap: unknown, values: Record<string, unknown>): Record<string, string> {
  if (!isPlainObject(colorMap)) fail(COLOR_MAP_INVALID);
  const entries = Object.entries(colorMap);
  if (entries.length > MAX_COLOR_MAP) fail(COLOR_MAP_INVALID);
  for (const [key, colour] of entries) {
    if (!COLOR_MAP_KEY.test(key) || !isColour(colour) || !Object.prototype.hasOwnProperty.call(values, key)) fail(COLOR_MAP_INVALID);
  }
  return { ...(colorMap as Record<string, string>) };
}

function checkParameters(parameters: unknown): PlyformParameters {
  if (!isPlainObject(parameters)) fail(PARAMETERS_INVALID);
  const { version, kind, variant, values, defaultValues } = parameters;
  if (version !== 1 || typeof kind !== 'string' || !KINDS.includes(kind) || typeof variant !== 'string' || !VARIANT.test(variant)) fail(PARAMETERS_INVALID);
  if (!isPlainObject(values) || !isPlainObject(defaultValues)) fail(PARAMETERS_INVALID);
  checkValues(values, defaultValues);
  const colorMap = checkColorMap(parameters.colorMap, values);
  return {
    version: 1,
    kind,
    variant,
    values: structuredClone(values) as PlyformValues,
    defaultValues: structuredClone(defaultValues) as PlyformValues,
    colorMap,
  };
}

// Every field's current value within the field's own limits.
function checkFieldLimits(field: TemplateField, document: unknown): void {
  const value = getValue(document, field.path);
  const inside = (() => {
    switch (field.type) {
      case 'number':
        return typeof value === 'number' && (field.min === undefined || value >= field.min) && (field.max === undefined || value <= field.max);
      case 'color':
        return isColour(value);
      case 'select':
        return (field.options ?? []).some((option) => option.value === value);
      case 'text':
        return typeof value === 'string' && value.length <= (field.maxLength ?? MAX_TEXT);
      default:
        return true;
    }
  })();
  if (!inside) fail(OUT_OF_LIMITS + field.label);
}

function checkConfiguration(configuration: unknown, document: Record<string, unknown>): TemplateConfig {
  if (!isPlainObject(configuration)) fail(CONFIG_OUTSIDE);
  const groups = configuration.groups;
  if (Array.isArray(groups)) {
    for (const group of groups) {
      const fields = isPlainObject(group) ? group.fields : undefined;
      if (!Array.isArray(fields)) continue;
      for (const field of fields) {
        if (isPlainObject(field) && !(typeof field.path === 'string' && field.path.startsWith(VALUES_PREFIX))) fail(CONFIG_OUTSIDE);
      }
    }
  }
  const checked = checkTemplateConfig(configuration, document, 'maker');
  if (!checked) fail(CONFIG_OUTSIDE);
  for (const group of checked.groups) for (const field of group.fields) checkFieldLimits(field, document);
  return checked;
}

// Checks a template document (for an expected app when one is given) and
// answers a fresh copy holding exactly the document's members.
export function checkPlyformTemplate(document: unknown, expectedApp?: string): PlyformTemplate {
  if (!isPlainObject(document)) fail(TEMPLATE_INVALID);
  const { schemaVersion, renderer, app, id, revision, name } = document;
  const appOk = app === 'maker' && (expectedApp === undefined || app === expectedApp);
  if (schemaVersion !== 1 || renderer !== 'plyform' || !appOk) fail(TEMPLATE_INVALID);
  if (typeof id !== 'string' || !UUID.test(id)) fail(TEMPLATE_INVALID);
  if (typeof revision !== 'number' || !Number.isSafeInteger(revision) || revision < 0) fail(TEMPLATE_INVALID);
  if (typeof name !== 'string' || name.trim() === '' || name.length > 100) fail(TEMPLATE_INVALID);
  const parameters = checkParameters(document.parameters);
  const rebuilt = { schemaVersion: 1 as const, renderer: 'plyform' as const, app: 'maker' as const, id, revision, name, parameters };
  const templateConfig = checkConfiguration(document.templateConfig, rebuilt);
  return { ...rebuilt, templateConfig };
}


// What a build depends on: the values without their colours.
export function buildKey(values: Readonly<Record<string, unknown>>): string {
  const colours = new Set(colourKeys(values));
  const kept: Record<string, unknown> = {};
  for (const key of Object.keys(values)) if (!colours.has(key)) kept[key] = values[key];
  return JSON.stringify(kept);
}
