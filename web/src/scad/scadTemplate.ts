// SCAD templates (`ScadTemplate`, renderer "scad", design file ".kvtscad"):
// a template of any design studio that carries an OpenSCAD program with its
// values instead of a studio design. `checkScadTemplate` answers a checked
// deep copy or throws the Vietnamese message of the first rule broken; the
// colour keys say which values colour the program's parts.
import { checkTemplateConfig, type TemplateConfig } from '../template/templateConfig';

export type ScadValue = string | number | boolean;
export type ScadApp = 'maker' | 'text' | 'keycap' | 'charm' | 'timetable';

export interface ScadSource {
  version: 1;
  source: string;
  values: Record<string, ScadValue>;
  defaultValues: Record<string, ScadValue>;
  files: Record<string, string>;
  source3mf?: string;
}

export interface ScadTemplate {
  schemaVersion: 1;
  renderer: 'scad';
  app: ScadApp;
  id: string;
  revision: number;
  name: string;
  scad: ScadSource;
  templateConfig?: TemplateConfig;
}

export const SCAD_APPS: readonly string[] = ['maker', 'text', 'keycap', 'charm', 'timetable'];

export const SCAD_DOCUMENT_INVALID = 'Mẫu SCAD không hợp lệ.';
export const SCAD_SOURCE_INVALID = 'Nguồn SCAD không hợp lệ.';
export const SCAD_COUNT_INVALID = 'Thông số SCAD không hợp lệ.';
export const SCAD_VALUE_INVALID = 'Giá trị SCAD không hợp lệ.';
export const SCAD_FILE_INVALID = 'Tài nguyên SCAD không hợp lệ.';
export const SCAD_TOO_LARGE = 'File 3MF hoặc gói SCAD vượt giới hạn.';
export const SCAD_CONFIG_OUTSIDE = 'Cấu hình chỉ được chỉnh thông số SCAD.';
export const SCAD_CONFIG_MISSING = 'Mẫu cần bộ cấu hình thông số.';

export const SCAD_VALUES_PREFIX = 'scad.values.';
const MAX_SOURCE = 2_000_000;
const MAX_VALUES = 150;
const MAX_NUMBER = 100_000;
const MAX_TEXT = 400;
const MAX_FILES = 100;
const MAX_PATH = 180;
const MAX_SOURCE_3MF = 24_000_000;
const MAX_TOTAL = 28_000_000;

const UUID_FORM = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;
const RESERVED_KEYS = new Set(['constructor', 'prototype', '__proto__']);
const PATH_CHARACTERS = /^[\p{L}\p{Nd}_ ./-]+$/u;
const PATH_EXTENSION = /\.(scad|svg|stl|dxf|png|ttf|otf)$/i;
// Names a desktop file system will not create, with or without an extension.
const RESERVED_NAME = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$/i;
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;
const COLOUR = /^#[0-9a-fA-F]{6}$/;

type Json = Record<string, unknown>;

export function isPlainObject(value: unknown): value is Json {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

function fail(message: string): never {
  throw new Error(message);
}

function isName(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '' && value.length <= 100;
}

function scalarOk(value: unknown): value is ScadValue {
  if (typeof value === 'boolean') return true;
  if (typeof value === 'string') return value.length <= MAX_TEXT;
  return typeof value === 'number' && Number.isFinite(value) && Math.abs(value) <= MAX_NUMBER;
}

function checkValues(values: Json, defaults: Json): void {
  const keys = Object.keys(values);
  if (keys.length > MAX_VALUES || keys.length !== Object.keys(defaults).length) fail(SCAD_COUNT_INVALID);
  for (const key of keys) {
    if (!IDENTIFIER.test(key) || RESERVED_KEYS.has(key) || !Object.prototype.hasOwnProperty.call(defaults, key)) fail(SCAD_VALUE_INVALID);
    const value = values[key];
    const fallback = defaults[key];
    if (!scalarOk(value) || !scalarOk(fallback) || typeof value !== typeof fallback) fail(SCAD_VALUE_INVALID);
  }
}

// A relative path inside the program's folder: no absolute path, no way up
// and no name a desktop file system refuses.
export function scadFilePathOk(path: string): boolean {
  if (path.length === 0 || path.length > MAX_PATH || !PATH_CHARACTERS.test(path) || !PATH_EXTENSION.test(path)) return false;
  if (path.startsWith('/')) return false;
  return path.split('/').every((segment) => segment !== '' && segment !== '..' && !RESERVED_NAME.test(segment.trim()));
}

function checkFiles(files: Json): number {
  const paths = Object.keys(files);
  if (paths.length > MAX_FILES) fail(SCAD_FILE_INVALID);
  let total = 0;
  for (const path of paths) {
    const content = files[path];
    if (!scadFilePathOk(path) || typeof content !== 'string' || content.length % 4 !== 0 || !BASE64.test(content)) fail(SCAD_FILE_INVALID);
    total += content.length;
  }
  return total;
}

function checkScadSource(raw: unknown): ScadSource {
  if (!isPlainObject(raw) || raw.version !== 1) fail(SCAD_SOURCE_INVALID);
  const { source, values, defaultValues } = raw;
  const files = raw.files ?? {};
  if (typeof source !== 'string' || source.trim() === '' || source.length > MAX_SOURCE) fail(SCAD_SOURCE_INVALID);
  if (!isPlainObject(values) || !isPlainObject(defaultValues) || !isPlainObject(files)) fail(SCAD_SOURCE_INVALID);
  checkValues(values, defaultValues);
  let total = source.length + checkFiles(files);
  const source3mf = raw.source3mf;
  if (source3mf !== undefined) {
    if (typeof source3mf !== 'string' || !source3mf.startsWith('UEsDB') || source3mf.length > MAX_SOURCE_3MF) fail(SCAD_TOO_LARGE);
    total += source3mf.length;
  }
  if (total > MAX_TOTAL) fail(SCAD_TOO_LARGE);
  const checked: ScadSource = {
    version: 1,
    source,
    values: structuredClone(values) as Record<string, ScadValue>,
    defaultValues: structuredClone(defaultValues) as Record<string, ScadValue>,
    files: structuredClone(files) as Record<string, string>,
  };
  if (source3mf !== undefined) checked.source3mf = source3mf as string;
  return checked;
}

// Every field of the configuration may only reach the program's values.
function checkConfigPaths(configuration: unknown): void {
  if (!isPlainObject(configuration) || !Array.isArray(configuration.groups)) return;
  for (const group of configuration.groups) {
    if (!isPlainObject(group) || !Array.isArray(group.fields)) continue;
    for (const field of group.fields) {
      if (isPlainObject(field) && typeof field.path === 'string' && !field.path.startsWith(SCAD_VALUES_PREFIX)) fail(SCAD_CONFIG_OUTSIDE);
    }
  }
}

export function isScadDocument(document: unknown): boolean {
  return isPlainObject(document) && document.renderer === 'scad';
}

// Checks a SCAD template for the app that opens it (any of the five design
// apps when none is given) and answers a deep copy with exactly its members.
export function checkScadTemplate(document: unknown, expectedApp?: string): ScadTemplate {
  if (!isPlainObject(document)) fail(SCAD_DOCUMENT_INVALID);
  const { schemaVersion, renderer, app, id, revision, name } = document;
  const documentOk =
    schemaVersion === 1 &&
    renderer === 'scad' &&
    typeof app === 'string' &&
    SCAD_APPS.includes(app) &&
    (expectedApp === undefined || app === expectedApp) &&
    typeof id === 'string' &&
    UUID_FORM.test(id) &&
    Number.isSafeInteger(revision) &&
    (revision as number) >= 0 &&
    isName(name);
  if (!documentOk) fail(SCAD_DOCUMENT_INVALID);
  const scad = checkScadSource(document.scad);
  const configuration = document.templateConfig ?? undefined;
  if (configuration === undefined && Object.keys(scad.values).length > 0) fail(SCAD_CONFIG_MISSING);
  checkConfigPaths(configuration);
  const checked: ScadTemplate = { schemaVersion: 1, renderer: 'scad', app: app as ScadApp, id: id as string, revision: revision as number, name: name as string, scad };
  const normalised = checkTemplateConfig(configuration, checked, app as string);
  if (normalised) checked.templateConfig = normalised;
  return checked;
}

// ---- Colour keys --------------------------------------------------------------

export interface ColourKey {
  key: string;
  colour: string;
}

// The key colour of the colour key at a position: #010001, #010002, …
export function keyColour(position: number): string {
  return `#${(65537 + position).toString(16).padStart(6, '0')}`;
}

export function isColourText(value: unknown): value is string {
  return typeof value === 'string' && COLOUR.test(value);
}

// The keys of a values object that hold a colour, sorted.
export function colourKeysOf(values: Record<string, unknown>): string[] {
  return Object.keys(values)
    .filter((key) => isColourText(values[key]))
    .sort();
}

// The colour keys of the values among the template's colour keys, each with
// the key colour of its position there.
export function colourList(values: Record<string, unknown>, colourKeys: readonly string[]): ColourKey[] {
  const list: ColourKey[] = [];
  colourKeys.forEach((key, position) => {
    if (isColourText(values[key])) list.push({ key, colour: keyColour(position) });
  });
  return list;
}

// The editor's build key: the values without their colour keys, so that a
// colour change never rebuilds.
export function buildKeyOf(values: Record<string, unknown>, colourKeys: readonly string[]): string {
  const kept: Record<string, unknown> = {};
  for (const key of Object.keys(values)) if (!colourKeys.includes(key)) kept[key] = values[key];
  return JSON.stringify(kept);
}
