// The imported-mesh reader over damaged files: real STL files (PrusaSlicer's
// shapes, admesh's example, binary and ASCII) and an OBJ with every face
// form, with bytes edited, cut and spliced, under either name. Whatever
// comes in, the reader answers finite triangles or refuses with its code,
// which the page shows as its Vietnamese sentence.
import test from 'node:test';
import fc from 'fast-check';
import { readMeshFile } from '../mesh_import.js';
import { checkRuns, mutate, regressionFiles, seedFiles } from '../../testing/mutations.js';

const WORDS = ['solid ', 'facet normal ', 'outer loop', 'vertex ', 'endloop', 'endfacet', 'endsolid', 'v ', 'f ', 'vt ', 'vn ', '/', '//', '-1', '1e39', 'nan', 'inf', '\n', '\r\n'];
const seeds = seedFiles('mesh_import');

function readsOrRefuses(name, bytes) {
  let triangles;
  try {
    triangles = readMeshFile(name, bytes);
  } catch (error) {
    if (!(error instanceof Error) || error.message !== 'INVALID_MAKER_MESH') throw new Error(`not the reader's code: ${error?.stack ?? error}`);
    return;
  }
  if (!Array.isArray(triangles) || triangles.length === 0 || triangles.length % 9 !== 0) throw new Error(`${triangles.length} numbers`);
  if (!triangles.every(Number.isFinite)) throw new Error('a coordinate is not finite');
}

test('every seed file reads', () => {
  for (const { name, bytes } of seeds) {
    const triangles = readMeshFile(name, bytes);
    if (triangles.length === 0) throw new Error(name);
  }
});

test('the inputs that once broke the reader are read or refused', () => {
  for (const { name, bytes } of regressionFiles('mesh_import')) readsOrRefuses(name, bytes);
});

const edit = fc.tuple(fc.nat(), fc.nat(), fc.nat(), fc.nat());

test('damaged mesh files are read or refused with the code', async () => {
  const damaged = fc
    .tuple(fc.constantFrom(...seeds), fc.array(edit, { maxLength: 10 }), fc.boolean())
    .map(([seed, edits, asObj]) => ({ name: asObj ? 'model.OBJ' : seed.name, bytes: mutate(seed.bytes, edits, WORDS) }));
  const property = fc.property(damaged, ({ name, bytes }) => readsOrRefuses(name, bytes));
  await checkRuns(fc, 'mesh_import', property, 200);
});

test('any bytes are read or refused with the code', async () => {
  const property = fc.property(fc.uint8Array({ maxLength: 600 }), fc.constantFrom('a.stl', 'b.obj', 'c'), (bytes, name) => readsOrRefuses(name, bytes));
  await checkRuns(fc, 'mesh_import', property, 200);
});
