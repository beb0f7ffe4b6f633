// Batch pictures of the maker studio: up to 20 pictures made into designs
// with the studio's current product settings, each built and exported as
// STL, 3MF and SVG, and all files saved as one ZIP archive with a manifest.
import { zipSync } from 'fflate';
import type { MakerDocument, Picture } from './makerDocument';

export const MAX_BATCH = 20;
export const MAX_BATCH_PIXEL_BYTES = 33_554_432;
export const MAX_BATCH_EXPORT_BYTES = 83_886_080;
export const BATCH_TOO_MANY = 'Tối đa 20 ảnh trong một bộ';
export const BATCH_TOO_MANY_PIXELS = 'Bộ ảnh vượt 32 MB dữ liệu pixel';
export const BATCH_TOO_LARGE = 'Bộ xuất vượt 80 MB; hãy chia bộ ảnh nhỏ hơn';
export const BATCH_STOPPED = 'Đã dừng bộ ảnh';
export const BATCH_HINT = 'Chọn tối đa 20 ảnh. Cấu hình sản phẩm và chữ hiện tại áp dụng cho cả bộ.';
export const BATCH_FORMATS = ['stl', '3mf', 'svg'] as const;

export interface BatchEntry {
  fileName: string;
  picture: Picture;
}

// Reads the chosen files; a failure keeps the previous list (the caller's).
export async function readBatch(files: File[], read: (file: File) => Promise<Picture>): Promise<BatchEntry[]> {
  if (files.length > MAX_BATCH) throw new Error(BATCH_TOO_MANY);
  const out: BatchEntry[] = [];
  let bytes = 0;
  for (const file of files) {
    const picture = await read(file);
    bytes += picture.width * picture.height * 4;
    if (bytes > MAX_BATCH_PIXEL_BYTES) throw new Error(BATCH_TOO_MANY_PIXELS);
    out.push({ fileName: file.name, picture });
  }
  return out;
}

export function batchStatus(list: BatchEntry[]): string {
  return list.length === 0 ? BATCH_HINT : `${list.length} ảnh sẵn sàng · ${list.map((e) => e.fileName).join(' · ')}`;
}

export function batchBaseName(position: number, fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  const stem = dot > 0 ? fileName.slice(0, dot) : fileName;
  const safe = Array.from(stem.normalize('NFC'), (c) => (/^[\p{L}\p{N}_-]$/u.test(c) ? c : '-')).join('').slice(0, 80);
  return `${String(position).padStart(3, '0')}-${safe}`;
}

export function batchDesign(studio: MakerDocument, entry: BatchEntry, id: string, flip: boolean): MakerDocument {
  return {
    schemaVersion: 1,
    id,
    revision: 1,
    mode: studio.mode,
    machine: studio.machine,
    values: { ...studio.values },
    source: entry.picture,
    fileName: entry.fileName,
    edits: [],
    layers: { flip } as MakerDocument['layers'],
    mesh: null,
    text: { ...studio.text },
    assembly: null,
    templateConfig: null,
  };
}

export function archiveName(mode: string): string {
  return `maker-${mode}-bo-anh.zip`;
}

export interface ManifestItem {
  fileName: string;
  projectId: string;
  revision: number;
  operation: 'maker';
  mode: string;
  machine: string;
  parameters: unknown;
  artifact?: unknown;
}

// The roads a batch takes; the studio supplies the desktop ones.
export interface BatchRoad {
  store: (design: MakerDocument) => Promise<void>;
  build: (design: MakerDocument, jobId: string) => Promise<{ parts: { triangles: ArrayLike<number> }[]; artifact?: unknown }>;
  exportFile: (format: (typeof BATCH_FORMATS)[number], design: MakerDocument, buildJobId: string, parts: { triangles: ArrayLike<number> }[]) => Promise<Uint8Array>;
  release: (design: MakerDocument) => Promise<void>;
  newId: () => string;
  current: () => boolean;
  status: (text: string, jobId: string | null, design: MakerDocument | null) => void;
}

export async function runBatch(studio: MakerDocument, list: BatchEntry[], flip: boolean, road: BatchRoad): Promise<{ name: string; bytes: Uint8Array }> {
  const files: Record<string, Uint8Array> = {};
  const items: ManifestItem[] = [];
  let total = 0;
  const check = () => {
    if (!road.current()) throw new Error(BATCH_STOPPED);
  };
  for (const [index, entry] of list.entries()) {
    check();
    const design = batchDesign(studio, entry, road.newId(), flip);
    await road.store(design);
    check();
    const jobId = road.newId();
    road.status(`Đang dựng ${index + 1} / ${list.length} · ${entry.fileName}`, jobId, design);
    const built = await road.build(design, jobId);
    const base = batchBaseName(index + 1, entry.fileName);
    for (const format of BATCH_FORMATS) {
      check();
      const bytes = await road.exportFile(format, design, jobId, built.parts);
      total += bytes.length;
      if (total > MAX_BATCH_EXPORT_BYTES) throw new Error(BATCH_TOO_LARGE);
      files[`${base}.${format}`] = bytes;
    }
    const item: ManifestItem = { fileName: entry.fileName, projectId: design.id, revision: 1, operation: 'maker', mode: design.mode, machine: design.machine, parameters: design.values };
    if (built.artifact !== undefined) item.artifact = built.artifact;
    items.push(item);
    await road.release(design).catch(() => {});
  }
  check();
  files['manifest.json'] = new TextEncoder().encode(JSON.stringify({ schemaVersion: 1, items }, null, 2));
  return { name: archiveName(studio.mode), bytes: zipSync(files) };
}
