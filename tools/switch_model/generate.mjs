// Writes the key-switch model the maker program carries
// (geometry/maker/switch_model_data.js): a plate-mount MX-style switch in
// four parts, built from its published outside dimensions with the solid
// kernel and stored as one Base64 block: every vertex as a little-endian
// signed 16-bit triple in 0.001 mm, then every triangle as three
// little-endian unsigned 32-bit corner indexes counted from its part's
// first vertex.
//
//   node tools/switch_model/generate.mjs [output.js]
//
// Frame: origin at the switch's centre, z = 0 at the underside of the
// 15.6 mm flange (the face that rests on the plate), +z up.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const { default: Module } = await import(
  pathToFileURL(path.join(root, 'geometry/node_modules/manifold-3d/manifold.js')).href
);

// Published outside dimensions (mm).
const MX = {
  flange: 15.6, // square flange of the upper housing
  flangeH: 0.8,
  topBase: 14.6, // the upper housing tapers from here ...
  topTop: 10.2, // ... to here at its top
  topH: 6.2, // top of the upper housing above the flange underside
  bottom: 14.0, // lower housing, through the plate cut-out
  bottomH: 5.0, // lower housing below the flange underside
  clipW: 3.8, // side clips on the +y and -y faces
  clipReach: 7.32, // clip tips beyond the body's half width of 7.0
  clipZ: [-2.5, -1.5], // inside the clip band -2.6 .. -1.4
  postD: 3.95, // centre post under the lower housing
  postL: 3.3,
  stemBody: [5.4, 4.4], // the slider that rises out of the upper housing
  stemShoulder: 6.7, // top of the slider
  crossL: 4.0, // the cross on the slider
  crossW: 1.17,
  crossTop: 10.4,
  pins: [
    [-3.81, 2.54],
    [2.54, 5.08],
  ], // metal pins, viewed from above
  pinSize: [1.2, 0.5],
  pinTop: -4.6,
  pinBottom: -8.3,
};

function roundedSquare(cs, size, r) {
  return cs.square([size - 2 * r, size - 2 * r], true).offset(r, 'Round', 2, 16);
}

function model(m) {
  const { Manifold, CrossSection } = m;
  const box = (sx, sy, z0, z1, cx = 0, cy = 0) =>
    Manifold.cube([sx, sy, z1 - z0], true).translate([cx, cy, (z0 + z1) / 2]);
  // Lower housing: body, two clips, centre post.
  const body = box(MX.bottom, MX.bottom, -MX.bottomH, 0.01);
  const clipDepth = MX.clipReach - MX.bottom / 2;
  const clips = [1, -1].map((s) =>
    box(MX.clipW, clipDepth + 0.2, MX.clipZ[0], MX.clipZ[1], 0, s * (MX.bottom / 2 + clipDepth / 2 - 0.1)),
  );
  const post = Manifold.cylinder(MX.postL + 0.2, MX.postD / 2, MX.postD / 2, 32).translate([
    0,
    0,
    -MX.bottomH - MX.postL,
  ]);
  const lower = Manifold.union([body, ...clips, post]);
  // Upper housing: flange and tapered top with rounded corners.
  const flange = roundedSquare(CrossSection, MX.flange, 0.6).extrude(MX.flangeH);
  const taperH = MX.topH - MX.flangeH;
  const top = roundedSquare(CrossSection, MX.topBase, 1.2)
    .extrude(taperH, 0, 0, [MX.topTop / MX.topBase, MX.topTop / MX.topBase])
    .translate([0, 0, MX.flangeH - 0.01]);
  const upper = Manifold.union([flange, top]);
  // Stem: slider body and cross.
  const slider = box(MX.stemBody[0], MX.stemBody[1], MX.topH - 1.5, MX.stemShoulder);
  const cross = Manifold.union([
    box(MX.crossL, MX.crossW, MX.stemShoulder - 0.01, MX.crossTop),
    box(MX.crossW, MX.crossL, MX.stemShoulder - 0.01, MX.crossTop),
  ]);
  const stem = Manifold.union([slider, cross]);
  // Metal pins.
  const pins = Manifold.union(
    MX.pins.map(([x, y]) => box(MX.pinSize[0], MX.pinSize[1], MX.pinBottom, MX.pinTop, x, y)),
  );
  return [
    ['than-duoi', lower],
    ['than-tren', upper],
    ['truc', stem],
    ['chan', pins],
  ];
}

function encode(parts) {
  const meshes = parts.map(([code, solid]) => {
    if (solid.status() !== 'NoError' && solid.status() !== 0) throw new Error(code + ': ' + solid.status());
    const mesh = solid.getMesh();
    return { code, mesh };
  });
  let vertices = 0;
  let indexes = 0;
  const table = [];
  for (const { code, mesh } of meshes) {
    const vertexCount = mesh.vertProperties.length / mesh.numProp;
    table.push({ code, vertexStart: vertices, vertexCount, indexStart: indexes, indexCount: mesh.triVerts.length });
    vertices += vertexCount;
    indexes += mesh.triVerts.length;
  }
  const bytes = Buffer.alloc(vertices * 6 + indexes * 4);
  let offset = 0;
  for (const { mesh } of meshes) {
    const count = mesh.vertProperties.length / mesh.numProp;
    for (let v = 0; v < count; v++) {
      for (let a = 0; a < 3; a++) {
        bytes.writeInt16LE(Math.round(mesh.vertProperties[v * mesh.numProp + a] * 1000), offset);
        offset += 2;
      }
    }
  }
  for (const { mesh } of meshes) {
    for (const index of mesh.triVerts) {
      bytes.writeUInt32LE(index, offset);
      offset += 4;
    }
  }
  return { table, vertices, indexes, base64: bytes.toString('base64') };
}

const m = await Module();
m.setup();
const encoded = encode(model(m));
const output = process.argv[2] || path.join(root, 'geometry/maker/switch_model_data.js');
const text =
  '// Generated by tools/switch_model/generate.mjs; do not edit.\n' +
  '// The key-switch model: ' +
  encoded.vertices +
  ' vertices (int16 triples, 0.001 mm) then ' +
  encoded.indexes +
  ' corner indexes (uint32), in four parts.\n' +
  'export const SWITCH_PARTS = ' +
  JSON.stringify(encoded.table) +
  ';\n' +
  "export const SWITCH_MODEL_BASE64 = '" +
  encoded.base64 +
  "';\n";
fs.writeFileSync(output, text);
console.log(output, encoded.vertices, 'vertices', encoded.indexes / 3, 'triangles');
