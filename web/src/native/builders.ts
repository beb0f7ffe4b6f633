// Page-side wrappers of the native builder commands (desktop road only):
// maker builds with reuse of an unchanged preview picture and of the
// picture the desktop already holds, text builds with their reply check,
// timetable builds, exports, cancels and releases, and the STL road that
// turns the parts of the last build into the raw body of
// `export_local_stl`.
import { invokeCommand, isDesktopHost } from './bridge';
import { heldPictureBytes } from '../maker/pictureBytes';
import { JsonText, JsonWithBytes } from './ipc';
import { readMakerContainer, readTimetableContainer, type DecodedPart, type DecodedPreview } from './containers';

export interface Connection {
  url: string;
  token: string;
  [member: string]: unknown;
}

export interface PreviewPicture {
  width: number;
  height: number;
  rgba: unknown;
}

export interface MakerPreviewSlot {
  connection: { url: string; token: string };
  projectId: string;
  hash: string;
  preview: PreviewPicture;
}

export interface StudioJob {
  source?: 'native';
  jobId: string;
  projectId: string;
  revision: number;
  status: 'running' | 'succeeded' | 'failed' | 'cancelled';
  formats: string[];
  measurements?: unknown;
  warnings?: unknown[];
  error?: string;
}

export const MAKER_PREVIEW_NOT_READY = 'Ảnh xem trước Studio ảnh chưa sẵn sàng';
export const MODEL_BUILD_INVALID = 'Bản dựng mô hình không hợp lệ';
export const MODEL_MESH_INVALID = 'Mesh mô hình không hợp lệ';
export const MODEL_MESH_TOO_LARGE = 'Mesh vượt giới hạn';
export const STL_MESH_INVALID = 'Mesh STL không hợp lệ';
export const STL_TOO_MANY_TRIANGLES = 'Mesh STL vượt một triệu tam giác';
export const STL_NO_MESH = 'Chưa có mesh để xuất STL';
export const STL_BAD_COORDINATE = 'Mesh có tọa độ không hợp lệ';

// The one-slot cache of the last maker preview picture, for the life of the page.
let makerPreviewSlot: MakerPreviewSlot | null = null;

export const MakerPreviewCache = {
  get(): MakerPreviewSlot | null {
    return makerPreviewSlot;
  },
  clear(): void {
    makerPreviewSlot = null;
  },
};

function sameConnection(a: { url: string; token: string }, b: { url: string; token: string }): boolean {
  return a.url === b.url && a.token === b.token;
}

// What the page keeps of one project's builds on one connection.
interface ProjectBuild {
  connection: { url: string; token: string };
  projectId: string;
  jobId: string;
}

// The kept value when it belongs to this project on this connection.
function ofProject<T extends Omit<ProjectBuild, 'jobId'>>(kept: T | null, connection: { url: string; token: string }, projectId: string): T | null {
  return kept && kept.projectId === projectId && sameConnection(kept.connection, connection) ? kept : null;
}

// A kept build's job id, if one is kept, and forgetting it.
function keptBuild(read: () => ProjectBuild | null, forget: () => void) {
  return { jobId: (): string | null => read()?.jobId ?? null, clear: forget };
}

function slotFor(connection: Connection, projectId: string): MakerPreviewSlot | null {
  return ofProject(makerPreviewSlot, connection, projectId);
}

export interface MakerBuildCall {
  connection: Connection;
  request: unknown;
  projectId: string;
  jobId: string;
  imageOnly?: boolean;
}

// Standard Base64, which a JSON text carries without escapes.
const BASE64_TEXT = /^[A-Za-z0-9+/]*={0,2}$/;
// The last picture text found to be Base64: a document keeps the same text
// from build to build, so it is checked once.
let checkedBase64: string | null = null;

function isPlainBase64(text: string): boolean {
  // The empty text of a build that names its picture keeps the last
  // picture's check.
  if (text === checkedBase64 || text === '') return true;
  if (!BASE64_TEXT.test(text)) return false;
  checkedBase64 = text;
  return true;
}

// A JSON object's text with one more member, written as `valueText`.
function withMember(objectText: string, key: string, valueText: string): string {
  const member = `${JSON.stringify(key)}:${valueText}`;
  return objectText === '{}' ? `{${member}}` : `${objectText.slice(0, -1)},${member}}`;
}

// The JSON text of a maker build's arguments, the picture's Base64 put in
// as it stands: written by JSON.stringify, the 8.7 MB text of a 1280 x
// 1280 picture costs the web view a few hundred milliseconds on every
// build. Any other picture text takes the ordinary road.
export function makerCallText(args: Record<string, unknown>): string {
  const { request, ...rest } = args;
  const image = isObject(request) ? request.image : undefined;
  if (!isObject(request) || !isObject(image) || typeof image.rgba !== 'string' || !isPlainBase64(image.rgba)) {
    return JSON.stringify(args);
  }
  const { image: _image, ...requestRest } = request;
  const { rgba, ...imageRest } = image;
  const imageText = withMember(JSON.stringify(imageRest), 'rgba', `"${rgba}"`);
  return withMember(JSON.stringify(rest), 'request', withMember(JSON.stringify(requestRest), 'image', imageText));
}

// The answer of a build that names a picture the desktop no longer holds;
// the build is then sent again with its picture.
export const MAKER_IMAGE_NOT_HELD = 'MAKER_IMAGE_NOT_HELD';

interface PictureText {
  width: unknown;
  height: unknown;
  rgba: string;
}

// The picture the desktop holds since a build of this page sent it: the
// project, connection and job id of that build. Later builds of the same
// picture name that build (`imageFrom`) and send an empty picture text
// instead of the megabytes of the picture on every change of a setting.
interface HeldPicture extends PictureText, ProjectBuild {}

let heldPicture: HeldPicture | null = null;

// The build whose picture the desktop holds.
export const MakerHeldPicture = keptBuild(
  () => heldPicture,
  () => (heldPicture = null),
);

function pictureOf(request: unknown): PictureText | null {
  const image = isObject(request) ? request.image : undefined;
  return isObject(image) && typeof image.rgba === 'string' ? (image as unknown as PictureText) : null;
}

// The held picture when it is this call's: same project, same connection
// and the same picture (the document keeps the same text between builds,
// so the comparison usually stops at its identity).
function heldPictureFor(call: MakerBuildCall, picture: PictureText): HeldPicture | null {
  const held = ofProject(heldPicture, call.connection, call.projectId);
  if (!held) return null;
  return held.width === picture.width && held.height === picture.height && held.rgba === picture.rgba ? held : null;
}

// The member of a maker build's arguments that holds the picture text.
const PICTURE_MEMBER = 'request.image.rgba';

// A picture the page read itself travels as its bytes beside the
// arguments; any other goes as its text in them. The desktop receives the
// same arguments either way.
function invokeMakerBuild(args: Record<string, unknown>): Promise<unknown> {
  const picture = pictureOf(args.request);
  const bytes = picture && picture.rgba !== '' ? heldPictureBytes(picture.rgba) : null;
  if (!bytes) return invokeCommand('build_local_maker', new JsonText(makerCallText(args)));
  return invokeCommand('build_local_maker', new JsonWithBytes(JSON.stringify(withEmptyPicture(args)), PICTURE_MEMBER, bytes));
}

// The arguments with an empty text in place of their picture's.
function withEmptyPicture(args: Record<string, unknown>): Record<string, unknown> {
  const request = args.request as Record<string, unknown>;
  return { ...args, request: { ...request, image: { ...(request.image as object), rgba: '' } } };
}

// The build sent with its whole picture, which the desktop then holds
// under this call's job id.
async function buildWithPicture(call: MakerBuildCall, args: Record<string, unknown>, picture: PictureText | null): Promise<unknown> {
  const reply = await invokeMakerBuild(args);
  if (picture && picture.rgba.length > 0) {
    heldPicture = {
      connection: { url: call.connection.url, token: call.connection.token },
      projectId: call.projectId,
      jobId: call.jobId,
      width: picture.width,
      height: picture.height,
      rgba: picture.rgba,
    };
  }
  return reply;
}

// Names the held picture when there is one for this call; a desktop that
// no longer holds it (another project built since, a release, a restart)
// answers MAKER_IMAGE_NOT_HELD, and the build goes again with its picture.
async function sendMakerBuild(call: MakerBuildCall, args: Record<string, unknown>): Promise<unknown> {
  const picture = pictureOf(call.request);
  const held = picture ? heldPictureFor(call, picture) : null;
  if (!held) return buildWithPicture(call, args, picture);
  const named = { ...withEmptyPicture(args), imageFrom: held.jobId };
  try {
    return await invokeMakerBuild(named);
  } catch (failure) {
    if (failure !== MAKER_IMAGE_NOT_HELD) throw failure;
    if (heldPicture === held) heldPicture = null;
    return buildWithPicture(call, args, picture);
  }
}

// The parts of the last full build this page read, by that build's job id:
// the next build of the project names it (`knownParts`), and the desktop
// answers a part that repeats one of them bit for bit by its place there
// instead of its floats, which come from here.
interface ShownParts extends ProjectBuild {
  parts: DecodedPart[];
}

let shownParts: ShownParts | null = null;

// The build whose parts the page holds.
export const MakerShownParts = keptBuild(
  () => shownParts,
  () => (shownParts = null),
);

// Parts taken from earlier answers keep those answers' whole buffers alive.
// Once those buffers hold more than twice what the taken parts use, the
// taken parts' triangles move into one buffer of their own, so that a long
// run of builds keeps at most that much besides the newest answer.
export function compactTakenParts(parts: DecodedPart[], reply: ArrayBuffer): DecodedPart[] {
  const taken = parts.filter((part) => part.triangles.buffer !== reply);
  const buffers = new Set(taken.map((part) => part.triangles.buffer));
  let kept = 0;
  for (const buffer of buffers) kept += buffer.byteLength;
  const used = taken.reduce((total, part) => total + part.triangles.byteLength, 0);
  if (kept <= 2 * used) return parts;
  const own = new Float32Array(used / 4);
  const moved = new Map<DecodedPart, Float32Array>();
  let at = 0;
  for (const part of taken) {
    own.set(part.triangles, at);
    moved.set(part, own.subarray(at, at + part.triangles.length));
    at += part.triangles.length;
  }
  return parts.map((part) => {
    const triangles = moved.get(part);
    return triangles ? { ...part, triangles } : part;
  });
}

export async function buildLocalMaker(call: MakerBuildCall): Promise<unknown> {
  const slot = slotFor(call.connection, call.projectId);
  const args: Record<string, unknown> = {
    connection: call.connection,
    request: call.request,
    projectId: call.projectId,
    jobId: call.jobId,
    knownPreview: slot ? slot.hash : null,
  };
  if (call.imageOnly) args.imageOnly = true;
  // A picture-only build has no parts to name or to keep.
  const shown = call.imageOnly ? null : ofProject(shownParts, call.connection, call.projectId);
  if (shown) args.knownParts = shown.jobId;
  const reply = await sendMakerBuild(call, args);
  if (!(reply instanceof ArrayBuffer)) return reply;
  const result: DecodedPreview = readMakerContainer(reply, shown?.parts);
  if (shown) result.parts = compactTakenParts(result.parts, reply);
  if (!call.imageOnly) {
    shownParts = { connection: { url: call.connection.url, token: call.connection.token }, projectId: call.projectId, jobId: call.jobId, parts: result.parts };
  }
  if (result.previewHash !== undefined && result.preview === undefined) {
    if (!slot || slot.hash !== result.previewHash) throw new Error(MAKER_PREVIEW_NOT_READY);
    result.preview = slot.preview;
  }
  if (result.preview !== undefined && typeof result.previewHash === 'string') {
    makerPreviewSlot = {
      connection: { url: call.connection.url, token: call.connection.token },
      projectId: call.projectId,
      hash: result.previewHash,
      preview: result.preview as PreviewPicture,
    };
  }
  return result;
}

export async function exportLocalMaker(args: {
  connection: Connection;
  projectId: string;
  snapshotKey: string;
  jobId: string;
  format: string;
  // A 3MF answered with stand-in meshes, its model kept on the desktop
  // for save_local_maker_3mf.
  keepMesh?: boolean;
}): Promise<unknown> {
  return invokeCommand('export_local_maker', { ...args });
}

export async function cancelLocalMaker(jobId: string): Promise<void> {
  await invokeCommand('cancel_local_maker', { jobId });
}

export async function releaseLocalMaker(connection: Connection, projectId: string): Promise<void> {
  if (slotFor(connection, projectId)) MakerPreviewCache.clear();
  if (ofProject(heldPicture, connection, projectId)) heldPicture = null;
  if (ofProject(shownParts, connection, projectId)) shownParts = null;
  await invokeCommand('release_local_maker', { connection, projectId });
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;
const MAX_TEXT_MESH_VALUES = 9_000_000;

function allFinite(values: ArrayLike<unknown>): boolean {
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (typeof v !== 'number' || !Number.isFinite(v)) return false;
  }
  return true;
}

// Checks the `Output` of a text build before any screen uses it.
export function checkTextOutput(reply: unknown): Record<string, unknown> {
  if (!isObject(reply) || !Array.isArray(reply.parts) || reply.parts.length === 0 || !Array.isArray(reply.warnings)) {
    throw new Error(MODEL_BUILD_INVALID);
  }
  const m = reply.measurements;
  if (!isObject(m) || ![m.rong, m.cao, m.day].every((v) => typeof v === 'number' && Number.isFinite(v))) {
    throw new Error(MODEL_BUILD_INVALID);
  }
  let total = 0;
  for (const part of reply.parts as unknown[]) {
    if (!isObject(part) || typeof part.name !== 'string' || typeof part.color !== 'string' || !HEX_COLOR.test(part.color)) {
      throw new Error(MODEL_MESH_INVALID);
    }
    const t = part.triangles;
    if (!Array.isArray(t) || t.length === 0 || t.length % 9 !== 0 || !allFinite(t)) throw new Error(MODEL_MESH_INVALID);
    total += t.length;
    if (total > MAX_TEXT_MESH_VALUES) throw new Error(MODEL_MESH_TOO_LARGE);
  }
  return reply;
}

export async function buildLocalText(args: {
  connection: Connection;
  request: unknown;
  projectId: string;
  jobId: string;
}): Promise<Record<string, unknown>> {
  return checkTextOutput(await invokeCommand('build_local_text', { ...args }));
}

export async function exportLocalText(args: {
  connection: Connection;
  projectId: string;
  jobId: string;
  format: string;
}): Promise<unknown> {
  return invokeCommand('export_local_text', { ...args });
}

export async function cancelLocalText(jobId: string): Promise<void> {
  await invokeCommand('cancel_local_text', { jobId });
}

export async function releaseLocalText(connection: Connection, projectId: string): Promise<void> {
  await invokeCommand('release_local_text', { connection, projectId });
}

export async function buildLocalTimetable(args: {
  connection: Connection;
  request: unknown;
  projectId: string;
  jobId: string;
}): Promise<unknown> {
  const reply = await invokeCommand('build_local_timetable', { ...args });
  return reply instanceof ArrayBuffer ? readTimetableContainer(reply) : reply;
}

export async function exportLocalTimetable(args: {
  connection: Connection;
  projectId: string;
  jobId: string;
}): Promise<unknown> {
  return invokeCommand('export_local_timetable', { ...args });
}

export async function cancelLocalTimetable(jobId: string): Promise<void> {
  await invokeCommand('cancel_local_timetable', { jobId });
}

export async function releaseLocalTimetable(connection: Connection, projectId: string): Promise<void> {
  await invokeCommand('release_local_timetable', { connection, projectId });
}

export interface MeshPart {
  triangles: ArrayLike<number>;
}

const MAX_STL_TRIANGLES = 1_000_000;

// The raw body of `export_local_stl`: 72 bytes a triangle, nine
// little-endian 64-bit floats, parts in order, written into one buffer.
export function stlBody(parts: readonly MeshPart[], roundToFloat32: boolean): ArrayBuffer {
  let triangles = 0;
  for (const part of parts) {
    const n = part.triangles.length;
    if (n === 0 || n % 9 !== 0) throw new Error(STL_MESH_INVALID);
    triangles += n / 9;
    if (triangles > MAX_STL_TRIANGLES) throw new Error(STL_TOO_MANY_TRIANGLES);
  }
  if (triangles === 0) throw new Error(STL_NO_MESH);
  const buffer = new ArrayBuffer(72 * triangles);
  const view = new DataView(buffer);
  let offset = 0;
  for (const part of parts) {
    const values = part.triangles;
    for (let i = 0; i < values.length; i++, offset += 8) {
      const value = values[i];
      const single = Math.fround(value);
      if (!Number.isFinite(value) || !Number.isFinite(single)) throw new Error(STL_BAD_COORDINATE);
      view.setFloat64(offset, roundToFloat32 ? single : value, true);
    }
  }
  return buffer;
}

// Exports the last build's parts. Outside the desktop host, or for any
// format but STL, the file comes from the online service instead.
export async function exportStl(
  format: string,
  parts: readonly MeshPart[],
  roundToFloat32: boolean,
  fromService: () => Promise<unknown>,
): Promise<unknown> {
  if (!isDesktopHost() || format !== 'stl') return fromService();
  const body = stlBody(parts, roundToFloat32);
  return invokeCommand('export_local_stl', body);
}
