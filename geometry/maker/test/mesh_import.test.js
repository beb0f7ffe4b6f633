// Imported meshes of the keychain: a real object exported by OpenSCAD as
// binary STL, ASCII STL and OBJ builds as its own part, welded in or cut
// out; the request checks and the triangle limit give their codes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { readMeshFile } from '../mesh_import.js';
import { realHarness, skipWithoutCore, stripePicture } from './core_support.js';
import { OPENSCAD, solidCheck } from './mesh_support.js';

const haveScad = fs.existsSync(OPENSCAD);
const skip = skipWithoutCore || (!haveScad && 'openscad is missing');

// OpenSCAD 2021 writes no OBJ: its OFF file (the same indexed vertices
// and faces) is rewritten as one, face winding kept.
function offToObj(text) {
  const lines = text.split(/\r?\n/).map((l) => l.trim()).filter((l) => l !== '' && !l.startsWith('#'));
  // "OFF v f e" on one line, or "OFF" and the counts on the next.
  const head = lines[0].split(/\s+/).slice(1);
  const counts = head.length >= 2 ? head : lines[1].split(/\s+/);
  const first = head.length >= 2 ? 1 : 2;
  const [vertexCount, faceCount] = counts.map(Number);
  const out = ['# converted from OpenSCAD OFF'];
  for (let i = 0; i < vertexCount; i++) out.push('v ' + lines[first + i]);
  for (let i = 0; i < faceCount; i++) {
    const [n, ...corners] = lines[first + vertexCount + i].split(/\s+/).map(Number);
    out.push('f ' + corners.slice(0, n).map((c) => c + 1).join(' '));
  }
  return out.join('\n') + '\n';
}

// A rounded peg with a hole, 12 x 12 x 8.5 mm, as binary and ASCII STL and OBJ.
function exported() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'maker-import-'));
  try {
    const scad = path.join(dir, 'peg.scad');
    fs.writeFileSync(scad, '$fn=24; difference(){ union(){ cylinder(h=5,d=12); translate([0,0,5]) sphere(d=7); } translate([0,0,-1]) cylinder(h=4,d=3); }\n');
    const files = {};
    for (const [name, format] of [['peg.stl', 'binstl'], ['peg-ascii.stl', 'asciistl'], ['peg.off', 'off']]) {
      const out = path.join(dir, name);
      execFileSync(OPENSCAD, ['-o', out, '--export-format', format, scad], { stdio: 'pipe' });
      files[name] = fs.readFileSync(out);
    }
    files['peg.obj'] = Buffer.from(offToObj(files['peg.off'].toString('utf8')));
    delete files['peg.off'];
    return files;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const files = haveScad ? exported() : {};
const image = stripePicture(48, 48, [
  [30, 60, 200],
  [200, 60, 40],
]);

function request(name, bytes, values = {}) {
  return {
    mode: 'keychain',
    image,
    values: { impOn: true, ...values },
    mesh: { name, data: Buffer.from(bytes).toString('base64') },
    _cacheKey: name,
  };
}

test('the three formats read to the same object', { skip }, () => {
  const meshes = Object.entries(files).map(([name, bytes]) => [name, readMeshFile(name, new Uint8Array(bytes))]);
  for (const [name, t] of meshes) {
    const check = solidCheck(t.map((v) => Math.round(v * 1000) / 1000));
    assert.ok(check.closed && check.oriented, name);
    assert.ok(Math.abs(check.volume - solidCheck(meshes[0][1]).volume) < 1, `${name}: ${check.volume}`);
    assert.ok(check.volume > 500, `${name}: ${check.volume}`);
  }
});

test('an imported block is added, welded or cut; its part is a closed solid', { skip }, async () => {
  const harness = realHarness();
  for (const name of Object.keys(files)) {
    const result = await harness.run(request(name, files[name], { impX: 4, impRX: 90, impScale: 50 }));
    const block = result.parts.find((p) => p.name === 'Khối nhập thêm');
    assert.ok(block, name + ': ' + result.parts.map((p) => p.name));
    const check = solidCheck(block.triangles);
    assert.ok(check.closed && check.oriented && check.volume > 0, `${name}: ${JSON.stringify(check)}`);
    // Half size and turned on its side: 6 mm tall, its centre at x = 4.
    let z1 = -Infinity;
    for (let i = 2; i < block.triangles.length; i += 3) z1 = Math.max(z1, block.triangles[i]);
    assert.ok(Math.abs(z1 - 6) < 0.05, `${name}: top ${z1}`);
  }
  const plain = await harness.run({ ...request('peg.stl', files['peg.stl']), values: {} });
  const base = (r) => r.parts[0];
  const volume = (r) => solidCheck(base(r).triangles).volume;
  for (const op of ['han', 'tru']) {
    const result = await harness.run(request('peg.stl', files['peg.stl'], { impOp: op, impZ: 1 }));
    assert.ok(!result.parts.some((p) => p.name === 'Khối nhập thêm'), op);
    const check = solidCheck(base(result).triangles);
    assert.ok(check.closed && check.oriented, op);
    if (op === 'han') assert.ok(volume(result) > volume(plain) + 50, op);
    else assert.ok(volume(result) < volume(plain) - 20, op);
  }
});

test('mesh checks and limits give their codes', { skip: skipWithoutCore }, async () => {
  const harness = realHarness();
  const cube = files['peg.stl'] ?? Buffer.alloc(84);
  const cases = [
    [{ ...request('peg.stl', cube), mode: 'clicky' }, 'INVALID_MAKER_MESH'],
    [request('peg.step', cube), 'INVALID_MAKER_MESH'],
    [{ ...request('peg.stl', cube), mesh: { name: 'peg.stl', data: 'A'.repeat(2_800_001) } }, 'INVALID_MAKER_MESH'],
    [request('peg.STL', Buffer.from('not a mesh at all')), 'INVALID_MAKER_MESH'],
    [request('peg.obj', Buffer.from('v 0 0 0\nf 1 2 3\n')), 'INVALID_MAKER_MESH'],
  ];
  // A binary STL within the data limit holds at most ~42,000 triangles; a
  // compact OBJ passes the triangle limit.
  const faces = (n) => Buffer.from('v 0 0 0\nv 1 0 0\nv 0 1 0\n' + 'f 1 2 3\n'.repeat(n));
  cases.push([request('many.obj', faces(50_001)), 'TOO_MANY_IMPORT_TRIANGLES']);
  for (const [req, code] of cases) {
    await assert.rejects(harness.run(req), { message: code }, `${req.mesh.name} ${req.mode}`);
  }
  // Exactly 50,000 triangles load (with the block off).
  const result = await harness.run({ ...request('limit.obj', faces(50_000)), values: { impOn: false } });
  assert.ok(result.parts.length >= 2);
});
