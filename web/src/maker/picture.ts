// Pictures of the maker studio: a picked file made into the working
// picture (RGBA bytes in Base64 at the working size), and a picture record
// made into a PNG data URL for the 2-D view.
import { base64Bytes, bytesBase64 } from './base64';
import { MAX_PICTURE_BYTES, MAX_PICTURE_PIXELS, PICTURE_TOO_LARGE, PICTURE_TOO_MANY_PIXELS, PICTURE_UNREADABLE, workingSize } from './makerLogic';
import type { Picture } from './makerDocument';
import { pngDataUrl } from './png';
import { PICTURE_HEADER_BYTES, pictureHeaderSize } from './pictureSize';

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

// A file whose header states more than the pixel limit is refused before
// it is decoded: decoding 64 million pixels alone takes seconds.
async function refuseByHeader(file: File): Promise<void> {
  const size = pictureHeaderSize(new Uint8Array(await file.slice(0, PICTURE_HEADER_BYTES).arrayBuffer()));
  if (size && size.width * size.height > MAX_PICTURE_PIXELS) throw new Error(PICTURE_TOO_MANY_PIXELS);
}

export async function readPictureFile(file: File, resolution: number): Promise<Picture> {
  if (file.size > MAX_PICTURE_BYTES) throw new Error(PICTURE_TOO_LARGE);
  await refuseByHeader(file);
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

// The bytes of the picture read last, beside its text: the 2-D view shows
// a picture as soon as it is read, and decoding its text again for that
// costs the web view over 100 ms at 1280 x 1280.
let lastRead: { rgba: string; bytes: Uint8Array } | null = null;

function readPixels(width: number, height: number, bytes: Uint8Array): Picture {
  const rgba = bytesBase64(bytes);
  lastRead = { rgba, bytes };
  return { width, height, rgba };
}

const urlCache = new Map<string, string>();
// The last pictures drawn or found, newest first, compared member by
// member: a document hands the same picture text to every render, and the
// cache key of a 1280 x 1280 picture is a new 8.7 MB text to join and hash
// each time. More than one, because the studio shows two pictures (the
// loaded one and the processed one) and asks for each in turn.
const RECENT_PICTURES = 4;
let recentPictures: { width: number; height: number; rgba: string; url: string }[] = [];

function pictureRgba(rgba: unknown): Uint8Array | null {
  if (typeof rgba === 'string') return lastRead?.rgba === rgba ? lastRead.bytes : base64Bytes(rgba);
  if (rgba instanceof Uint8Array) return rgba;
  if (Array.isArray(rgba)) return Uint8Array.from(rgba as number[]);
  return null;
}

export function pictureUrl(picture: { width: number; height: number; rgba: unknown }): string {
  const { width, height } = picture;
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 8 || height < 8 || width > 1280 || height > 1280) {
    throw new Error('Kích thước ảnh không hợp lệ');
  }
  const rgba = picture.rgba;
  const recent = typeof rgba === 'string' ? recentPictures.find((p) => p.width === width && p.height === height && p.rgba === rgba) : undefined;
  if (recent) return recent.url;
  const key = typeof rgba === 'string' ? `${width}x${height}:${rgba}` : '';
  const remember = (url: string) => {
    if (typeof rgba === 'string') recentPictures = [{ width, height, rgba, url }, ...recentPictures].slice(0, RECENT_PICTURES);
    return url;
  };
  const cached = key ? urlCache.get(key) : undefined;
  if (cached) return remember(cached);
  const bytes = pictureRgba(picture.rgba);
  if (!bytes || bytes.length !== width * height * 4) throw new Error('Dữ liệu ảnh không hợp lệ');
  const url = pngDataUrl(bytes, width, height);
  if (key) {
    if (urlCache.size > 16) urlCache.clear();
    urlCache.set(key, url);
  }
  return remember(url);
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
