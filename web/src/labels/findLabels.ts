// Finding the labels of a sheet picture: foreground pixels (alpha, and
// optionally a distance from the corner colour) are grouped into 8-connected
// parts, specks are dropped, and the small parts join the nearest large
// one within `join` pixels. Flat typed arrays, one entry per pixel, and an
// explicit fill stack keep a 16-megapixel sheet within a page's memory.

export interface LabelOptions {
  alpha: number;
  padding: number;
  join: number;
  minPixels: number;
  anchorPixels: number;
  backgroundTolerance: number;
}

export interface LabelBox {
  x: number;
  y: number;
  width: number;
  height: number;
  pixels: number;
}

export interface Picture {
  width: number;
  height: number;
  data: Uint8Array | Uint8ClampedArray;
}

export const DEFAULT_LABEL_OPTIONS: LabelOptions = {
  alpha: 24,
  padding: 12,
  join: 60,
  minPixels: 20,
  anchorPixels: 100,
  backgroundTolerance: 0,
};

export const MAX_PICTURE_PIXELS = 16_000_000;
const MAX_PARTS = 5000;

interface Part {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  pixels: number;
}

function checkInput(picture: Picture, options: LabelOptions) {
  const { width, height, data } = picture;
  if (
    !Number.isInteger(width) ||
    !Number.isInteger(height) ||
    width < 1 ||
    height < 1 ||
    width * height > MAX_PICTURE_PIXELS ||
    data.length !== width * height * 4
  ) {
    throw new Error('Ảnh không hợp lệ hoặc vượt quá 16 triệu pixel');
  }
  for (const key of Object.keys(DEFAULT_LABEL_OPTIONS) as (keyof LabelOptions)[]) {
    const value = options[key];
    if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) throw new Error(`Thông số không hợp lệ: ${key}`);
  }
  if (options.alpha < 1 || options.alpha > 255 || options.padding > 500 || options.join > 500) {
    throw new Error('Thông số ảnh ngoài giới hạn');
  }
}

function foregroundMask({ width, height, data }: Picture, options: LabelOptions): Uint8Array {
  const mask = new Uint8Array(width * height);
  const tolerance = options.backgroundTolerance;
  const [r0, g0, b0] = [data[0], data[1], data[2]];
  for (let i = 0; i < width * height; i++) {
    const at = i * 4;
    if (data[at + 3] < options.alpha) continue;
    if (tolerance !== 0) {
      const dr = data[at] - r0;
      const dg = data[at + 1] - g0;
      const db = data[at + 2] - b0;
      if (Math.sqrt(dr * dr + dg * dg + db * db) <= tolerance) continue;
    }
    mask[i] = 1;
  }
  return mask;
}

function collectParts(width: number, height: number, mask: Uint8Array, minPixels: number): Part[] {
  const visited = new Uint8Array(width * height);
  const stack = new Int32Array(width * height);
  const parts: Part[] = [];
  for (let start = 0; start < width * height; start++) {
    if (!mask[start] || visited[start]) continue;
    const part = { x0: width, y0: height, x1: -1, y1: -1, pixels: 0 };
    let top = 0;
    stack[top++] = start;
    visited[start] = 1;
    while (top > 0) {
      const index = stack[--top];
      const x = index % width;
      const y = (index - x) / width;
      part.pixels += 1;
      if (x < part.x0) part.x0 = x;
      if (x > part.x1) part.x1 = x;
      if (y < part.y0) part.y0 = y;
      if (y > part.y1) part.y1 = y;
      for (let ny = Math.max(0, y - 1); ny <= Math.min(height - 1, y + 1); ny++) {
        for (let nx = Math.max(0, x - 1); nx <= Math.min(width - 1, x + 1); nx++) {
          const next = ny * width + nx;
          if (mask[next] && !visited[next]) {
            visited[next] = 1;
            stack[top++] = next;
          }
        }
      }
    }
    if (part.pixels < minPixels) continue;
    parts.push(part);
    if (parts.length > MAX_PARTS) throw new Error('Ảnh quá nhiều mảnh. Hãy tăng bộ lọc mảnh vụn.');
  }
  return parts;
}

function gap(a: Part, b: Part): number {
  const dx = Math.max(0, a.x0 - b.x1 - 1, b.x0 - a.x1 - 1);
  const dy = Math.max(0, a.y0 - b.y1 - 1, b.y0 - a.y1 - 1);
  return Math.sqrt(dx * dx + dy * dy);
}

function groupParts(parts: Part[], options: LabelOptions): Part[] {
  const isAnchor = (part: Part) => part.pixels >= options.anchorPixels;
  const anyAnchor = parts.some(isAnchor);
  const groups = parts.filter((part) => !anyAnchor || isAnchor(part)).map((part) => ({ ...part }));
  if (!anyAnchor) return groups;
  for (const part of parts) {
    if (isAnchor(part)) continue;
    let best: Part | undefined;
    let bestDistance = Infinity;
    for (const group of groups) {
      const distance = gap(part, group);
      if (distance < bestDistance) {
        best = group;
        bestDistance = distance;
      }
    }
    if (best && bestDistance <= options.join) {
      best.x0 = Math.min(best.x0, part.x0);
      best.y0 = Math.min(best.y0, part.y0);
      best.x1 = Math.max(best.x1, part.x1);
      best.y1 = Math.max(best.y1, part.y1);
      best.pixels += part.pixels;
    } else {
      groups.push({ ...part });
    }
  }
  return groups;
}

export function findLabels(picture: Picture, options: LabelOptions): LabelBox[] {
  checkInput(picture, options);
  const { width, height } = picture;
  const parts = collectParts(width, height, foregroundMask(picture, options), options.minPixels);
  const { padding } = options;
  return groupParts(parts, options)
    .map((group) => {
      const x = Math.max(0, group.x0 - padding);
      const y = Math.max(0, group.y0 - padding);
      return {
        x,
        y,
        width: Math.min(width, group.x1 + 1 + padding) - x,
        height: Math.min(height, group.y1 + 1 + padding) - y,
        pixels: group.pixels,
      };
    })
    .sort((a, b) => a.y - b.y || a.x - b.x);
}

// Whether the boxes are one label that covers (nearly) the whole sheet: what
// an opaque sheet gives without a transparent or removed background.
export function coversWholeSheet(boxes: readonly LabelBox[], width: number, height: number): boolean {
  return boxes.length === 1 && boxes[0].width >= width * 0.95 && boxes[0].height >= height * 0.95;
}

// The file name's stem, with anything but letters, digits, "_" and "-"
// made a "-", so every label file name is safe on every system.
export function labelPrefix(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  const stem = dot > 0 ? fileName.slice(0, dot) : fileName;
  return stem.replace(/[^\p{L}\p{N}_-]/gu, '-');
}

export function labelFileName(prefix: string, position: number): string {
  return `${prefix}-${String(position).padStart(3, '0')}.png`;
}
