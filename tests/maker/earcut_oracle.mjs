// The npm package earcut on the corpus's crossing polygons, or on every
// fixture of a folder of earcut's own JSON fixtures, as the oracle that
// tests/maker/test_triangulator.cpp compares our area error with. Prints
// one JSON object: polygon (or file) name -> earcut's triangle indices into
// the outer ring followed by the holes.
//   node earcut_oracle.mjs <mesh_fixtures.txt | fixture folder> <bench/node folder>
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const [fixturePath, benchNode] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(benchNode), 'package.json'));
const { default: earcut } = await import(pathToFileURL(require.resolve('earcut')).href);

const result = {};
if (fs.statSync(fixturePath).isDirectory()) {
  for (const name of fs.readdirSync(fixturePath).filter((n) => n.endsWith('.json')).sort()) {
    const rings = JSON.parse(fs.readFileSync(path.join(fixturePath, name), 'utf8'));
    const data = [];
    const holes = [];
    rings.forEach((ring, k) => {
      if (k > 0) holes.push(data.length / 2);
      for (const [x, y] of ring) data.push(Math.fround(x), Math.fround(y));
    });
    result[name] = earcut(data, holes, 2);
  }
}
let current = null;
const lines = fs.statSync(fixturePath).isDirectory() ? [] : fs.readFileSync(fixturePath, 'utf8').split('\n');
for (const line of lines) {
  const words = line.trim().split(/\s+/);
  if (words[0] === 'polygon') {
    current = words[2] === 'crossing' ? { name: words[1], data: [], holes: [] } : null;
  } else if (current && (words[0] === 'outer' || words[0] === 'hole')) {
    if (words[0] === 'hole') current.holes.push(current.data.length / 2);
    // Rounded to 32-bit floats, as our region preparation rounds them.
    for (const w of words.slice(1)) current.data.push(Math.fround(Number(w)));
  } else if (current && words[0] === 'end') {
    result[current.name] = earcut(current.data, current.holes, 2);
    current = null;
  }
}
console.log(JSON.stringify(result));
