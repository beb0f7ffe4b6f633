// The picture and shape inputs of the template editor: photos become small
// grey pictures ("w,h,<Base64 grey bytes>" joined by "|"), SVG files the
// JSON list of their filled shapes as point contours.

import { bytesBase64 } from '../maker/base64';

export const FILE_LIMIT = 10_485_760;
export const FILE_TOO_LARGE = 'Tệp vượt 10 MB.';
export const PHOTO_COUNT = 'Chọn từ 1 đến 4 ảnh.';
export const PHOTO_KIND = 'Chọn ảnh PNG, JPG hoặc WebP không quá 10 MB.';
export const PHOTO_TOO_BIG = 'Ảnh vượt kích thước hỗ trợ.';
export const SVG_REFUSED = 'SVG quá lớn hoặc có dữ liệu không được hỗ trợ.';
export const SVG_TOO_DETAILED = 'SVG quá nhiều chi tiết. Hãy dùng hình đơn giản hơn.';
export const SVG_NO_SHAPE = 'SVG cần có đường nét hoặc mảng hình để tạo mô hình.';
export const SVG_JSON_TOO_LONG = 'SVG quá nhiều chi tiết.';

export const PHOTO_SIDE = 320;
export const PHOTO_MIN_SIDE = 10;
export const PHOTO_PIXEL_LIMIT = 64_000_000;
const SVG_TEXT_LIMIT = 1_000_000;
const SVG_POINT_LIMIT = 40_000;
const SVG_COORDINATE_LIMIT = 1_000_000;
const SVG_SHAPE_LIMIT = 1_000;
const CURVE_POINTS = 16;

// ---- Photos -----------------------------------------------------------------

export function photoSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, PHOTO_SIDE / Math.max(width, height));
  return { width: Math.max(PHOTO_MIN_SIDE, Math.round(width * scale)), height: Math.max(PHOTO_MIN_SIDE, Math.round(height * scale)) };
}

// RGBA pixels (already drawn on white) as the grey picture text.
export function greyPhotoText(width: number, height: number, rgba: ArrayLike<number>): string {
  const grey = new Uint8Array(width * height);
  for (let i = 0; i < grey.length; i++) grey[i] = Math.round(0.2126 * rgba[i * 4] + 0.7152 * rgba[i * 4 + 1] + 0.0722 * rgba[i * 4 + 2]);
  return `${width},${height},${bytesBase64(grey)}`;
}

function isPhotoBytes(head: Uint8Array): boolean {
  const png = head[0] === 0x89 && head[1] === 0x50 && head[2] === 0x4e && head[3] === 0x47;
  const jpeg = head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff;
  const tag = (at: number) => String.fromCharCode(...head.subarray(at, at + 4));
  const webp = tag(0) === 'RIFF' && tag(8) === 'WEBP';
  return png || jpeg || webp;
}

export function checkFileSizes(files: readonly File[]): void {
  if (files.some((file) => file.size > FILE_LIMIT)) throw new Error(FILE_TOO_LARGE);
}

async function photoText(file: File): Promise<string> {
  const head = new Uint8Array(await file.slice(0, 12).arrayBuffer());
  if (!isPhotoBytes(head)) throw new Error(PHOTO_KIND);
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error(PHOTO_KIND);
  }
  try {
    if (bitmap.width * bitmap.height > PHOTO_PIXEL_LIMIT) throw new Error(PHOTO_TOO_BIG);
    const { width, height } = photoSize(bitmap.width, bitmap.height);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error(PHOTO_KIND);
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, width, height);
    context.drawImage(bitmap, 0, 0, width, height);
    return greyPhotoText(width, height, context.getImageData(0, 0, width, height).data);
  } finally {
    bitmap.close();
  }
}

export async function photosValue(files: readonly File[]): Promise<string> {
  checkFileSizes(files);
  if (files.length < 1 || files.length > 4) throw new Error(PHOTO_COUNT);
  const texts: string[] = [];
  for (const file of files) texts.push(await photoText(file));
  return texts.join('|');
}

// ---- SVG shapes ---------------------------------------------------------------

type Point = [number, number];
type Matrix = [number, number, number, number, number, number];
const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];

export interface SvgShape {
  color: string;
  white: boolean;
  contours: Point[][];
}

function multiply(a: Matrix, b: Matrix): Matrix {
  return [
    a[0] * b[0] + a[2] * b[1],
    a[1] * b[0] + a[3] * b[1],
    a[0] * b[2] + a[2] * b[3],
    a[1] * b[2] + a[3] * b[3],
    a[0] * b[4] + a[2] * b[5] + a[4],
    a[1] * b[4] + a[3] * b[5] + a[5],
  ];
}

function numbers(text: string): number[] {
  return (text.match(/[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g) ?? []).map(Number);
}

function parseTransform(text: string | null): Matrix {
  let m = IDENTITY;
  if (!text) return m;
  for (const [, name, args] of text.matchAll(/(matrix|translate|scale|rotate|skewX|skewY)\s*\(([^)]*)\)/g)) {
    const n = numbers(args);
    let t: Matrix = IDENTITY;
    if (name === 'matrix' && n.length === 6) t = n as Matrix;
    else if (name === 'translate') t = [1, 0, 0, 1, n[0] ?? 0, n[1] ?? 0];
    else if (name === 'scale') t = [n[0] ?? 1, 0, 0, n[1] ?? n[0] ?? 1, 0, 0];
    else if (name === 'rotate') {
      const a = ((n[0] ?? 0) * Math.PI) / 180;
      const [cx, cy] = [n[1] ?? 0, n[2] ?? 0];
      t = multiply(multiply([1, 0, 0, 1, cx, cy], [Math.cos(a), Math.sin(a), -Math.sin(a), Math.cos(a), 0, 0]), [1, 0, 0, 1, -cx, -cy]);
    } else if (name === 'skewX') t = [1, 0, Math.tan(((n[0] ?? 0) * Math.PI) / 180), 1, 0, 0];
    else if (name === 'skewY') t = [1, Math.tan(((n[0] ?? 0) * Math.PI) / 180), 0, 1, 0, 0];
    m = multiply(m, t);
  }
  return m;
}

const NAMED: Record<string, string> = { black: '#000000', white: '#ffffff', red: '#ff0000', green: '#008000', blue: '#0000ff', yellow: '#ffff00', gray: '#808080', grey: '#808080', orange: '#ffa500', purple: '#800080' };

function hexColour(text: string): string | null {
  const value = text.trim().toLowerCase();
  if (NAMED[value]) return NAMED[value];
  if (/^#[0-9a-f]{6}$/.test(value)) return value;
  if (/^#[0-9a-f]{3}$/.test(value)) return `#${[...value.slice(1)].map((c) => c + c).join('')}`;
  const rgb = /^rgba?\(([^)]*)\)$/.exec(value);
  if (rgb) {
    const parts = rgb[1].split(/[\s,/]+/).filter(Boolean).slice(0, 3);
    const channel = (p: string) => Math.max(0, Math.min(255, Math.round(p.endsWith('%') ? parseFloat(p) * 2.55 : parseFloat(p))));
    if (parts.length === 3 && parts.every((p) => Number.isFinite(parseFloat(p)))) return `#${parts.map((p) => channel(p).toString(16).padStart(2, '0')).join('')}`;
  }
  return null;
}

// The fill of an element: its style, its attribute, else its parent's.
function fillOf(element: Element): string | null {
  for (let node: Element | null = element; node && node.nodeType === 1; node = node.parentElement) {
    const style = /(?:^|;)\s*fill\s*:\s*([^;]+)/.exec(node.getAttribute('style') ?? '');
    const fill = style?.[1] ?? node.getAttribute('fill');
    if (fill) {
      if (fill.trim() === 'none') return null;
      return hexColour(fill) ?? '#000000';
    }
  }
  return '#000000';
}

function ellipsePoints(cx: number, cy: number, rx: number, ry: number): Point[] {
  const points: Point[] = [];
  for (let i = 0; i < CURVE_POINTS * 4; i++) {
    const a = (i / (CURVE_POINTS * 4)) * Math.PI * 2;
    points.push([cx + rx * Math.cos(a), cy + ry * Math.sin(a)]);
  }
  return points;
}

function arcPoints(from: Point, rx: number, ry: number, angle: number, large: boolean, sweep: boolean, to: Point): Point[] {
  if (rx === 0 || ry === 0) return [to];
  const phi = (angle * Math.PI) / 180;
  const [cos, sin] = [Math.cos(phi), Math.sin(phi)];
  const dx = (from[0] - to[0]) / 2;
  const dy = (from[1] - to[1]) / 2;
  const x1 = cos * dx + sin * dy;
  const y1 = -sin * dx + cos * dy;
  rx = Math.abs(rx);
  ry = Math.abs(ry);
  const scale = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (scale > 1) {
    rx *= Math.sqrt(scale);
    ry *= Math.sqrt(scale);
  }
  const num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const factor = (large === sweep ? -1 : 1) * Math.sqrt(Math.max(0, num / (rx * rx * y1 * y1 + ry * ry * x1 * x1)));
  const cx1 = (factor * rx * y1) / ry;
  const cy1 = (-factor * ry * x1) / rx;
  const cx = cos * cx1 - sin * cy1 + (from[0] + to[0]) / 2;
  const cy = sin * cx1 + cos * cy1 + (from[1] + to[1]) / 2;
  const vector = (ux: number, uy: number) => Math.atan2(uy, ux);
  const start = vector((x1 - cx1) / rx, (y1 - cy1) / ry);
  let delta = vector((-x1 - cx1) / rx, (-y1 - cy1) / ry) - start;
  if (sweep && delta < 0) delta += Math.PI * 2;
  if (!sweep && delta > 0) delta -= Math.PI * 2;
  const points: Point[] = [];
  for (let i = 1; i <= CURVE_POINTS; i++) {
    const a = start + (delta * i) / CURVE_POINTS;
    points.push([cx + rx * Math.cos(a) * cos - ry * Math.sin(a) * sin, cy + rx * Math.cos(a) * sin + ry * Math.sin(a) * cos]);
  }
  return points;
}

// The subpaths of path data as point lists, curves as 16 points each.
export function pathContours(data: string): Point[][] {
  const tokens = data.match(/[MmLlHhVvCcSsQqTtAaZz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g) ?? [];
  const contours: Point[][] = [];
  let current: Point[] = [];
  let at: Point = [0, 0];
  let start: Point = [0, 0];
  let lastControl: Point | null = null;
  let lastCommand = '';
  let i = 0;
  const next = () => Number(tokens[i++]);
  const close = () => {
    if (current.length > 2) contours.push(current);
    current = [];
  };
  const cubic = (p1: Point, p2: Point, p3: Point) => {
    const p0 = at;
    for (let k = 1; k <= CURVE_POINTS; k++) {
      const t = k / CURVE_POINTS;
      const u = 1 - t;
      current.push([
        u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
        u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1],
      ]);
    }
  };
  while (i < tokens.length) {
    let command = tokens[i];
    if (/^[A-Za-z]$/.test(command)) i++;
    else if (lastCommand) command = lastCommand === 'M' ? 'L' : lastCommand === 'm' ? 'l' : lastCommand;
    else break;
    const relative = command === command.toLowerCase();
    const base: Point = relative ? at : [0, 0];
    const point = (): Point => {
      const x = next();
      const y = next();
      return [base[0] + x, base[1] + y];
    };
    switch (command.toUpperCase()) {
      case 'M':
        close();
        at = point();
        start = at;
        current.push(at);
        lastControl = null;
        break;
      case 'L':
        at = point();
        current.push(at);
        lastControl = null;
        break;
      case 'H':
        at = [(relative ? at[0] : 0) + next(), at[1]];
        current.push(at);
        lastControl = null;
        break;
      case 'V':
        at = [at[0], (relative ? at[1] : 0) + next()];
        current.push(at);
        lastControl = null;
        break;
      case 'C': {
        const p1 = point();
        const p2 = point();
        const p3 = point();
        cubic(p1, p2, p3);
        at = p3;
        lastControl = p2;
        break;
      }
      case 'S': {
        const p1: Point = lastControl && /[CcSs]/.test(lastCommand) ? [2 * at[0] - lastControl[0], 2 * at[1] - lastControl[1]] : at;
        const p2 = point();
        const p3 = point();
        cubic(p1, p2, p3);
        at = p3;
        lastControl = p2;
        break;
      }
      case 'Q':
      case 'T': {
        const q: Point =
          command.toUpperCase() === 'Q' ? point() : lastControl && /[QqTt]/.test(lastCommand) ? [2 * at[0] - lastControl[0], 2 * at[1] - lastControl[1]] : at;
        const end = point();
        cubic([at[0] + (2 / 3) * (q[0] - at[0]), at[1] + (2 / 3) * (q[1] - at[1])], [end[0] + (2 / 3) * (q[0] - end[0]), end[1] + (2 / 3) * (q[1] - end[1])], end);
        at = end;
        lastControl = q;
        break;
      }
      case 'A': {
        const [rx, ry, angle, large, sweep] = [next(), next(), next(), next(), next()];
        const end = point();
        current.push(...arcPoints(at, rx, ry, angle, large !== 0, sweep !== 0, end));
        at = end;
        lastControl = null;
        break;
      }
      case 'Z':
        close();
        at = start;
        current = [];
        lastControl = null;
        break;
      default:
        i = tokens.length;
    }
    lastCommand = command;
    if (command.toUpperCase() === 'Z') lastCommand = '';
  }
  close();
  return contours;
}

function contoursOf(element: Element): Point[][] {
  const n = (name: string) => Number(element.getAttribute(name) ?? 0) || 0;
  switch (element.localName) {
    case 'path':
      return pathContours(element.getAttribute('d') ?? '');
    case 'rect': {
      const [x, y, w, h] = [n('x'), n('y'), n('width'), n('height')];
      return w > 0 && h > 0 ? [[[x, y], [x + w, y], [x + w, y + h], [x, y + h]]] : [];
    }
    case 'circle':
      return n('r') > 0 ? [ellipsePoints(n('cx'), n('cy'), n('r'), n('r'))] : [];
    case 'ellipse':
      return n('rx') > 0 && n('ry') > 0 ? [ellipsePoints(n('cx'), n('cy'), n('rx'), n('ry'))] : [];
    case 'polygon':
    case 'polyline': {
      const values = numbers(element.getAttribute('points') ?? '');
      const points: Point[] = [];
      for (let k = 0; k + 1 < values.length; k += 2) points.push([values[k], values[k + 1]]);
      return points.length > 2 ? [points] : [];
    }
    default:
      return [];
  }
}

function area(points: Point[]): number {
  let sum = 0;
  for (let k = 0; k < points.length; k++) {
    const [x1, y1] = points[k];
    const [x2, y2] = points[(k + 1) % points.length];
    sum += x1 * y2 - x2 * y1;
  }
  return sum / 2;
}

function matrixOf(element: Element): Matrix {
  const chain: Element[] = [];
  for (let node: Element | null = element; node && node.nodeType === 1; node = node.parentElement) chain.unshift(node);
  return chain.reduce((m, node) => multiply(m, parseTransform(node.getAttribute('transform'))), IDENTITY);
}

const round = (value: number) => Math.round(value * 1000) / 1000;

// The filled shapes of an SVG text; throws the editor's SVG messages.
export function svgShapes(text: string): SvgShape[] {
  if (text.length > SVG_TEXT_LIMIT || /<!DOCTYPE|<!ENTITY/i.test(text)) throw new Error(SVG_REFUSED);
  const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
  const root = parsed.documentElement;
  if (!root || root.localName !== 'svg' || parsed.getElementsByTagName('parsererror').length > 0) throw new Error(SVG_NO_SHAPE);
  const shapes: SvgShape[] = [];
  let points = 0;
  for (const element of Array.from(root.querySelectorAll('path, rect, circle, ellipse, polygon, polyline'))) {
    if (element.closest('defs, clipPath, mask, symbol, pattern')) continue;
    const color = fillOf(element);
    if (!color) continue;
    const m = matrixOf(element);
    const contours = contoursOf(element)
      .map((contour) => contour.map(([x, y]): Point => [round(m[0] * x + m[2] * y + m[4]), round(m[1] * x + m[3] * y + m[5])]))
      .filter((contour) => contour.length > 2);
    if (contours.length === 0) continue;
    contours.sort((a, b) => Math.abs(area(b)) - Math.abs(area(a)));
    for (const contour of contours) {
      points += contour.length;
      if (points > SVG_POINT_LIMIT || contour.some(([x, y]) => !(Math.abs(x) <= SVG_COORDINATE_LIMIT && Math.abs(y) <= SVG_COORDINATE_LIMIT))) throw new Error(SVG_TOO_DETAILED);
    }
    const channel = (k: number) => parseInt(color.slice(1 + k * 2, 3 + k * 2), 16) / 255;
    shapes.push({ color, white: [0, 1, 2].every((k) => channel(k) > 0.95), contours });
  }
  if (shapes.length === 0 || shapes.length > SVG_SHAPE_LIMIT) throw new Error(SVG_NO_SHAPE);
  return shapes;
}

export function svgValue(text: string): string {
  const json = JSON.stringify(svgShapes(text));
  if (json.length > SVG_TEXT_LIMIT) throw new Error(SVG_JSON_TOO_LONG);
  return json;
}

export async function svgFileValue(file: File): Promise<string> {
  checkFileSizes([file]);
  return svgValue(await file.text());
}
