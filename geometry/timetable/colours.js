// The colour of a board part, looked up again by its code in the request's
// colour object `mau` when a build reuses the kept geometry. A code outside
// the table, or a member that is absent or null, keeps the stored colour.
const DIRECT = {
  nen: 'nen',
  'lop-mat': 'lop',
  nhan: 'nhan',
  'de-buoi': 'nhan',
  'chu-ngay': 'chuNgay',
  'chu-tieu-de': 'chuTieuDe',
  'nen-tieu-de': 'nenTieuDe',
  'the-ten': 'theTen',
  'chu-the-ten': 'chuTheTen',
  'nen-the-ten': 'nenTheTen',
  'nhan-buoi': 'nhanBuoi',
};
const NUMBERED = [
  [/^nhan-[0-9]+$/, 'nhan'],
  [/^de-buoi-[0-9]+$/, 'nhan'],
  [/^chu-ngay-[0-9]+$/, 'chuNgay'],
  [/^chu-buoi-[0-9]+$/, 'nhanBuoi'],
  [/^mon-[0-9]+-than$/, 'theMon'],
  [/^mon-[0-9]+-chu$/, 'chuTheMon'],
  [/^mon-[0-9]+-nen$/, 'nenTheMon'],
];
export const DAY_PART_CODES = ['buoi-sang', 'buoi-chieu', 'buoi-toi'];

function member(object, name) {
  return object !== null && typeof object === 'object' && Object.hasOwn(object, name) ? object[name] : undefined;
}

function present(value) {
  return value !== undefined && value !== null && value !== '';
}

export function colourMember(code) {
  if (Object.hasOwn(DIRECT, code)) return DIRECT[code];
  for (const [pattern, name] of NUMBERED) if (pattern.test(code)) return name;
  return null;
}

export function colourOf(code, mau, stored) {
  const dayPart = DAY_PART_CODES.indexOf(code);
  if (dayPart >= 0) {
    const list = member(mau, 'buoi');
    const entry = Array.isArray(list) ? list[dayPart] : undefined;
    if (present(entry)) return entry;
    const base = member(mau, 'nen');
    return present(base) ? base : stored;
  }
  const name = colourMember(code);
  if (name === null) return stored;
  const value = member(mau, name);
  return value === undefined || value === null ? stored : value;
}
