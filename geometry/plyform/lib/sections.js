// Cross-section helpers the kinds share: tidying a section, growing it,
// regular polygons, staggered grids and the decorative fill patterns
// ("hex", "dots", "diamond", else slanted stripes) cut or raised on faces.

// Closes hair-line gaps and drops near-duplicate corners left by offsets
// and booleans before a section is extruded.
export function clean(section) {
  return section.offset(0.01, 'Miter', 2).offset(-0.01, 'Miter', 2).simplify(0.005);
}

export function grow(section, delta, segments = 32) {
  return section.offset(delta, 'Round', 2, segments).simplify(0.005);
}

export function polygonAt([cx, cy], radius, sides, rotation) {
  return Array.from({ length: sides }, (_, i) => {
    const a = rotation + (i * 2 * Math.PI) / sides;
    return [cx + radius * Math.cos(a), cy + radius * Math.sin(a)];
  });
}

// Centres of a grid covering a w × h area about the origin, every other
// row shifted by half a pitch when staggered.
export function gridPoints(w, h, pitchX, pitchY, stagger) {
  const points = [];
  const rows = Math.ceil(h / 2 / pitchY) + 1;
  const cols = Math.ceil(w / 2 / pitchX) + 1;
  for (let j = -rows; j <= rows; j += 1) {
    const shift = stagger && j % 2 !== 0 ? pitchX / 2 : 0;
    for (let i = -cols; i <= cols; i += 1) points.push([i * pitchX + shift, j * pitchY]);
  }
  return points;
}

function dotSides(cell) {
  return cell < 8 ? 10 : cell < 14 ? 14 : 20;
}

function stripes(w, h, cell) {
  const reach = Math.hypot(w, h);
  const count = Math.ceil(reach / cell);
  const half = cell * 0.25;
  const contours = [];
  for (let i = -count; i <= count; i += 1) {
    const c = i * cell;
    contours.push([
      [c - half - reach, -reach],
      [c + half - reach, -reach],
      [c + half + reach, reach],
      [c - half + reach, reach],
    ]);
  }
  return contours;
}

// The pattern over a w × h area about the origin, cells of size `cell`.
export function patternSection(wasm, kind, w, h, cell) {
  let contours;
  if (kind === 'hex') {
    const r = cell / 2;
    contours = gridPoints(w, h, r * Math.sqrt(3), r * 1.5, true).map((p) => polygonAt(p, r * 0.78, 6, Math.PI / 2));
  } else if (kind === 'dots') {
    contours = gridPoints(w, h, cell, cell * 0.866, true).map((p) => polygonAt(p, cell * 0.3, dotSides(cell), 0));
  } else if (kind === 'diamond') {
    contours = gridPoints(w, h, cell, cell / 2, true).map((p) => polygonAt(p, cell * 0.36, 4, 0));
  } else {
    contours = stripes(w, h, cell);
  }
  return new wasm.CrossSection(contours, 'Positive');
}
