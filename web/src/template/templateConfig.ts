// A template's own list of editable settings (`TemplateConfig`): checked
// against the design it belongs to and the app that opens it, and returned
// in a normalised form that keeps only the members the field grid reads.
import { getValue } from './templatePath';

export type FieldType = 'text' | 'number' | 'boolean' | 'color' | 'select' | 'font';
export type FieldScalar = string | number | boolean;

export interface FieldOption {
  label: string;
  value: FieldScalar;
  previewUrl?: string;
}

export interface TemplateField {
  path: string;
  label: string;
  type: FieldType;
  min?: number;
  max?: number;
  step?: number;
  maxLength?: number;
  options?: FieldOption[];
  showIf?: { path: string; equals: FieldScalar };
}

export interface TemplateGroup {
  label: string;
  fields: TemplateField[];
}

export interface TemplateConfig {
  version: 1;
  groups: TemplateGroup[];
}

export const CONFIG_INVALID = 'Bộ cấu hình mẫu không hợp lệ.';
export const GROUP_INVALID = 'Nhóm cấu hình không hợp lệ.';
export const FIELD_INVALID = 'Trường cấu hình không hợp lệ.';
export const TEXT_LENGTH_INVALID = 'Độ dài chữ không hợp lệ.';
export const OPTIONS_INVALID = 'Danh sách lựa chọn không hợp lệ.';
export const SHOW_IF_INVALID = 'Điều kiện hiển thị không hợp lệ.';

const MAX_GROUPS = 20;
const MAX_GROUP_FIELDS = 50;
const MAX_FIELDS = 150;
const LIMIT_BOUND = 100_000;
const FIELD_TYPES: readonly string[] = ['text', 'number', 'boolean', 'color', 'select', 'font'];
const PATH_FORM = /^[A-Za-z0-9_]+(\.[A-Za-z0-9_]+)*$/;
const COLOR_FORM = /^#[0-9a-fA-F]{6}$/;
const PREVIEW_FORM = /^\/fonts\/previews\/plyform-[a-z0-9-]+\.svg$/;

const ROOTS_BY_APP: Record<string, readonly string[]> = {
  maker: ['values', 'text', 'edits', 'mesh'],
  text: ['parameters'],
  keycap: ['characters'],
  charm: ['characters'],
  timetable: ['settings', 'importedTimetable'],
};

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isText(value: unknown, maxLength: number): value is string {
  return typeof value === 'string' && value.trim() !== '' && value.length <= maxLength;
}

function isScalar(value: unknown): value is FieldScalar {
  return typeof value === 'string' || typeof value === 'boolean' || (typeof value === 'number' && Number.isFinite(value));
}

function fail(message: string): never {
  throw new Error(message);
}

// The path's first segment must be one of the app's roots; a design drawn by
// a template renderer may also reach that renderer's own values.
function pathAllowed(path: string, document: Json, app: string): boolean {
  const roots = ROOTS_BY_APP[app];
  if (!roots) return false;
  if (roots.includes(path.split('.')[0])) return true;
  if (app === 'maker' && document.renderer === 'plyform' && path.startsWith('parameters.values.')) return true;
  return document.renderer === 'scad' && path.startsWith('scad.values.');
}

function typeMatches(type: FieldType, value: unknown): boolean {
  if (type === 'number') return typeof value === 'number';
  if (type === 'boolean') return typeof value === 'boolean';
  if (type === 'select') return isScalar(value);
  return typeof value === 'string';
}

function checkLimits(field: Json, path: string, value: number): Pick<TemplateField, 'min' | 'max' | 'step'> {
  const limits: Pick<TemplateField, 'min' | 'max' | 'step'> = {};
  for (const key of ['min', 'max', 'step'] as const) {
    const limit = field[key];
    if (limit === undefined) continue;
    if (typeof limit !== 'number' || !Number.isFinite(limit) || Math.abs(limit) > LIMIT_BOUND) fail(`Giới hạn không hợp lệ: ${path}`);
    limits[key] = limit;
  }
  if (limits.step !== undefined && limits.step <= 0) fail(`Giới hạn không hợp lệ: ${path}`);
  if (limits.min !== undefined && limits.max !== undefined && limits.min > limits.max) fail(`Giới hạn không hợp lệ: ${path}`);
  if ((limits.min !== undefined && value < limits.min) || (limits.max !== undefined && value > limits.max)) {
    fail(`Giá trị ngoài giới hạn: ${path}`);
  }
  return limits;
}

function checkOptions(raw: unknown, type: FieldType, current: unknown): FieldOption[] {
  if (!Array.isArray(raw) || raw.length < 1 || raw.length > 100) fail(OPTIONS_INVALID);
  const options = raw.map((entry): FieldOption => {
    if (!isObject(entry) || !isText(entry.label, 100) || !isScalar(entry.value) || typeof entry.value !== typeof current) {
      fail(OPTIONS_INVALID);
    }
    const option: FieldOption = { label: entry.label, value: entry.value };
    if (type === 'font' && typeof entry.previewUrl === 'string' && PREVIEW_FORM.test(entry.previewUrl)) {
      option.previewUrl = entry.previewUrl;
    }
    return option;
  });
  if (!options.some((option) => option.value === current)) fail(OPTIONS_INVALID);
  return options;
}

function checkField(raw: unknown, document: Json, app: string, seen: Set<string>): TemplateField {
  if (!isObject(raw) || !isText(raw.label, 100)) fail(FIELD_INVALID);
  const path = raw.path;
  if (typeof path !== 'string' || path.length > 200 || !PATH_FORM.test(path)) fail(FIELD_INVALID);
  if (!pathAllowed(path, document, app) || seen.has(path)) fail(FIELD_INVALID);
  if (typeof raw.type !== 'string' || !FIELD_TYPES.includes(raw.type)) fail(FIELD_INVALID);
  seen.add(path);
  const type = raw.type as FieldType;
  const current = getValue(document, path);
  if (!typeMatches(type, current)) fail(`Loại thông số không khớp: ${path}`);

  const field: TemplateField = { path, label: raw.label, type };
  if (type === 'number') Object.assign(field, checkLimits(raw, path, current as number));
  if (type === 'color' && !COLOR_FORM.test(current as string)) fail(`Màu không hợp lệ: ${path}`);
  if (raw.maxLength !== undefined) {
    const length = raw.maxLength;
    const fits = typeof length === 'number' && Number.isInteger(length) && length >= 1 && length <= 400;
    if (type !== 'text' || !fits || (current as string).length > length) fail(TEXT_LENGTH_INVALID);
    field.maxLength = length;
  }
  if (type === 'select' || (type === 'font' && raw.options !== undefined)) field.options = checkOptions(raw.options, type, current);
  else if (raw.options !== undefined) fail(OPTIONS_INVALID);
  if (raw.showIf !== undefined) field.showIf = checkShowIf(raw.showIf, document);
  return field;
}

function checkShowIf(raw: unknown, document: Json): { path: string; equals: FieldScalar } {
  if (!isObject(raw) || typeof raw.path !== 'string' || !isScalar(raw.equals)) fail(SHOW_IF_INVALID);
  try {
    getValue(document, raw.path);
  } catch {
    fail(SHOW_IF_INVALID);
  }
  return { path: raw.path, equals: raw.equals };
}

// Checks a configuration against the design document and app; nothing in,
// nothing out. Every refusal throws one of the messages above.
export function checkTemplateConfig(configuration: unknown, document: unknown, app: string): TemplateConfig | undefined {
  if (configuration === undefined || configuration === null) return undefined;
  if (!isObject(configuration) || configuration.version !== 1) fail(CONFIG_INVALID);
  const groups = configuration.groups;
  if (!Array.isArray(groups) || groups.length < 1 || groups.length > MAX_GROUPS) fail(CONFIG_INVALID);
  const design = isObject(document) ? document : {};
  const seen = new Set<string>();
  let fieldCount = 0;
  const normalised = groups.map((group): TemplateGroup => {
    if (!isObject(group) || !isText(group.label, 80)) fail(GROUP_INVALID);
    const fields = group.fields;
    if (!Array.isArray(fields) || fields.length < 1 || fields.length > MAX_GROUP_FIELDS) fail(GROUP_INVALID);
    return {
      label: group.label,
      fields: fields.map((field) => {
        fieldCount += 1;
        if (fieldCount > MAX_FIELDS) fail(FIELD_INVALID);
        return checkField(field, design, app, seen);
      }),
    };
  });
  return { version: 1, groups: normalised };
}
