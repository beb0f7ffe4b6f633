// Test-print records of a template: which printer, material, nozzle, layer
// height and clearance gave a good (or a bad) print. The user's own records
// live in the web view's local storage; a system template pack may publish
// its own. Every list is checked and rebuilt on each read and write, so a
// damaged or hand-edited list never reaches the page.

export type PrintResult = 'passed' | 'failed' | 'pending';

export interface PrintProfile {
  id: string;
  templateId: string;
  printer: string;
  material: string;
  nozzle: number;
  layer: number;
  clearance: number;
  result: PrintResult;
  notes: string;
  photo?: string;
  date: string;
}

export type ProfileOutcome<T> = { ok: true; value: T } | { ok: false; error: string };

export const PRINT_PROFILES_KEY = 'brelvo-print-profiles-v1';
export const MAX_PROFILES = 200;
export const MAX_PROFILE_TEXT = 1000;
export const MAX_PHOTO_CHARS = 700_000;
export const MAX_PHOTO_BYTES = 500_000;
export const MAX_IMPORT_BYTES = 8_388_608;
export const EXPORT_FILE_NAME = 'ho-so-in-thu.json';

export const LIST_INVALID_TEXT = 'Hồ sơ không hợp lệ hoặc vượt 200 bản.';
export const RECORD_INVALID_TEXT = 'Thông số hoặc ảnh hồ sơ in không hợp lệ.';
export const PUBLISHED_OTHER_TEMPLATE_TEXT = 'Hồ sơ in thử thuộc mẫu khác.';
export const IMPORT_OTHER_TEMPLATE_TEXT = 'Hồ sơ thuộc mẫu khác.';
export const IMPORT_TOO_LARGE_TEXT = 'Hồ sơ vượt 8 MB.';
export const PHOTO_TOO_LARGE_TEXT = 'Ảnh tối đa 500 KB.';
export const PHOTO_UNREADABLE_TEXT = 'Không đọc được ảnh.';

export const RESULT_LABELS: Record<PrintResult, string> = {
  pending: 'Chưa in thử',
  passed: 'Đã in đạt',
  failed: 'In chưa đạt',
};

const PHOTO_PATTERN = /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/]+={0,2}$/;

function text(value: unknown, required: boolean): string | null {
  if (typeof value !== 'string' || value.length > MAX_PROFILE_TEXT) return null;
  if (required && value.trim() === '') return null;
  return value;
}

function numberIn(value: unknown, low: number, high: number): number | null {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < low || value > high) return null;
  return value;
}

function isResult(value: unknown): value is PrintResult {
  return value === 'passed' || value === 'failed' || value === 'pending';
}

function photoOf(value: unknown): string | undefined | null {
  if (value === undefined) return undefined;
  if (typeof value !== 'string' || value.length > MAX_PHOTO_CHARS || !PHOTO_PATTERN.test(value)) return null;
  return value;
}

// One record rebuilt with exactly the known members, in stored order, or null.
function checkRecord(value: unknown): PrintProfile | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const id = text(v.id, true);
  const templateId = text(v.templateId, true);
  const printer = text(v.printer, true);
  const material = text(v.material, true);
  const nozzle = numberIn(v.nozzle, 0.1, 2);
  const layer = nozzle === null ? null : numberIn(v.layer, 0.04, nozzle);
  const clearance = numberIn(v.clearance, 0, 3);
  const notes = text(v.notes, false);
  const photo = photoOf(v.photo);
  const date = text(v.date, true);
  if (id === null || templateId === null || printer === null || material === null) return null;
  if (nozzle === null || layer === null || clearance === null || notes === null || photo === null) return null;
  if (!isResult(v.result) || date === null || Number.isNaN(Date.parse(date))) return null;
  return {
    id, templateId, printer, material, nozzle, layer, clearance, result: v.result, notes,
    ...(photo !== undefined ? { photo } : {}),
    date,
  };
}

export function checkProfiles(value: unknown): ProfileOutcome<PrintProfile[]> {
  if (!Array.isArray(value) || value.length > MAX_PROFILES) return { ok: false, error: LIST_INVALID_TEXT };
  const seen = new Set<string>();
  const records: PrintProfile[] = [];
  for (const item of value) {
    const record = checkRecord(item);
    if (record === null || seen.has(record.id)) return { ok: false, error: RECORD_INVALID_TEXT };
    seen.add(record.id);
    records.push(record);
  }
  return { ok: true, value: records };
}

// The records a system template pack publishes for one of its templates.
export function checkPublishedProfiles(value: unknown, templateId: string): ProfileOutcome<PrintProfile[]> {
  const checked = checkProfiles(value);
  if (!checked.ok) return checked;
  if (checked.value.some((r) => r.templateId !== templateId)) return { ok: false, error: PUBLISHED_OTHER_TEMPLATE_TEXT };
  return checked;
}

export function readStoredProfiles(storage: Storage = localStorage): ProfileOutcome<PrintProfile[]> {
  let raw: string | null;
  try {
    raw = storage.getItem(PRINT_PROFILES_KEY);
  } catch {
    return { ok: false, error: LIST_INVALID_TEXT };
  }
  if (raw === null) return { ok: true, value: [] };
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return { ok: false, error: LIST_INVALID_TEXT };
  }
  return checkProfiles(parsed);
}

export const PRINT_PROFILES_BACKUP_KEY = 'brelvo-print-profiles-v1-damaged';
export const RESET_UNAVAILABLE_TEXT = 'Không cất được danh sách hỏng; danh sách chưa được đặt lại.';

// A stored list that cannot be read is put aside under its backup key (the
// last damaged one replacing an earlier), and the list starts empty: new
// records can be saved again, and nothing of the old one is thrown away.
export function resetDamagedProfiles(storage: Storage = localStorage): ProfileOutcome<PrintProfile[]> {
  try {
    const damaged = storage.getItem(PRINT_PROFILES_KEY);
    if (damaged !== null) storage.setItem(PRINT_PROFILES_BACKUP_KEY, damaged);
    storage.setItem(PRINT_PROFILES_KEY, '[]');
  } catch {
    return { ok: false, error: RESET_UNAVAILABLE_TEXT };
  }
  return { ok: true, value: [] };
}

export function writeStoredProfiles(list: unknown, storage: Storage = localStorage): ProfileOutcome<PrintProfile[]> {
  const checked = checkProfiles(list);
  if (!checked.ok) return checked;
  try {
    storage.setItem(PRINT_PROFILES_KEY, JSON.stringify(checked.value));
  } catch {
    // A full local storage: nothing was stored, and the user must know.
    return { ok: false, error: 'Không lưu được hồ sơ trên máy này.' };
  }
  return checked;
}

// Merges an imported list into the stored one: imported records replace
// stored ones with the same id and go after all the others.
export function mergeImported(stored: PrintProfile[], imported: PrintProfile[]): PrintProfile[] {
  const ids = new Set(imported.map((r) => r.id));
  return [...stored.filter((r) => !ids.has(r.id)), ...imported];
}

// Checks the text of an imported file for one template.
export function parseImport(source: string, byteSize: number, templateId: string): ProfileOutcome<PrintProfile[]> {
  if (byteSize > MAX_IMPORT_BYTES) return { ok: false, error: IMPORT_TOO_LARGE_TEXT };
  let parsed: unknown;
  try {
    parsed = JSON.parse(source);
  } catch {
    return { ok: false, error: LIST_INVALID_TEXT };
  }
  const checked = checkProfiles(parsed);
  if (!checked.ok) return checked;
  if (checked.value.some((r) => r.templateId !== templateId)) return { ok: false, error: IMPORT_OTHER_TEMPLATE_TEXT };
  return checked;
}

export function profileSummary(r: PrintProfile): string {
  return `${r.printer} · ${r.material} · đầu ${r.nozzle} mm · lớp ${r.layer} mm · khe ${r.clearance} mm`;
}
