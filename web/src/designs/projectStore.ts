// The page's project files: the project validator (the page's copy of the
// text-keychain project rules) and the project store in its two forms,
// "native" over the desktop's project commands and "browser" over the File
// System Access pickers (a file input and a download without them).
import { invokeCommand, isDesktopHost } from '../native/bridge';

export type ProjectErrorCode = 'INVALID_PROJECT' | 'UNSUPPORTED_SCHEMA';

export class ProjectError extends Error {
  constructor(
    readonly code: ProjectErrorCode,
    message: string,
  ) {
    super(message);
    this.name = 'ProjectError';
  }
}

export interface ProjectParameters {
  text: string;
  fontId: string;
  widthMm: number;
  baseThicknessMm: number;
  textHeightMm: number;
  baseColor: string;
  textColor: string;
}

export interface Project {
  schemaVersion: 1;
  id: string;
  revision: number;
  name: string;
  updatedAt: string;
  unit: 'mm';
  product: 'text-keychain';
  parameters: ProjectParameters;
}

export interface SavedProject {
  projectId: string;
  revision: number;
  path: string;
}

export interface ProjectIssue {
  path: string;
  message: string;
}

export const MAX_PROJECT_BYTES = 2_097_152;
export const PROJECT_TOO_LARGE = 'File vượt quá 2 MiB.';
export const PROJECT_NOT_JSON = 'File dự án bị hỏng hoặc không phải JSON.';

const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?Z$/;
const HEX = /^#[0-9a-fA-F]{6}$/;
// C0 and C1 controls and DEL.
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function validTime(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  const m = TIME.exec(text);
  if (!m) return false;
  const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number);
  const date = new Date(Date.UTC(year, month - 1, day, hour, minute, second));
  return (
    date.getUTCFullYear() === year &&
    date.getUTCMonth() === month - 1 &&
    date.getUTCDate() === day &&
    hour < 24 &&
    minute < 60 &&
    second < 60
  );
}

const codePoints = (text: string) => [...text].length;

function inRange(value: unknown, low: number, high: number): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high;
}

// Every problem of a project, in the order of the rules.
export function projectIssues(input: unknown): { issues: ProjectIssue[]; project?: Project } {
  const issues: ProjectIssue[] = [];
  if (!isObject(input)) return { issues: [{ path: '', message: 'Dự án không hợp lệ.' }] };
  const p = input;
  if (p.schemaVersion !== 1) issues.push({ path: 'schemaVersion', message: 'Phiên bản dự án chưa được hỗ trợ.' });
  if (typeof p.id !== 'string' || !UUID.test(p.id)) issues.push({ path: 'id', message: 'Mã dự án không hợp lệ.' });
  if (typeof p.revision !== 'number' || !Number.isSafeInteger(p.revision) || p.revision < 0) {
    issues.push({ path: 'revision', message: 'Phiên bản chỉnh sửa không hợp lệ.' });
  }
  if (p.unit !== 'mm' || p.product !== 'text-keychain') {
    issues.push({ path: 'product', message: 'Loại sản phẩm hoặc đơn vị không được hỗ trợ.' });
  }
  if (!validTime(p.updatedAt)) issues.push({ path: 'updatedAt', message: 'Thời gian không hợp lệ.' });
  const name = typeof p.name === 'string' ? p.name.normalize('NFC').trim() : '';
  if (name === '' || codePoints(name) > 80 || CONTROL.test(name)) {
    issues.push({ path: 'name', message: 'Tên dự án phải có 1–80 ký tự.' });
  }
  const q = p.parameters;
  if (!isObject(q)) {
    issues.push({ path: 'parameters', message: 'Thiếu thông số sản phẩm.' });
    return { issues };
  }
  const rawText = typeof q.text === 'string' ? q.text : '';
  const text = rawText.normalize('NFC').trim();
  if (text === '' || codePoints(text) > 40 || CONTROL.test(rawText)) {
    issues.push({ path: 'parameters.text', message: 'Nội dung phải có 1–40 ký tự, không xuống dòng.' });
  }
  if (!inRange(q.widthMm, 20, 120)) issues.push({ path: 'parameters.widthMm', message: 'Chiều rộng phải từ 20–120 mm.' });
  if (!inRange(q.baseThicknessMm, 1, 8)) {
    issues.push({ path: 'parameters.baseThicknessMm', message: 'Độ dày đế phải từ 1–8 mm.' });
  }
  if (!inRange(q.textHeightMm, 0.4, 5)) issues.push({ path: 'parameters.textHeightMm', message: 'Độ nổi chữ phải từ 0,4–5 mm.' });
  if (q.fontId !== 'be-vietnam-pro-bold') issues.push({ path: 'parameters.fontId', message: 'Font chưa được hỗ trợ.' });
  if (typeof q.baseColor !== 'string' || !HEX.test(q.baseColor) || typeof q.textColor !== 'string' || !HEX.test(q.textColor)) {
    issues.push({ path: 'parameters.color', message: 'Màu phải theo định dạng RGB hex.' });
  }
  if (issues.length > 0) return { issues };
  return {
    issues,
    project: {
      schemaVersion: 1,
      id: p.id as string,
      revision: p.revision as number,
      name,
      updatedAt: p.updatedAt as string,
      unit: 'mm',
      product: 'text-keychain',
      parameters: {
        text,
        fontId: q.fontId as string,
        widthMm: q.widthMm as number,
        baseThicknessMm: q.baseThicknessMm as number,
        textHeightMm: q.textHeightMm as number,
        baseColor: q.baseColor as string,
        textColor: q.textColor as string,
      },
    },
  };
}

export function validateProject(input: unknown): Project {
  const { issues, project } = projectIssues(input);
  if (project) return project;
  const code: ProjectErrorCode = issues.some((i) => i.path === 'schemaVersion') ? 'UNSUPPORTED_SCHEMA' : 'INVALID_PROJECT';
  throw new ProjectError(code, issues.map((i) => i.message).join(' '));
}

export interface ProjectStore {
  kind: 'native' | 'browser';
  open(): Promise<Project | null>;
  acceptOpened(project: Project): Promise<void>;
  save(project: Project, saveAs: boolean): Promise<SavedProject | null>;
  recover(): Promise<Project[]>;
  checkpoint?(project: Project): Promise<void>;
}

export function nativeProjectStore(invoke: typeof invokeCommand = invokeCommand): ProjectStore {
  return {
    kind: 'native',
    async open() {
      const reply = await invoke('open_project');
      return reply === null ? null : validateProject(reply);
    },
    async acceptOpened(project) {
      await invoke('accept_open_project', { project: validateProject(project) });
    },
    async save(project, saveAs) {
      return (await invoke('save_project', { project: validateProject(project), saveAs })) as SavedProject | null;
    },
    async recover() {
      const reply = await invoke('recover_projects');
      return Array.isArray(reply) ? reply.map((p) => validateProject(p)) : [];
    },
    async checkpoint(project) {
      await invoke('checkpoint_project', { project: validateProject(project) });
    },
  };
}

// The parts of the File System Access interface the store uses.
interface FileHandle {
  name: string;
  getFile(): Promise<File>;
  createWritable(): Promise<{ write(data: string): Promise<void>; close(): Promise<void>; abort(): Promise<void> }>;
}
interface Pickers {
  showOpenFilePicker?: (options: unknown) => Promise<FileHandle[]>;
  showSaveFilePicker?: (options: unknown) => Promise<FileHandle>;
}

const PICKER_TYPES = [{ description: 'Dự án Brelvo', accept: { 'application/json': ['.kvtproj'] } }];

function isAbort(failure: unknown): boolean {
  return failure instanceof DOMException && failure.name === 'AbortError';
}

// Reads and checks the text of a project file.
export async function readProjectFile(file: Blob): Promise<Project> {
  if (file.size > MAX_PROJECT_BYTES) throw new ProjectError('INVALID_PROJECT', PROJECT_TOO_LARGE);
  const text = await file.text();
  if (new TextEncoder().encode(text).length > MAX_PROJECT_BYTES) throw new ProjectError('INVALID_PROJECT', PROJECT_TOO_LARGE);
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new ProjectError('INVALID_PROJECT', PROJECT_NOT_JSON);
  }
  return validateProject(value);
}

function pickWithInput(): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = '.kvtproj,application/json';
    input.style.display = 'none';
    input.addEventListener('change', () => resolve(input.files?.[0] ?? null));
    input.addEventListener('cancel', () => resolve(null));
    document.body.appendChild(input);
    input.click();
    input.remove();
  });
}

export function browserProjectStore(pickers: Pickers = globalThis as unknown as Pickers) {
  const handles = new Map<string, FileHandle>();
  const pending = new Map<string, FileHandle>();
  const store: ProjectStore & { handles: Map<string, FileHandle>; pending: Map<string, FileHandle> } = {
    kind: 'browser',
    handles,
    pending,
    async open() {
      if (pickers.showOpenFilePicker) {
        let handle: FileHandle;
        try {
          [handle] = await pickers.showOpenFilePicker({ multiple: false, types: PICKER_TYPES });
        } catch (failure) {
          if (isAbort(failure)) return null;
          throw failure;
        }
        const project = await readProjectFile(await handle.getFile());
        pending.set(project.id, handle);
        return project;
      }
      const file = await pickWithInput();
      return file ? readProjectFile(file) : null;
    },
    async acceptOpened(project) {
      const handle = pending.get(project.id);
      if (handle) {
        pending.delete(project.id);
        handles.set(project.id, handle);
      }
    },
    async save(project, saveAs) {
      const { issues, project: checked } = projectIssues(project);
      if (!checked) throw new ProjectError('INVALID_PROJECT', issues[0].message);
      const text = JSON.stringify(checked, null, 2);
      const fileName = `${checked.name}.kvtproj`;
      if (pickers.showSaveFilePicker) {
        let handle = saveAs ? undefined : handles.get(checked.id);
        if (!handle) {
          try {
            handle = await pickers.showSaveFilePicker({ suggestedName: fileName, types: PICKER_TYPES });
          } catch (failure) {
            if (isAbort(failure)) return null;
            throw failure;
          }
        }
        const writable = await handle.createWritable();
        try {
          await writable.write(text);
          await writable.close();
        } catch (failure) {
          await writable.abort().catch(() => {});
          throw failure;
        }
        handles.set(checked.id, handle);
        return { projectId: checked.id, revision: checked.revision, path: handle.name };
      }
      const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
      const link = document.createElement('a');
      link.href = url;
      link.download = fileName;
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 1000);
      return { projectId: checked.id, revision: checked.revision, path: `Tải xuống: ${fileName}` };
    },
    async recover() {
      return [];
    },
  };
  return store;
}

// The page's project store: the desktop form inside the desktop host, the
// browser form otherwise. Made once when the page starts.
export function createProjectStore(desktop: boolean = isDesktopHost()): ProjectStore {
  return desktop ? nativeProjectStore() : browserProjectStore();
}
