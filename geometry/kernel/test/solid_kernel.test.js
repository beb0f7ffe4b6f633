// The kernel's table in plain Node: operations in order, failed entries
// and their spread, the mesh bytes and the triangle limit, contexts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newKernel, circle } from './support.js';

const square = (x, y, s) => [x, y, x + s, y, x + s, y + s, x, y + s];

test('operations build solids and one query answers', async () => {
  const k = await newKernel();
  const r = k.run({
    ops: [
      { op: 'extrude', id: 1, polygons: [square(0, 0, 10)], height: 5 },
      { op: 'extrude', id: 2, polygons: [square(3, 3, 4)], height: 10 },
      { op: 'difference', id: 3, a: 1, b: 2 },
      { op: 'translate', id: 4, of: 3, v: [1, 2, 3] },
      { op: 'batch', id: 5, of: [], kind: 0 },
    ],
    query: { q: 'mesh', id: 4, limit: 1000 },
  });
  assert.equal(r.status, 'NoError');
  assert.equal(r.numProp, 3);
  assert.equal(r.bytes.length, (r.vertices * 3 + r.triangles * 3) * 4);
  const props = new Float32Array(r.bytes.buffer, r.bytes.byteOffset, r.vertices * 3);
  assert.equal(Math.min(...props.filter((_, i) => i % 3 === 2)), 3);
  assert.deepEqual(k.run({ ops: [], query: { q: 'mesh', id: 5, limit: 0 } }).status, 'NoError');
  assert.equal(k.run({ query: { q: 'live' } }).live, 5);
  const refused = k.run({ query: { q: 'mesh', id: 1, limit: 11 } });
  assert.equal(refused.refused, true);
  assert.equal(refused.triangles, 12);
  assert.equal(refused.bytes, undefined);
  k.run({ ops: [1, 2, 3, 4, 5].map((id) => ({ op: 'drop', id })) });
  assert.equal(k.live(), 0);
});

test('failures spread and keep their status', async () => {
  const k = await newKernel();
  const r = (query, ops = []) => k.run({ ops, query });
  r(null, [
    { op: 'extrude', id: 1, polygons: [square(0, 0, 1)], height: 1 },
    { op: 'translate', id: 2, of: 1, v: ['NaN', 0, 0] },
    { op: 'hull', id: 3, of: 2 },
    { op: 'difference', id: 4, a: 1, b: 2 },
    { op: 'translate', id: 5, of: 1, v: [0, 0, 'Infinity'] },
    { op: 'copy', id: 6, of: 77 },
  ]);
  assert.equal(r({ q: 'status', id: 2 }).status, 'NonFiniteVertex');
  assert.equal(r({ q: 'status', id: 3 }).status, 'NonFiniteVertex');
  assert.equal(r({ q: 'status', id: 4 }).status, 'NonFiniteVertex');
  assert.equal(r({ q: 'status', id: 5 }).status, 'NonFiniteVertex');
  assert.equal(r({ q: 'status', id: 6 }).status, 'InvalidConstruction');
  assert.equal(r({ q: 'mesh', id: 1, limit: 100 }).status, 'NoError');
  assert.throws(() => r(null, [{ op: 'explode', id: 9 }]), /unknown operation/);
});

test('a cancelled context cancels what is bound to it only', async () => {
  const k = await newKernel();
  const r = (query, ops = []) => k.run({ ops, query });
  r(null, [
    { op: 'extrude', id: 1, polygons: [circle(3, 48)], height: 2 },
    { op: 'extrude', id: 2, polygons: [circle(3, 48, 1, 0)], height: 3 },
    { op: 'batch', id: 3, of: [1, 2], kind: 0 },
    { op: 'context', id: 4 },
    { op: 'bind', id: 5, of: 3, ctx: 4 },
    { op: 'cancel', ctx: 4 },
    { op: 'hull', id: 6, of: 5 },
  ]);
  assert.equal(r({ q: 'status', id: 5 }).status, 'Cancelled');
  assert.equal(r({ q: 'status', id: 6 }).status, 'Cancelled');
  assert.equal(r({ q: 'status', id: 3 }).status, 'NoError');
  assert.equal(r({ q: 'live' }).live, 6);
  r(null, [4, 5, 6].map((id) => ({ op: 'drop', id })));
  assert.equal(k.live(), 3);
});
