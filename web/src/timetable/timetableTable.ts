// The timetable catalogue as the page reads it: the default board, the
// fonts the board may use, the number ranges and the value lists. It is the
// very JSON file the native timetable builder compiles in, taken in when the
// page is built, so the page and the builder cannot disagree.
import catalogue from '../../../src/timetable/timetable_catalog.json';

export type SettingValue = number | boolean | string | SettingValue[] | { [key: string]: SettingValue };
export type TimetableSettings = Record<string, SettingValue>;

export interface TimetableFont {
  ma: string;
  ten: string;
  tep: string;
  nhom: string;
  khongDau?: boolean;
}

export interface NumberRange {
  min: number;
  max: number;
  step: number | 'any';
}

const DEFAULTS = catalogue.defaults as unknown as TimetableSettings;

export const TIMETABLE_FONTS: readonly TimetableFont[] = catalogue.fonts as TimetableFont[];

// The builder's ranges, and the ranges of list entries that the page
// offers on top (the builder bounds those by its own magnitude limit).
export const TIMETABLE_RANGES: Readonly<Record<string, NumberRange>> = {
  ...(catalogue.ranges as Record<string, NumberRange>),
  'buoi.soTiet': { min: 1, max: 12, step: 1 },
  'monHoc.ds.so': { min: 1, max: 50, step: 1 },
  'sticker.ds.x': { min: -400, max: 400, step: 'any' },
  'sticker.ds.y': { min: -400, max: 400, step: 'any' },
  'sticker.ds.xoay': { min: -400, max: 400, step: 'any' },
  'sticker.ds.tyLe': { min: 0.01, max: 400, step: 'any' },
};

// Value lists of the select inputs; the font lists stay empty in the
// catalogue (the font table fills them) and are left out here.
export const TIMETABLE_ENUMS: Readonly<Record<string, readonly string[]>> = {
  ...Object.fromEntries(Object.entries(catalogue.enums as Record<string, string[]>).filter(([, list]) => list.length > 0)),
  'charm.lo.hinh': ['tron', 'giot'],
  'charm.lo.huongSlot': ['ngang', 'doc'],
};

// A fresh deep copy of the default board.
export function defaultSettings(): TimetableSettings {
  return structuredClone(DEFAULTS);
}
