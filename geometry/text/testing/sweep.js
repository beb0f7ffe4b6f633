// Runs a table of cases through buildTextProduct and checks every part.
import test from 'node:test';
import assert from 'node:assert/strict';
import { buildTextProduct } from '../products.js';
import { meshFault, triangleCount } from './support.js';

export function fingerprint(result) {
  let sum = 0;
  for (const p of result.parts) for (let i = 0; i < p.triangles.length; i += 7) sum += p.triangles[i] * ((i % 5) + 1);
  return `${result.parts.map((p) => `${p.name}:${p.triangles.length}`).join('|')}#${sum.toFixed(3)}`;
}

export function checkParts(label, result) {
  assert.ok(result.parts.length > 0, `${label}: no parts`);
  assert.ok(triangleCount(result.parts) <= 500000, `${label}: too many triangles`);
  for (const part of result.parts) {
    assert.match(part.color, /^#[0-9a-f]{6}$/i, `${label}: colour of ${part.name}`);
    assert.ok(part.z1 > part.z0, `${label}: ${part.name} z0 ${part.z0} z1 ${part.z1}`);
    assert.equal(meshFault(part.triangles), null, `${label}: part ${part.name}`);
  }
}

// Each case gives closed parts and, when it names a reference record,
// geometry that differs from the reference's.
export function sweep(title, cases, makeInput) {
  test(title, async () => {
    const seen = new Map();
    const faults = [];
    for (const c of cases) {
      const result = await buildTextProduct(makeInput(c.params));
      checkParts(c.label, result);
      if (c.reference) {
        const key = JSON.stringify(c.reference, (k, v) => (k === 'qrHinh' ? undefined : v));
        if (!seen.has(key)) seen.set(key, fingerprint(await buildTextProduct(makeInput(c.reference))));
        if (seen.get(key) === fingerprint(result)) faults.push(c.label);
      }
    }
    assert.deepEqual(faults, [], 'these options left the geometry unchanged');
  });
}
