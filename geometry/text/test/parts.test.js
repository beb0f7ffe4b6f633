// The parts a build answers: empty parts left out, the geometry limits,
// z0 and z1 only where the builder gave them.
import assert from 'node:assert/strict';
import test from 'node:test';
import { resultParts, TRIANGLE_LIMIT } from '../text_program.js';

const triangle = [0, 0, 0, 1, 0, 0, 0, 1, 0];

test('parts with triangles, in order, as plain number lists to 10 nm', () => {
  const parts = resultParts([
    { name: 'Đế', color: '#112233', z0: 0, z1: 2.4, triangles: new Float32Array([0.1, 0, 0, 1, 0, 0, 0, 1, 0]) },
    { name: 'Rỗng', color: '#000000', triangles: [] },
    { name: 'Chữ', color: '#FFD93B', triangles: [...triangle, ...triangle] },
    null,
  ]);
  assert.deepEqual(parts, [
    { name: 'Đế', color: '#112233', z0: 0, z1: 2.4, triangles: [0.1, 0, 0, 1, 0, 0, 0, 1, 0] },
    { name: 'Chữ', color: '#FFD93B', triangles: [...triangle, ...triangle] },
  ]);
  assert.ok(Array.isArray(parts[0].triangles));
});

test('no part left, or too many triangles', () => {
  assert.throws(() => resultParts([]), { message: 'EMPTY_GEOMETRY' });
  assert.throws(() => resultParts([{ name: 'a', color: '#000000', triangles: [] }]), { message: 'EMPTY_GEOMETRY' });
  const half = new Float64Array((TRIANGLE_LIMIT / 2) * 9);
  assert.equal(resultParts([{ name: 'a', color: '#000000', triangles: half }, { name: 'b', color: '#000000', triangles: half }]).length, 2);
  const over = new Float64Array((TRIANGLE_LIMIT / 2 + 1) * 9);
  assert.throws(() => resultParts([{ name: 'a', color: '#000000', triangles: half }, { name: 'b', color: '#000000', triangles: over }]), { message: 'GEOMETRY_LIMIT' });
});
