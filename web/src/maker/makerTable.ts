// The maker's field table as the page reads it: SPEC (headings and fields
// in order), the defaults V, the mode names, the values each mode lays over
// V, and the named configurations. It is the very JSON file the native
// maker core compiles in, taken in when the page is built.
import table from '../../../src/maker/maker_fields.json';

export type FieldValue = number | boolean | string;
export type Values = Record<string, FieldValue>;

export interface SpecHeading {
  g: string;
  st?: number;
  mode?: string;
}

export interface SpecField {
  id: string;
  t: 'r' | 'c' | 's' | 'x' | 'f' | 'a';
  l: string;
  min?: number;
  max?: number;
  step?: number;
  u?: string;
  h?: string;
  mode?: string;
  dep?: string;
  opts?: [string, string][];
  [member: string]: unknown;
}

export type SpecEntry = SpecHeading | SpecField;

export interface Preset {
  nm: string;
  d: string;
  m: string;
  v: Values;
}

export const SPEC = table.SPEC as unknown as SpecEntry[];
export const V = table.V as unknown as Values;
export const MODENAME = table.MODENAME as Record<string, string>;
export const MODEPRESET = table.MODEPRESET as unknown as Record<string, Values>;
export const PRESETS = table.PRESETS as unknown as Preset[];
export const PARTNICE = table.PARTNICE as Record<string, string>;

export const MODES = Object.keys(MODENAME);

export function isField(entry: SpecEntry): entry is SpecField {
  return typeof (entry as SpecField).id === 'string';
}

export const FIELDS: SpecField[] = SPEC.filter(isField);
export const FIELD_BY_ID = new Map(FIELDS.map((field) => [field.id, field]));
