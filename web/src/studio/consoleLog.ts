// The message log's own logic, apart from its view: flattening a studio's
// configuration into path → text (secrets left out, large assets reduced to
// a change counter), the rows a change gives, the rows of a build state and
// the parameter links of a warning.
import type { StudioJob } from '../native/builders';

export type ConsoleLevel = 'INFO' | 'DONE' | 'WARN' | 'ERROR';

export interface ConsoleRow {
  level: ConsoleLevel;
  message: string;
}

// A maker field as the field table lists it: `id` and its label `l`.
export interface FieldTableEntry {
  id?: string;
  l: string;
}

// The page's character catalogue: per field key, its label and options.
export type CharactersCatalog = Record<string, { label: string; options?: { value: unknown; label: string }[] }>;

export const READY_TEXT = 'Sẵn sàng. Chỉnh thông số để cập nhật mô hình.';
export const AUTO_TEXT = 'Tự động / chưa chọn';
export const ASSET_TEXT = 'Đã cập nhật dữ liệu';
const MAX_LINKS = 6;

export const STATUS_TEXT: Record<string, string> = {
  queued: 'Đang chờ xử lý',
  running: 'Đang dựng mô hình…',
  succeeded: 'Dựng mô hình hoàn tất',
  failed: 'Dựng thất bại',
  cancelled: 'Đã hủy',
};

export const FIXED_LABELS: Record<string, string> = {
  fileName: 'Ảnh nguồn',
  product: 'Loại sản phẩm',
  mode: 'Kiểu dựng',
  text: 'Nội dung chữ',
  baseColor: 'Màu nền',
  textColor: 'Màu chữ',
  height: 'Độ cao / sâu chữ',
  size: 'Kích thước chữ',
  bed: 'Kích thước bàn in',
  gap: 'Khoảng cách',
  svgData: 'Hình SVG',
  fontData: 'Font riêng',
  photos: 'Ảnh đã chọn',
  svgPaths: 'Hình SVG',
  musicCodePaths: 'Mã nhạc',
  day: 'Độ dày',
  boGoc: 'Bo góc',
  d: 'Đường kính lỗ',
};

// Members holding pictures, fonts or SVG text: only their change counter is
// ever compared or shown.
const ASSET_KEYS = new Set(['svgData', 'fontData', 'photos', 'svgPaths', 'musicCodePaths', 'imageData', 'picture', 'image']);
const SECRET_KEY = /token|password|secret/i;

function isAsset(key: string, value: unknown): boolean {
  return ASSET_KEYS.has(key) || value instanceof ArrayBuffer || ArrayBuffer.isView(value);
}

// Counts the changes of each asset member by identity, never by content.
export class AssetVersions {
  private seen = new Map<string, { value: unknown; version: number }>();

  text(path: string, value: unknown): string {
    if (value === null || value === undefined || value === '') {
      this.seen.delete(path);
      return 'null';
    }
    const last = this.seen.get(path);
    if (last && last.value === value) return `asset:${last.version}`;
    const version = (last?.version ?? 0) + 1;
    this.seen.set(path, { value, version });
    return `asset:${version}`;
  }
}

export function flattenConfiguration(configuration: unknown, assets: AssetVersions): Map<string, string> {
  const out = new Map<string, string>();
  const walk = (value: unknown, path: string, key: string) => {
    if (key && SECRET_KEY.test(key)) return;
    if (path && isAsset(key, value)) {
      out.set(path, assets.text(path, value));
      return;
    }
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
      for (const [member, inner] of Object.entries(value)) walk(inner, path ? `${path}.${member}` : member, member);
      return;
    }
    if (path) out.set(path, JSON.stringify(value ?? null) ?? 'null');
  };
  walk(configuration, '', '');
  return out;
}

export function changedPaths(before: Map<string, string>, after: Map<string, string>): string[] {
  const paths = new Set([...before.keys(), ...after.keys()]);
  return [...paths].filter((path) => before.get(path) !== after.get(path));
}

function lastSegment(path: string): string {
  const parts = path.split('.');
  return parts[parts.length - 1];
}

export function consoleLabelTable(catalog: CharactersCatalog = {}, fieldTable: readonly FieldTableEntry[] = []): Record<string, string> {
  const table: Record<string, string> = { ...FIXED_LABELS };
  for (const [key, entry] of Object.entries(catalog)) table[key] = entry.label;
  for (const entry of fieldTable) if (entry.id) table[entry.id] = entry.l;
  return table;
}

export function parameterLabel(path: string, labels: Record<string, string>, table: Record<string, string>): string {
  const last = lastSegment(path);
  return labels[path] ?? labels[last] ?? table[last] ?? path;
}

export function valueText(stored: string | undefined, path: string, catalog: CharactersCatalog = {}): string {
  if (stored === undefined || stored === 'null' || stored === '') return AUTO_TEXT;
  if (stored.startsWith('asset:')) return ASSET_TEXT;
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return ASSET_TEXT;
  }
  if (value === null || value === '') return AUTO_TEXT;
  if (value === true) return 'Bật';
  if (value === false) return 'Tắt';
  if (typeof value === 'string' && value.length < 160) {
    const option = catalog[lastSegment(path)]?.options?.find((entry) => entry.value === value);
    return option ? option.label : value;
  }
  if (typeof value === 'number') return String(value);
  return ASSET_TEXT;
}

export function parameterRows(
  before: Map<string, string>,
  after: Map<string, string>,
  labels: Record<string, string>,
  table: Record<string, string>,
  catalog?: CharactersCatalog,
): ConsoleRow[] {
  return changedPaths(before, after).map((path) => ({
    level: 'INFO',
    message: `Cập nhật ${parameterLabel(path, labels, table)}: ${valueText(after.get(path), path, catalog)}`,
  }));
}

export interface BuildState {
  status: string;
  jobId: string;
  measurements?: { rong?: unknown; cao?: unknown; day?: unknown };
  warnings: string[];
  failure: string;
  context: string;
}

export function buildState(job: StudioJob | null | undefined, busy: boolean, error: string | undefined, context: string | undefined): BuildState {
  const measurements = job?.measurements && typeof job.measurements === 'object' ? (job.measurements as BuildState['measurements']) : undefined;
  return {
    status: busy ? 'running' : (job?.status ?? ''),
    jobId: job?.jobId ?? '',
    measurements,
    warnings: (job?.warnings ?? []).map((warning) => String(warning)),
    failure: error || job?.error || '',
    context: context ?? '',
  };
}

export function buildStateKey(state: BuildState): string {
  return JSON.stringify([state.status, state.jobId, state.measurements ?? null, state.warnings, state.failure, state.context]);
}

function oneDecimal(value: unknown): string {
  const number = Number(value);
  return Number.isFinite(number) ? number.toFixed(1) : '?';
}

export function buildRows(state: BuildState): ConsoleRow[] {
  const rows: ConsoleRow[] = [];
  if (state.status) {
    const level: ConsoleLevel = state.status === 'failed' ? 'ERROR' : state.status === 'succeeded' ? 'DONE' : 'INFO';
    rows.push({ level, message: STATUS_TEXT[state.status] ?? state.status });
  }
  if (state.measurements) {
    const { rong, cao, day } = state.measurements;
    rows.push({ level: 'INFO', message: `Kích thước: ${[rong, cao, day].map(oneDecimal).join(' × ')} mm` });
  }
  if (state.context) rows.push({ level: 'INFO', message: state.context });
  for (const warning of state.warnings) rows.push({ level: 'WARN', message: warning });
  if (state.failure) rows.push({ level: 'ERROR', message: state.failure });
  return rows;
}

// The fields whose label the message names, in table order, at most six.
export function parameterLinks(message: string, fieldTable: readonly FieldTableEntry[]): { id: string; label: string }[] {
  return fieldTable
    .filter((entry): entry is { id: string; l: string } => Boolean(entry.id) && entry.l !== '' && message.includes(entry.l))
    .slice(0, MAX_LINKS)
    .map((entry) => ({ id: entry.id, label: entry.l }));
}

export function lineNumber(index: number): string {
  return String(index + 1).padStart(2, '0');
}

// The line an export leaves: where the file went (the desktop answers the
// saved path, a browser the downloaded name) or that the save was given up.
export function savedFileRow(saved: string | null, desktop: boolean): ConsoleRow {
  if (saved === null) return { level: 'INFO', message: 'Đã hủy lưu tệp.' };
  return { level: 'DONE', message: desktop ? `Đã lưu tệp: ${saved}` : `Đã tải xuống tệp: ${saved}` };
}
