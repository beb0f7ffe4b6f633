// The rules of the maker studio's picture tools and AI generation: which
// picture tool may run on which picture, the check of a tool's result
// picture, SAM points, the check of a request to the outside image
// generator and of the frame's replies, and the saved prompts.
import { base64Bytes } from './base64';
import { RESOLUTIONS } from './makerLogic';

export type PictureAction = 'scale2x' | 'noise1_scale2x' | 'noise3_scale2x' | 'sam';
export const PICTURE_ACTIONS: { id: PictureAction; label: string }[] = [
  { id: 'scale2x', label: 'Waifu2x · phóng lớn 2×' },
  { id: 'noise1_scale2x', label: 'Waifu2x · khử nhiễu nhẹ + 2×' },
  { id: 'noise3_scale2x', label: 'Waifu2x · khử nhiễu mạnh + 2×' },
  { id: 'sam', label: 'SAM · tách nền bằng điểm chọn' },
];
export const MAX_SAM_POINTS = 32;
export const MAX_UPSCALE_SIDE = 640;
export const RESULT_INVALID = 'Ảnh xử lý không hợp lệ';
export const PROCESS_FAILED = 'Không xử lý được ảnh';
export const PICTURE_TOOLS_NOTE =
  'Waifu2x nhận ảnh cạnh dài tối đa 640 px và trả ảnh 2×; SAM tối đa 1280 px. Ảnh kết quả thay ảnh nguồn và xóa các thao tác màu cũ. Mô hình tự cập nhật sau khi áp dụng ảnh.';

function decoded(text: string): Uint8Array | null {
  try {
    return base64Bytes(text);
  } catch {
    return null;
  }
}

export interface SamPoint {
  x: number;
  y: number;
  label: 0 | 1;
}

export interface ImageSource {
  width: number;
  height: number;
  rgba: string;
}

export interface ProcessState {
  busy: boolean;
  running: boolean;
  connected: boolean;
  picture: { width: number; height: number } | null;
  action: PictureAction;
  points: SamPoint[];
  // The working resolution in force, in px.
  resolution: number;
}

// Why "Xử lý ảnh" cannot start yet, said under it; null when it can, or
// while the studio or the tool is busy (which passes by itself).
export function processBlocker(s: ProcessState): string | null {
  if (s.busy || s.running) return null;
  if (!s.picture) return 'Tải ảnh nguồn trước khi xử lý ảnh.';
  if (!s.connected) return 'Cần kết nối service trong Cài đặt để xử lý ảnh.';
  if (s.action === 'sam') return s.points.some((p) => p.label === 1) ? null : 'Bấm lên ảnh để chọn ít nhất một điểm “Giữ vật thể”.';
  const { width, height } = s.picture;
  if (Math.max(width, height) <= MAX_UPSCALE_SIDE) return null;
  const said = `Waifu2x chỉ nhận ảnh cạnh dài tối đa ${MAX_UPSCALE_SIDE} px; ảnh đang là ${width} × ${height} px.`;
  // The choices that bring the picture within reach; the one in force has not.
  const smaller = RESOLUTIONS.filter((choice) => choice <= MAX_UPSCALE_SIDE && choice !== s.resolution);
  if (smaller.length === 0) return `${said} Dùng SAM (tối đa 1280 px).`;
  return `${said} Chọn “Độ phân giải xử lý” ${smaller.join(' hoặc ')} px rồi thử lại, hoặc dùng SAM (tối đa 1280 px).`;
}

// Whether "Xử lý ảnh" may start.
export function canProcess(s: ProcessState): boolean {
  return !s.busy && !s.running && processBlocker(s) === null;
}

// The desktop names a model file it cannot read; the user learns that the
// model is not installed and what still works without it.
const MODEL_UNREADABLE = /^Không đọc được model ONNX "(.+)"$/u;
export function modelMissingText(message: string): string {
  const named = MODEL_UNREADABLE.exec(message.trim());
  if (!named) return message;
  const tool = named[1].startsWith('sam') ? 'SAM tách nền' : 'Waifu2x';
  return `Chưa cài mô hình AI “${named[1]}” của ${tool} trên máy này (thiếu hoặc không đọc được file mô hình). Không có nó, các phần khác của Studio ảnh vẫn dùng được: sửa ảnh, chỉnh màu, dựng và xuất mô hình 3D.`;
}

// A click on the shown picture, as picture pixels, clamped; no point past the limit.
export function addSamPoint(
  points: SamPoint[],
  click: { x: number; y: number; shownWidth: number; shownHeight: number },
  picture: { width: number; height: number },
  label: 0 | 1,
): SamPoint[] {
  if (points.length >= MAX_SAM_POINTS || click.shownWidth <= 0 || click.shownHeight <= 0) return points;
  const clamp = (v: number, max: number) => Math.min(max, Math.max(0, v));
  const x = clamp((click.x / click.shownWidth) * picture.width, picture.width - 1);
  const y = clamp((click.y / click.shownHeight) * picture.height, picture.height - 1);
  return [...points, { x, y, label }];
}

// A tool's result must be a whole picture of the allowed size before it replaces anything.
export function checkResultPicture(value: unknown): ImageSource {
  const v = value as Partial<ImageSource> | null;
  const whole = (n: unknown) => typeof n === 'number' && Number.isInteger(n) && n >= 8 && n <= 1280;
  if (!v || typeof v !== 'object' || !whole(v.width) || !whole(v.height) || typeof v.rgba !== 'string' || v.rgba.length > 8_800_000) {
    throw new Error(RESULT_INVALID);
  }
  const bytes = decoded(v.rgba);
  if (!bytes || bytes.length !== (v.width as number) * (v.height as number) * 4) throw new Error(RESULT_INVALID);
  return { width: v.width as number, height: v.height as number, rgba: v.rgba };
}

// ---- Outside image generation -------------------------------------------------

export const PUTER_REQUEST_INVALID = 'Yêu cầu Puter không hợp lệ';
export const PUTER_FIELDS_INVALID = 'Mô tả / ảnh tham chiếu không hợp lệ';
export const PUTER_SAME_ORIGIN = 'Puter cần service ở origin riêng với giao diện';
export const PUTER_IMAGE_INVALID = 'Puter trả ảnh không hợp lệ';
export const PUTER_IMAGE_TOO_LARGE = 'Ảnh Puter vượt 20 MB';
export const PUTER_FRAME_PATH = '/v1/puter-frame';
export const PUTER_SANDBOX = 'allow-scripts allow-same-origin allow-popups allow-popups-to-escape-sandbox allow-forms';
export const PUTER_MODELS = ['gpt-image-2.5-flare', 'gemini-3-pro-image', 'black-forest-labs/flux.1-kontext-max', 'black-forest-labs/flux-2-pro', 'gpt-image-1.5'];

export interface PuterRequest {
  prompt: string;
  model?: string;
  reference?: string;
}

const REFERENCE_FORM = /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/]*={0,2}$/;
const RESULT_FORM = /^data:image\/(png|jpeg|webp);base64,([A-Za-z0-9+/]*={0,2})$/;

export function checkPuterRequest(value: unknown): PuterRequest {
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new Error(PUTER_REQUEST_INVALID);
  const v = value as Record<string, unknown>;
  if (Object.keys(v).some((k) => k !== 'prompt' && k !== 'model' && k !== 'reference')) throw new Error(PUTER_FIELDS_INVALID);
  if (typeof v.prompt !== 'string' || v.prompt.trim() === '' || v.prompt.length > 4000) throw new Error(PUTER_FIELDS_INVALID);
  if (v.model !== undefined && (typeof v.model !== 'string' || v.model.length > 120)) throw new Error(PUTER_FIELDS_INVALID);
  if (v.reference !== undefined && (typeof v.reference !== 'string' || v.reference.length > 5_600_000 || !REFERENCE_FORM.test(v.reference))) {
    throw new Error(PUTER_FIELDS_INVALID);
  }
  const out: PuterRequest = { prompt: v.prompt };
  if (v.model !== undefined) out.model = v.model as string;
  if (v.reference !== undefined) out.reference = v.reference as string;
  return out;
}

// The frame's address, or the reason it cannot be hosted.
export function puterFrameAddress(serviceUrl: string, pageOrigin: string): { url: string; origin: string } {
  const url = serviceUrl.replace(/\/+$/, '') + PUTER_FRAME_PATH;
  let origin: string;
  try {
    origin = new URL(url).origin;
  } catch {
    throw new Error(PUTER_FIELDS_INVALID);
  }
  if (origin === pageOrigin) throw new Error(PUTER_SAME_ORIGIN);
  return { url, origin };
}

// Only the frame's own window, from its origin, answering the pending request.
export function isPuterReply(
  event: { source: unknown; origin: string; data: unknown },
  expected: { window: unknown; origin: string; requestId: string | null },
): boolean {
  if (!expected.requestId || !expected.window || event.source !== expected.window || event.origin !== expected.origin) return false;
  const d = event.data as { type?: unknown; requestId?: unknown } | null;
  return !!d && typeof d === 'object' && d.type === 'kvt:puter-result' && d.requestId === expected.requestId;
}

// A reply's picture as a file to load, or its failure.
export function puterReplyFile(data: { image?: unknown; error?: unknown }, now: number): File {
  if (typeof data.error === 'string') throw new Error(data.error.slice(0, 300));
  if (typeof data.image !== 'string' || data.image.length > 28_000_000) throw new Error(PUTER_IMAGE_INVALID);
  const m = RESULT_FORM.exec(data.image);
  if (!m) throw new Error(PUTER_IMAGE_INVALID);
  const padding = m[2].endsWith('==') ? 2 : m[2].endsWith('=') ? 1 : 0;
  if ((m[2].length * 3) / 4 - padding > 20_000_000) throw new Error(PUTER_IMAGE_TOO_LARGE);
  const bytes = decoded(m[2]);
  if (!bytes) throw new Error(PUTER_IMAGE_INVALID);
  const ext = m[1] === 'jpeg' ? 'jpg' : m[1];
  return new File([bytes as BlobPart], `puter-${now}.${ext}`, { type: `image/${m[1]}` });
}

// ---- Saved prompts --------------------------------------------------------------

export const PROMPTS_KEY = 'kvt:puter-prompts:v1';
export const PROMPTS_NOT_LIST = 'Danh sách prompt phải là mảng';
export const PROMPT_LENGTH = 'Prompt cần 1–4000 ký tự';

export interface SavedPrompt {
  text: string;
  ts: number;
}

export function normalisePrompts(value: unknown): SavedPrompt[] {
  if (!Array.isArray(value)) throw new Error(PROMPTS_NOT_LIST);
  const out: SavedPrompt[] = [];
  const seen = new Set<string>();
  for (const entry of value.slice(0, 2000)) {
    if (out.length >= 200) break;
    if (!entry || typeof entry !== 'object' || typeof (entry as SavedPrompt).text !== 'string') continue;
    const text = (entry as SavedPrompt).text.trim();
    if (!text || text.length > 4000 || seen.has(text)) continue;
    seen.add(text);
    const ts = (entry as SavedPrompt).ts;
    out.push({ text, ts: typeof ts === 'number' && Number.isFinite(ts) && ts >= 0 ? ts : 0 });
  }
  return out;
}

export function addPrompt(list: SavedPrompt[], prompt: string, now: number): SavedPrompt[] {
  const text = prompt.trim();
  if (text.length < 1 || text.length > 4000) throw new Error(PROMPT_LENGTH);
  return normalisePrompts([{ text, ts: now }, ...list.filter((p) => p.text !== text)]);
}

// An imported file: a list, or an object holding one under `prompts`.
export function importPrompts(list: SavedPrompt[], parsed: unknown): SavedPrompt[] {
  const raw = parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as { prompts?: unknown }).prompts : parsed;
  return normalisePrompts([...normalisePrompts(raw), ...list]);
}

export function promptLabel(text: string): string {
  return text.length > 110 ? `${text.slice(0, 110)}…` : text;
}

export function loadStoredPrompts(storage: Pick<Storage, 'getItem'>): SavedPrompt[] {
  try {
    return normalisePrompts(JSON.parse(storage.getItem(PROMPTS_KEY) ?? '[]'));
  } catch {
    return [];
  }
}
