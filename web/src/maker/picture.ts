// Pictures of the maker studio: a picked file made into the working
// picture (RGBA bytes in Base64 at the working size), and a picture record
// made into the address of its PNG for the 2-D view.
import { base64Bytes, bytesBase64 } from './base64';
import { MAX_PICTURE_BYTES, MAX_PICTURE_PIXELS, PICTURE_TOO_LARGE, PICTURE_TOO_MANY_PIXELS, PICTURE_UNREADABLE, workingSize } from './makerLogic';
import type { Picture } from './makerDocument';
import { heldPictureBytes, rememberPictureBytes } from './pictureBytes';
import { pngBytes, pngDataUrl } from './png';
import { PICTURE_HEADER_BYTES, pictureHeaderSize } from './pictureSize';
import { pictureWhole } from './pictureWhole';

async function decodeSvg(file: File): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(file);
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    return image;
  } finally {
    // Released whether the picture decoded or not.
    URL.revokeObjectURL(url);
  }
}

// A file is refused before it is decoded when its header states more than
// the pixel limit (decoding 64 million pixels alone takes seconds), or when
// it is cut off: the web view would decode it into a blank-filled picture
// that replaces the design's own.
async function refuseUnfit(file: File): Promise<void> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const size = pictureHeaderSize(bytes.subarray(0, PICTURE_HEADER_BYTES));
  if (size && size.width * size.height > MAX_PICTURE_PIXELS) throw new Error(PICTURE_TOO_MANY_PIXELS);
  if (!pictureWhole(bytes)) throw new Error(PICTURE_UNREADABLE);
}

export async function readPictureFile(file: File, resolution: number): Promise<Picture> {
  if (file.size > MAX_PICTURE_BYTES) throw new Error(PICTURE_TOO_LARGE);
  await refuseUnfit(file);
  let source: CanvasImageSource;
  let width: number;
  let height: number;
  try {
    if (file.type === 'image/svg+xml' || file.name.toLowerCase().endsWith('.svg')) {
      const image = await decodeSvg(file);
      source = image;
      width = image.naturalWidth;
      height = image.naturalHeight;
    } else {
      const bitmap = await createImageBitmap(file);
      source = bitmap;
      width = bitmap.width;
      height = bitmap.height;
    }
  } catch {
    throw new Error(PICTURE_UNREADABLE);
  }
  if (width * height > MAX_PICTURE_PIXELS) throw new Error(PICTURE_TOO_MANY_PIXELS);
  if (!(width > 0 && height > 0)) throw new Error(PICTURE_UNREADABLE);
  return drawPicture(source, width, height, resolution);
}

function drawPicture(source: CanvasImageSource, width: number, height: number, resolution: number): Picture {
  const size = workingSize(width, height, resolution);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error(PICTURE_UNREADABLE);
  // A picture already at its working size is copied as it is: the web
  // view's high-quality filter gives the same pixels at scale 1 but takes
  // twice as long.
  const scaled = size.width !== width || size.height !== height;
  context.imageSmoothingEnabled = scaled;
  if (scaled) context.imageSmoothingQuality = 'high';
  context.drawImage(source, 0, 0, size.width, size.height);
  const data = context.getImageData(0, 0, size.width, size.height).data;
  return readPixels(size.width, size.height, new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
}

function readPixels(width: number, height: number, bytes: Uint8Array): Picture {
  const rgba = bytesBase64(bytes);
  rememberPictureBytes(rgba, bytes);
  return { width, height, rgba };
}

export const PREVIEW_NOT_MADE = 'Không tạo được ảnh xem trước';

// The address of a drawn picture: the object URL of its PNG (a data URL
// where the page has no object URLs). A 1280 x 1280 picture as a data URL
// is 8.7 MB of text that the page writes and the web view parses again
// for every image given it; an object URL hands the web view the PNG's
// bytes. An object URL is revoked once its picture has left the recent
// pictures and no mounted view holds it (holdPictureUrl).
interface Address {
  width: number;
  height: number;
  rgba: unknown;
  url: string;
  holders: number;
  recent: boolean;
}

// The last pictures drawn, newest first, compared member by member: a
// document hands the same picture text to every render, and a build's
// reply a new text of the same picture. More than one, because the studio
// shows two pictures (the loaded one and the processed one) and asks for
// each in turn.
const RECENT_PICTURES = 8;
let recentPictures: Address[] = [];
const addresses = new Map<string, Address>();
// Pictures being drawn: a second request for an equal picture waits for
// the same drawing.
let pendingPictures: { width: number; height: number; rgba: unknown; url: Promise<string> }[] = [];

// The picture's bytes (those of the picture read last without decoding its
// text again), or null when they are not bytes (text that is not Base64).
function pictureRgba(rgba: unknown): Uint8Array | null {
  if (typeof rgba === 'string') {
    const held = heldPictureBytes(rgba);
    if (held) return held;
    try {
      return base64Bytes(rgba);
    } catch {
      return null;
    }
  }
  if (rgba instanceof Uint8Array) return rgba;
  if (Array.isArray(rgba)) return Uint8Array.from(rgba as number[]);
  return null;
}

const samePicture = (width: number, height: number, rgba: unknown) => (p: { width: number; height: number; rgba: unknown }) =>
  p.width === width && p.height === height && p.rgba === rgba;

function letGo(address: Address): void {
  if (address.holders > 0 || address.recent) return;
  addresses.delete(address.url);
  if (address.url.startsWith('blob:')) URL.revokeObjectURL(address.url);
}

function remember(address: Address): void {
  addresses.set(address.url, address);
  recentPictures = [address, ...recentPictures];
  for (const old of recentPictures.splice(RECENT_PICTURES)) {
    old.recent = false;
    letGo(old);
  }
}

// A view that shows an address holds it until it shows another one or
// goes: an address let go by every view and no longer among the recent
// pictures is revoked.
export function holdPictureUrl(url: string): void {
  const address = addresses.get(url);
  if (address) address.holders += 1;
}

export function releasePictureUrl(url: string): void {
  const address = addresses.get(url);
  if (!address || address.holders === 0) return;
  address.holders -= 1;
  letGo(address);
}

// A picture record as the address of its PNG, made off the render: a
// build's reply may hold a malformed picture, which fails here with what
// is wrong instead of stopping the page that shows it.
export async function pictureUrl(picture: { width: number; height: number; rgba: unknown }): Promise<string> {
  const { width, height, rgba } = picture;
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 8 || height < 8 || width > 1280 || height > 1280) {
    throw new Error('Kích thước ảnh không hợp lệ');
  }
  const recent = recentPictures.find(samePicture(width, height, rgba));
  if (recent) return recent.url;
  const pending = pendingPictures.find(samePicture(width, height, rgba));
  if (pending) return pending.url;
  const url = drawnPicture(width, height, rgba);
  const entry = { width, height, rgba, url };
  pendingPictures.push(entry);
  try {
    const made = await url;
    remember({ width, height, rgba, url: made, holders: 0, recent: true });
    return made;
  } finally {
    pendingPictures = pendingPictures.filter((p) => p !== entry);
  }
}

// A drawing starts in a task of its own, after the work the page has
// already queued: a new picture's preview request goes out first, and the
// page draws the picture while the desktop makes the preview.
const nextTask = () => new Promise<void>((resume) => setTimeout(resume, 0));

async function drawnPicture(width: number, height: number, rgba: unknown): Promise<string> {
  await nextTask();
  const bytes = pictureRgba(rgba);
  if (!bytes || bytes.length !== width * height * 4) throw new Error('Dữ liệu ảnh không hợp lệ');
  try {
    return pngAddress(pngBytes(bytes, width, height));
  } catch {
    throw new Error(PREVIEW_NOT_MADE);
  }
}

function pngAddress(png: Uint8Array): string {
  if (typeof URL.createObjectURL !== 'function') return pngDataUrl(png);
  return URL.createObjectURL(new Blob([png as BlobPart], { type: 'image/png' }));
}

// A picture without its file (a picture tool's result) made smaller for a
// lower working resolution; it is never enlarged.
export function shrinkPicture(picture: Picture, resolution: number): Picture {
  const scale = Math.min(1, resolution / Math.max(picture.width, picture.height));
  if (scale >= 1) return picture;
  const bytes = pictureRgba(picture.rgba);
  if (!bytes || bytes.length !== picture.width * picture.height * 4) throw new Error('Dữ liệu ảnh không hợp lệ');
  const source = document.createElement('canvas');
  source.width = picture.width;
  source.height = picture.height;
  const context = source.getContext('2d');
  if (!context) throw new Error(PICTURE_UNREADABLE);
  context.putImageData(new ImageData(new Uint8ClampedArray(bytes), picture.width, picture.height), 0, 0);
  const width = Math.max(1, Math.round(picture.width * scale));
  const height = Math.max(1, Math.round(picture.height * scale));
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const target = canvas.getContext('2d');
  if (!target) throw new Error(PICTURE_UNREADABLE);
  target.imageSmoothingEnabled = true;
  target.imageSmoothingQuality = 'high';
  target.drawImage(source, 0, 0, width, height);
  const data = target.getImageData(0, 0, width, height).data;
  return readPixels(width, height, new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
}
