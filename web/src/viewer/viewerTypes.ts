// The parts the 3-D preview draws, as the studios hold them.

export interface ViewerPart {
  name: string;
  color?: string;
  role?: unknown;
  triangles: Float32Array;
  editKey?: string;
  layerIndex?: number;
  [member: string]: unknown;
}

export function partKey(part: ViewerPart): string {
  return part.editKey ?? part.name;
}

export const DEFAULT_PART_COLOR = '#e8784c';
