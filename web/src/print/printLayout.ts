// Turning the parts a studio shows into print objects on one or more beds:
// mesh checks, grouping into objects ("cụm"), copies and objects arranged in
// rows that wrap onto further beds, fitting to a printer's bed, and the
// parts to draw per bed. Every failure is thrown as the Vietnamese sentence
// the page shows.

export interface PrintPart {
  name: string;
  color: string;
  triangles: Float32Array | Float64Array;
  assembly?: string;
  slot?: number;
  [member: string]: unknown;
}

export interface PrintObject {
  name: string;
  plate: number;
  parts: PrintPart[];
}

export interface Placement {
  plate: number;
  x: number;
  y: number;
  width: number;
  height: number;
  rotated: boolean;
}

export interface PrintLayout {
  objects: PrintObject[];
  placements: Placement[];
  plates: number;
  bed: number;
  bedDepth: number;
  margin: number;
  gap: number;
}

// What the viewer hands the studios and the exporters use.
export interface ViewerLayout {
  objects: PrintObject[];
  plates: number;
  bed: number;
  bedDepth: number;
}

export interface ArrangeOptions {
  bed: number;
  bedDepth?: number;
  gap: number;
  margin: number;
  copies: number;
  rotate?: boolean;
}

export interface MeshBounds {
  lo: [number, number, number];
  hi: [number, number, number];
  width: number;
  height: number;
}

export const TRIANGLE_LIMIT = 1_000_000;
const COPY_LIMIT_TEXT = 'Bộ sao chép vượt một triệu tam giác. Giảm số lượng.';
const PIECE_LIMIT = 2_000;

export function triangleCount(parts: readonly PrintPart[]): number {
  return parts.reduce((sum, part) => sum + part.triangles.length / 9, 0);
}

export function meshBounds(parts: readonly PrintPart[]): MeshBounds {
  let triangles = 0;
  for (const part of parts) {
    const n = part.triangles.length;
    if (n === 0 || n % 9 !== 0) throw new Error('Mô hình không hợp lệ.');
    triangles += n / 9;
  }
  if (triangles > TRIANGLE_LIMIT) throw new Error('Mô hình vượt một triệu tam giác.');
  const lo: [number, number, number] = [Infinity, Infinity, Infinity];
  const hi: [number, number, number] = [-Infinity, -Infinity, -Infinity];
  for (const part of parts) {
    const t = part.triangles;
    for (let i = 0; i < t.length; i++) {
      const v = t[i];
      if (!Number.isFinite(v)) throw new Error('Tọa độ mô hình không hợp lệ.');
      const axis = i % 3;
      if (v < lo[axis]) lo[axis] = v;
      if (v > hi[axis]) hi[axis] = v;
    }
  }
  if (triangles === 0) throw new Error('Chưa có mô hình.');
  return { lo, hi, width: hi[0] - lo[0], height: hi[1] - lo[1] };
}

function within(value: number, low: number, high: number): boolean {
  return Number.isFinite(value) && value >= low && value <= high;
}

function validCopies(copies: number): boolean {
  return Number.isInteger(copies) && copies >= 1 && copies <= 100;
}

// The parts moved by `map`, applied to every vertex (x, y, z).
function mapParts(parts: readonly PrintPart[], map: (x: number, y: number, z: number, out: Float64Array) => void): PrintPart[] {
  const point = new Float64Array(3);
  return parts.map((part) => {
    const source = part.triangles;
    const moved = new Float64Array(source.length);
    for (let i = 0; i < source.length; i += 3) {
      map(source[i], source[i + 1], source[i + 2], point);
      moved[i] = point[0];
      moved[i + 1] = point[1];
      moved[i + 2] = point[2];
    }
    return { ...part, triangles: moved };
  });
}

export function translateParts(parts: readonly PrintPart[], dx: number, dy: number, dz = 0): PrintPart[] {
  return mapParts(parts, (x, y, z, out) => {
    out[0] = x + dx;
    out[1] = y + dy;
    out[2] = z + dz;
  });
}

export function arrangeCopies(parts: readonly PrintPart[], options: ArrangeOptions): PrintLayout {
  const bed = options.bed;
  const depth = options.bedDepth ?? bed;
  const { gap, margin, copies } = options;
  const rotate = options.rotate === true;
  if (!within(bed, 80, 500) || !within(depth, 80, 500) || !within(gap, 0, 30) || !within(margin, 0, 30) || !validCopies(copies)) {
    throw new Error('Thông số bàn in ngoài giới hạn.');
  }
  const bounds = meshBounds(parts);
  const w0 = bounds.width;
  const h0 = bounds.height;
  const w = rotate ? h0 : w0;
  const h = rotate ? w0 : h0;
  if (w <= 0 || h <= 0) throw new Error('Mô hình cần có chiều rộng và dài.');
  if (w > bed - 2 * margin || h > depth - 2 * margin) throw new Error('Mẫu vượt vùng in. Tăng bàn in hoặc giảm kích thước mẫu.');
  const perRow = Math.floor((bed - 2 * margin + gap) / (w + gap));
  const perBed = perRow * Math.floor((depth - 2 * margin + gap) / (h + gap));
  if (triangleCount(parts) * copies > TRIANGLE_LIMIT) throw new Error(COPY_LIMIT_TEXT);

  const [lx, ly, lz] = bounds.lo;
  const objects: PrintObject[] = [];
  const placements: Placement[] = [];
  for (let t = 0; t < copies; t++) {
    const plate = Math.floor(t / perBed);
    const a = t % perBed;
    const x = margin + (a % perRow) * (w + gap);
    const y = margin + Math.floor(a / perRow) * (h + gap);
    const moved = rotate
      ? mapParts(parts, (px, py, pz, out) => {
          const dx = px - lx;
          const dy = py - ly;
          out[0] = x + h0 - dy;
          out[1] = y + dx;
          out[2] = pz - lz;
        })
      : translateParts(parts, x - lx, y - ly, -lz);
    objects.push({ name: 'Mẫu ' + (t + 1), plate, parts: moved });
    placements.push({ plate, x, y, width: w, height: h, rotated: rotate });
  }
  return { objects, placements, plates: Math.ceil(copies / perBed), bed, bedDepth: depth, margin, gap };
}

export function arrangeObjects(objects: readonly PrintObject[], options: ArrangeOptions): PrintLayout {
  if (objects.length === 0) throw new Error('Chưa có cụm để xếp bàn.');
  if (!validCopies(options.copies)) throw new Error('Số bản sao cần từ 1 đến 100.');
  const alone = objects.map((object) => arrangeCopies(object.parts, { ...options, copies: 1 }));
  const triangles = objects.reduce((sum, object) => sum + triangleCount(object.parts), 0);
  if (triangles * options.copies > TRIANGLE_LIMIT) throw new Error(COPY_LIMIT_TEXT);

  const bed = options.bed;
  const depth = options.bedDepth ?? bed;
  const { gap, margin, copies } = options;
  let x = margin;
  let y = margin;
  let rowHeight = 0;
  let plate = 0;
  const placed: PrintObject[] = [];
  const placements: Placement[] = [];
  for (let copy = 1; copy <= copies; copy++) {
    objects.forEach((object, index) => {
      const single = alone[index];
      const { width, height, rotated } = single.placements[0];
      if (x + width > bed - margin) {
        x = margin;
        y += rowHeight + gap;
        rowHeight = 0;
      }
      if (y + height > depth - margin) {
        plate += 1;
        x = margin;
        y = margin;
        rowHeight = 0;
      }
      const name = copies > 1 ? `${object.name} · ${copy}` : object.name;
      placed.push({ name, plate, parts: translateParts(single.objects[0].parts, x - margin, y - margin) });
      placements.push({ plate, x, y, width, height, rotated });
      x += width + gap;
      rowHeight = Math.max(rowHeight, height);
    });
  }
  return { objects: placed, placements, plates: plate + 1, bed, bedDepth: depth, margin, gap };
}

export function groupByAssembly(parts: readonly PrintPart[]): PrintObject[] | null {
  if (parts.length === 0 || !parts.every((part) => typeof part.assembly === 'string' && part.assembly !== '')) return null;
  const groups = new Map<string, PrintPart[]>();
  for (const part of parts) {
    const key = part.assembly as string;
    const list = groups.get(key);
    if (list) list.push(part);
    else groups.set(key, [part]);
  }
  return [...groups.values()].map((list, index) => ({ name: 'Cụm ' + (index + 1), plate: 0, parts: list }));
}

class Sets {
  private parent: Int32Array;
  constructor(size: number) {
    this.parent = Int32Array.from({ length: size }, (_, i) => i);
  }
  find(i: number): number {
    while (this.parent[i] !== i) {
      this.parent[i] = this.parent[this.parent[i]];
      i = this.parent[i];
    }
    return i;
  }
  join(a: number, b: number): void {
    const ra = this.find(a);
    const rb = this.find(b);
    if (ra !== rb) this.parent[Math.max(ra, rb)] = Math.min(ra, rb);
  }
}

// The part split into pieces of triangles that share a vertex (vertices
// compared after rounding to 0.00001 mm), in order of their first triangle.
function connectedPieces(part: PrintPart): PrintPart[] {
  const t = part.triangles;
  const count = t.length / 9;
  const sets = new Sets(count);
  const owner = new Map<string, number>();
  for (let tri = 0; tri < count; tri++) {
    for (let corner = 0; corner < 3; corner++) {
      const i = tri * 9 + corner * 3;
      const key = `${Math.round(t[i] * 1e5)},${Math.round(t[i + 1] * 1e5)},${Math.round(t[i + 2] * 1e5)}`;
      const seen = owner.get(key);
      if (seen === undefined) owner.set(key, tri);
      else sets.join(seen, tri);
    }
  }
  const pieces = new Map<number, number[]>();
  for (let tri = 0; tri < count; tri++) {
    const root = sets.find(tri);
    const list = pieces.get(root);
    if (list) list.push(tri);
    else pieces.set(root, [tri]);
  }
  return [...pieces.values()].map((tris) => {
    const out = new Float64Array(tris.length * 9);
    tris.forEach((tri, k) => out.set(t.subarray(tri * 9, tri * 9 + 9), k * 9));
    return { ...part, triangles: out };
  });
}

export function autoGroups(parts: readonly PrintPart[]): PrintObject[] {
  meshBounds(parts);
  const byAssembly = groupByAssembly(parts);
  if (byAssembly) return byAssembly;
  const pieces: PrintPart[] = [];
  for (const part of parts) {
    pieces.push(...connectedPieces(part));
    if (pieces.length > PIECE_LIMIT) throw new Error('Mẫu có quá nhiều mảnh rời để tự xếp. Hãy dùng dữ liệu cụm của mẫu.');
  }
  const boxes = pieces.map((piece) => meshBounds([piece]));
  const sets = new Sets(pieces.length);
  const tolerance = 0.001;
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i];
      const b = boxes[j];
      const apart =
        a.hi[0] + tolerance < b.lo[0] || b.hi[0] + tolerance < a.lo[0] || a.hi[1] + tolerance < b.lo[1] || b.hi[1] + tolerance < a.lo[1];
      if (!apart) sets.join(i, j);
    }
  }
  const groups = new Map<number, PrintPart[]>();
  pieces.forEach((piece, index) => {
    const root = sets.find(index);
    const list = groups.get(root);
    if (list) list.push(piece);
    else groups.set(root, [piece]);
  });
  return [...groups.values()].map((list, index) => ({ name: 'Cụm ' + (index + 1), plate: 0, parts: list }));
}

export function fitToBed(objects: readonly PrintObject[], bedWidth: number, bedDepth: number): PrintLayout {
  if (!within(bedWidth, 80, 500) || !within(bedDepth, 80, 500) || objects.length === 0) throw new Error('Thông số bàn in không hợp lệ.');
  const largerBed = Math.max(bedWidth, bedDepth);
  let largestSide = 0;
  for (const object of objects) {
    const bounds = meshBounds(object.parts);
    const side = Math.max(bounds.width, bounds.height);
    if (side > largerBed) throw new Error('Một khối liền vượt kích thước bàn in. Cần xoay, giảm kích thước hoặc cắt nhỏ.');
    largestSide = Math.max(largestSide, side);
  }
  const margin = Math.min(5, Math.max(0, (Math.min(bedWidth, bedDepth) - largestSide) / 2));
  return arrangeObjects(objects, { bed: bedWidth, bedDepth, gap: 3, margin, copies: 1, rotate: false });
}

// The parts to draw: those of one bed as they lie, or (plate -1) every bed
// side by side, bed k moved by k·(bed + 20) mm in x.
export function partsOnPlate(objects: readonly PrintObject[], bedWidth: number, plate: number): PrintPart[] {
  if (plate >= 0) return objects.filter((object) => object.plate === plate).flatMap((object) => object.parts);
  return objects.flatMap((object) => (object.plate === 0 ? object.parts : translateParts(object.parts, object.plate * (bedWidth + 20), 0)));
}
