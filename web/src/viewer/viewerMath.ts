// The camera arithmetic of the 3-D preview: view directions, the framing
// distance, the near and far planes and the orbit control speeds. Kept
// apart from three.js so it can be checked on its own.

export type ViewName = 'iso' | 'top' | 'front' | 'right';
export type Vec3 = [number, number, number];

const RAW_DIRECTIONS: Record<ViewName, Vec3> = {
  iso: [1, -1, 1.4],
  top: [0, -0.0001, 1],
  front: [0, -1, 0.0001],
  right: [1, 0, 0.0001],
};

export function normalise(vector: Vec3): Vec3 {
  const length = Math.hypot(...vector) || 1;
  return [vector[0] / length, vector[1] / length, vector[2] / length];
}

export function viewDirection(name: ViewName): Vec3 {
  return normalise(RAW_DIRECTIONS[name]);
}

export const FIELD_OF_VIEW_DEG = 35;
export const POLAR_MARGIN = 1.45;

// Distance from the box centre that fits a box of diagonal `diagonal` into
// the narrower of the two fields of view, with a little room around it.
export function framingDistance(diagonal: number, aspect: number, fovDeg: number = FIELD_OF_VIEW_DEG): number {
  const half = (fovDeg * Math.PI) / 180 / 2;
  const narrow = Math.min(half, Math.atan(Math.tan(half) * Math.max(aspect, 0.01)));
  return (Math.max(diagonal / 2, 5) / Math.sin(narrow)) * 1.12;
}

export function distanceLimits(diagonal: number, distance: number): { min: number; max: number } {
  return { min: Math.max(0.1, 0.01 * diagonal), max: Math.max(12 * distance, 100) };
}

// The near plane lies as far out as the model allows, so thin parts do not
// flicker; it never comes closer than 0.02 mm.
export function clipPlanes(distance: number, radius: number): { near: number; far: number } {
  const near = Math.max(0.02, Math.min(0.01 * distance, Math.max(0.02, distance - 1.05 * radius)));
  const far = Math.max(100, distance + 3 * Math.max(radius, 1));
  return { near, far };
}

export function controlSpeeds(hostHeight: number, fovDeg: number = FIELD_OF_VIEW_DEG) {
  const height = Math.max(1, hostHeight);
  const fov = (fovDeg * Math.PI) / 180;
  return {
    rotate: (0.008 * height) / (2 * Math.PI),
    pan: (0.0016 * height) / (2 * Math.tan(fov / 2)),
    zoom: 0.0011 / (-Math.log(0.95) * 0.01),
  };
}

// True when a new float list equals the one on the GPU, compared as 32-bit
// floats, so a rebuild with the same geometry uploads nothing.
export function sameFloats(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && !(Number.isNaN(a[i]) && Number.isNaN(b[i]))) return false;
  return true;
}

export const PICK_TOLERANCE_PX = 5;

export function isClick(start: { x: number; y: number }, end: { x: number; y: number }): boolean {
  return Math.hypot(end.x - start.x, end.y - start.y) <= PICK_TOLERANCE_PX;
}

// With all of several beds side by side, the help says how they run.
export function bedHelpPrefix(bedShown: boolean, plates: number, plateShown: number): string {
  return bedShown && plates > 1 && plateShown === -1 ? 'Các bàn từ trái sang phải · ' : '';
}

// Whether the parts' extent has changed enough since the view was framed
// that the model may lie outside the view or be lost in it (an imported
// block twice the keychain's size): a side 25 % larger or smaller, and at
// least a millimetre. Small rebuilds keep the user's camera.
export function extentChanged(framed: Vec3 | null, now: Vec3): boolean {
  if (!framed) return true;
  return framed.some((side, axis) => {
    const next = now[axis];
    return Math.abs(next - side) >= 1 && (next > side * 1.25 || next < side * 0.8);
  });
}
