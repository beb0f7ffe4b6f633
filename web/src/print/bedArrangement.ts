// The arrangement behind the 3-D view's bed: the studio's print objects (or
// the parts grouped automatically) fitted to the bed, unless the print
// preparation dialog chose a layout. A failure leaves no layout and gives
// the status line to show.
import { autoGroups, fitToBed, partsOnPlate, translateParts, type PrintLayout, type PrintObject, type PrintPart, type ViewerLayout } from './printLayout';

export interface BedArrangement {
  objects: PrintObject[];
  layout: PrintLayout | null;
  message: string;
}

const NOT_CUT = ' Chi tiết liền khối không được tự cắt.';

// `cornerShift` is the width kept free at the bed's origin for a printer
// with an excluded corner: the objects are fitted to a bed that much
// narrower and then moved right by it.
export function bedArrangement(
  parts: readonly PrintPart[],
  printObjects: readonly PrintObject[] | undefined,
  bed: number,
  bedDepth: number,
  chosen: PrintLayout | null,
  cornerShift = 0,
): BedArrangement {
  let objects: PrintObject[] = [];
  try {
    objects = printObjects && printObjects.length > 0 ? [...printObjects] : parts.length > 0 ? autoGroups(parts) : [];
    if (chosen) return { objects, layout: chosen, message: '' };
    if (objects.length === 0) return { objects, layout: null, message: '' };
    return { objects, layout: shiftedRight(fitToBed(objects, bed - cornerShift, bedDepth), cornerShift, bed), message: '' };
  } catch (failure) {
    const text = failure instanceof Error ? failure.message : String(failure);
    return { objects, layout: null, message: text + NOT_CUT };
  }
}

// The layout moved right by `shift` onto the full bed of width `bed`.
function shiftedRight(layout: PrintLayout, shift: number, bed: number): PrintLayout {
  if (shift === 0) return layout;
  return {
    ...layout,
    bed,
    objects: layout.objects.map((object) => ({ ...object, parts: translateParts(object.parts, shift, 0) })),
    placements: layout.placements.map((placement) => ({ ...placement, x: placement.x + shift })),
  };
}

export function viewerLayout(layout: PrintLayout | null): ViewerLayout | null {
  return layout ? { objects: layout.objects, plates: layout.plates, bed: layout.bed, bedDepth: layout.bedDepth } : null;
}

// The arranged parts as the scene draws them (32-bit coordinates).
export function shownBedParts(layout: PrintLayout, plate: number): PrintPart[] {
  return partsOnPlate(layout.objects, layout.bed, plate).map((part) => ({
    ...part,
    triangles: part.triangles instanceof Float32Array ? part.triangles : Float32Array.from(part.triangles),
  }));
}
