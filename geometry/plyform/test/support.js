// Shared test support: manifold-3d and Debian fonts loaded once, a kind
// built as the model program builds it, and the checks every answered mesh
// must pass.
import assert from 'node:assert/strict';
import { buildInNode, fontById, loadWasm } from '../node_build.js';
import { meshFacts, boundsOf } from '../lib/mesh_checks.js';

export { loadWasm };

// Noto Sans Bold (main) or Regular (info), parsed once.
export function font(which = 'main') {
  return fontById(which === 'main' ? 'noto' : 'noto-regular');
}

// The meshes of a kind's build, as {meshes, previewOnly}.
export const buildKind = buildInNode;

const COLOUR = /^#[0-9a-fA-F]{6}$/;
export const MAX_TRIANGLES = 200_000;

// Each part closed, consistently oriented, of positive volume; finite
// coordinates within the page's limits; at most MAX_TRIANGLES in all.
export function assertPrintable(answer, label) {
  assert.equal(answer.previewOnly, false, `${label}: preview only`);
  assert.ok(Array.isArray(answer.meshes) && answer.meshes.length > 0, `${label}: no meshes`);
  let triangles = 0;
  for (const mesh of answer.meshes) {
    assert.ok(typeof mesh.name === 'string' && mesh.name, `${label}: mesh without a name`);
    if (mesh.layoutOffset !== undefined) assert.ok(mesh.layoutOffset.length === 3 && mesh.layoutOffset.every(Number.isFinite));
    const parts = mesh.parts ?? [mesh];
    assert.ok(parts.length > 0, `${label}: ${mesh.name} has no parts`);
    for (const part of parts) {
      const where = `${label}: ${mesh.name}/${part.name}`;
      assert.ok(part.positions instanceof Float32Array && part.positions.length > 0 && part.positions.length % 9 === 0, `${where}: positions`);
      if (part.color !== undefined) assert.match(part.color, COLOUR, `${where}: colour`);
      const facts = meshFacts(part.positions);
      assert.ok(facts.closed, `${where}: not closed`);
      assert.ok(facts.oriented, `${where}: not consistently oriented`);
      assert.ok(facts.volume > 0, `${where}: volume ${facts.volume}`);
      const box = boundsOf(part.positions);
      for (const v of [...box.min, ...box.max]) assert.ok(Number.isFinite(v) && Math.abs(v) <= 100000, `${where}: coordinate ${v}`);
      triangles += facts.triangles;
    }
  }
  assert.ok(triangles <= MAX_TRIANGLES, `${label}: ${triangles} triangles`);
  return triangles;
}

// Extents of all parts of all meshes together, ignoring layout offsets.
export function extentOf(answer) {
  const all = answer.meshes.flatMap((m) => (m.parts ?? [m]).map((p) => boundsOf(p.positions)));
  const min = [0, 1, 2].map((a) => Math.min(...all.map((b) => b.min[a])));
  const max = [0, 1, 2].map((a) => Math.max(...all.map((b) => b.max[a])));
  return max.map((v, a) => v - min[a]);
}
