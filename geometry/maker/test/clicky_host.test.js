// The bundled program in the real host bootstrap: the solid kernel starts
// from the bytes the program carries, an MX keycap builds with its switch
// assembly, and a keychain takes an imported block.
import test from 'node:test';
import assert from 'node:assert/strict';
import { Host, bundledProgram, coreBuilt, discPicture } from './host_support.js';

const skip = coreBuilt() ? false : 'build/wasm is not built (scripts/build.d/wasm.sh)';

// A 10 mm cube as ASCII STL.
function cubeStl() {
  const v = (x, y, z) => [x * 10, y * 10, z * 10];
  const quads = [
    [v(0, 0, 0), v(0, 1, 0), v(1, 1, 0), v(1, 0, 0)],
    [v(0, 0, 1), v(1, 0, 1), v(1, 1, 1), v(0, 1, 1)],
    [v(0, 0, 0), v(1, 0, 0), v(1, 0, 1), v(0, 0, 1)],
    [v(0, 1, 0), v(0, 1, 1), v(1, 1, 1), v(1, 1, 0)],
    [v(0, 0, 0), v(0, 0, 1), v(0, 1, 1), v(0, 1, 0)],
    [v(1, 0, 0), v(1, 1, 0), v(1, 1, 1), v(1, 0, 1)],
  ];
  const facet = (a, b, c) => `facet normal 0 0 0\n outer loop\n  vertex ${a.join(' ')}\n  vertex ${b.join(' ')}\n  vertex ${c.join(' ')}\n endloop\nendfacet\n`;
  return 'solid cube\n' + quads.map(([a, b, c, d]) => facet(a, b, c) + facet(a, c, d)).join('') + 'endsolid cube\n';
}

test('an MX keycap with its switch and a keychain with a block, in the host', { skip }, async () => {
  const host = new Host();
  assert.deepEqual(await host.start(bundledProgram()), { ready: true });
  const clicky = await host.request({ mode: 'clicky', image: discPicture(48), assembly: { xoay: 90 }, _cacheKey: 'C1' });
  assert.ok(clicky.result, clicky.error);
  const names = clicky.result.parts.map((p) => p.name);
  assert.ok(names.includes('Váy cap') && names.includes('Khay — miệng hốc'), names.join(', '));
  assert.equal(clicky.result.assembly.fit.chan, 'bệ đỡ vai');
  assert.deepEqual(
    clicky.result.assembly.parts.map((p) => p.color),
    ['#2b2e33', '#42454d', '#9e6938', '#c7b373'],
  );
  const scad = await host.request({ operation: 'export', _cacheKey: 'C1', format: 'scad' });
  assert.ok(scad.result, scad.error);
  const keychain = await host.request({
    mode: 'keychain',
    image: discPicture(48),
    values: { impOn: true, impX: 20 },
    mesh: { name: 'cube.STL', data: Buffer.from(cubeStl()).toString('base64') },
    _cacheKey: 'K1',
  });
  assert.ok(keychain.result, keychain.error);
  const block = keychain.result.parts.find((p) => p.name === 'Khối nhập thêm');
  assert.equal(block.triangles.length, 12 * 9);
  assert.equal(await host.close(), 0);
  assert.equal(host.stderr, '');
});
