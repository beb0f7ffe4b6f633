// Kind modules kept by the author of docs/plyform-kinds-3.md.
//
// Their answers pass through `sealed`: a boolean on curved or bent surfaces
// can leave a sliver triangle two of whose corners differ by less than a
// 32-bit float; written out, those corners fall on one point and the part
// would no longer read as closed. Dropping such triangles collapses the
// sliver's short edge, which keeps every other edge paired.
import * as board from './board.js';
import * as flexi from './flexi.js';
import * as puff from './puff.js';
import * as puffy from './puffy.js';
import * as keepsake from './keepsake.js';
import * as sleeve from './sleeve.js';
import * as pen from './pen.js';

function sealedPositions(positions) {
  const kept = new Float32Array(positions.length);
  let n = 0;
  const same = (a, b) => positions[a] === positions[b] && positions[a + 1] === positions[b + 1] && positions[a + 2] === positions[b + 2];
  for (let t = 0; t < positions.length; t += 9) {
    if (same(t, t + 3) || same(t + 3, t + 6) || same(t, t + 6)) continue;
    kept.set(positions.subarray(t, t + 9), n);
    n += 9;
  }
  return n === positions.length ? positions : kept.slice(0, n);
}

function sealedPart(part) {
  const out = { ...part, positions: sealedPositions(part.positions) };
  if (part.previewPositions) out.previewPositions = sealedPositions(part.previewPositions);
  return out;
}

function sealedMeshes(meshes) {
  return meshes.map((mesh) => (mesh.parts ? { ...mesh, parts: mesh.parts.map(sealedPart) } : sealedPart(mesh)));
}

function sealed(kind) {
  return {
    variants: kind.variants,
    templates: kind.templates,
    build(params, ctx) {
      const answer = kind.build(params, ctx);
      return Array.isArray(answer) ? sealedMeshes(answer) : { ...answer, meshes: sealedMeshes(answer.meshes) };
    },
  };
}

export const kinds = {
  board: sealed(board),
  flexi: sealed(flexi),
  puff: sealed(puff),
  sleeve: sealed(sleeve),
  pen: sealed(pen),
  puffy: sealed(puffy),
  keepsake: sealed(keepsake),
};
