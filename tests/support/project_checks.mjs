// A 3MF project as the tools users have read it, for the writers' tests:
// what Bambu Studio and OrcaSlicer load of it (slicer_project.mjs, both
// slicers must load the same), what lib3mf reads (brelvo-check-3mf of the
// build tree) and what PrusaSlicer loads (`prusa-slicer --info`).
//
//   slicerObjects(bytes) -> [{ name, parts: [[name, extruder, triangles, closed]] }]
//     (failing when a part's own colour is not its filament's: each
//     coloured part must print on the filament of its colour; and when
//     the project settings do not load as the presets they name)
//   lib3mfRead(bytes) -> { meshes, colours } | null (the checker is not built)
//   prusaSlicerObjects(bytes) -> [{ facets, manifold }] | null (not installed)
//   LIB3MF_MISSING, PRUSA_MISSING: a skip reason, or false
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { colourMismatches, readSlicerProject } from './slicer_project.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD_DIR = process.env.BRELVO_BUILD_DIR || path.join(ROOT, 'build/release');
const CHECK_3MF = process.env.BRELVO_CHECK_3MF || path.join(BUILD_DIR, 'tools/brelvo-check-3mf');
const PRUSA = '/usr/bin/prusa-slicer';

export const LIB3MF_MISSING = fs.existsSync(CHECK_3MF) ? false : 'brelvo-check-3mf is not built';
export const PRUSA_MISSING = fs.existsSync(PRUSA) ? false : 'prusa-slicer is not installed';

export function slicerObjects(bytes) {
  const shapes = ['bambu', 'orca'].map((slicer) => {
    const project = readSlicerProject(bytes, { slicer });
    assert.equal(project.route, 'project', slicer);
    assert.deepEqual([project.warnings, project.skipped, project.settingsFaults], [[], [], []], slicer);
    assert.deepEqual(colourMismatches(project), [], slicer + ': every part on the filament of its colour');
    return project.objects.map((object) => ({
      name: object.name,
      parts: object.parts.map((part) => [part.name, part.extruder, part.triangles, part.closed]),
    }));
  });
  assert.deepEqual(shapes[1], shapes[0], 'OrcaSlicer loads what Bambu Studio loads');
  return shapes[0];
}

function withFile(bytes, read) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'project-checks-'));
  try {
    const file = path.join(folder, 'project.3mf');
    fs.writeFileSync(file, bytes);
    return read(file, folder);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

export function lib3mfRead(bytes) {
  if (LIB3MF_MISSING) return null;
  return withFile(bytes, (file) => JSON.parse(execFileSync(CHECK_3MF, [file], { encoding: 'utf8' })));
}

// PrusaSlicer 2.5 loads every mesh object a build item reaches as an
// object of its own; --info prints a block per object.
export function prusaSlicerObjects(bytes) {
  if (PRUSA_MISSING) return null;
  return withFile(bytes, (file, folder) => {
    const text = execFileSync(PRUSA, ['--info', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, HOME: folder } });
    return text.split(/^\[[^\]\n]*\]$/m).slice(1).map((block) => ({
      facets: Number(/number_of_facets = (\d+)/.exec(block)?.[1]),
      manifold: /manifold = yes/.test(block),
    }));
  });
}
