// Shown beside every 3MF export. Our 3MF projects are laid out as Bambu
// Studio and OrcaSlicer read them (each coloured part a mesh object of its
// own under one print object); PrusaSlicer loads every such part as an
// object of its own and drops it to the bed, so its users are pointed at
// the STL of the same export.
export const PRUSA_SLICER_NOTE = 'PrusaSlicer: hãy dùng file STL thay cho 3MF; 3MF này dành cho Bambu Studio và OrcaSlicer.';

export function PrusaSlicerNote() {
  return (
    <small className="prusa-slicer-note" data-testid="prusa-slicer-note">
      {PRUSA_SLICER_NOTE}
    </small>
  );
}
