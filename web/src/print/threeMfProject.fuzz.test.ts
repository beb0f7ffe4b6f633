// @vitest-environment happy-dom
// The 3MF reader and normaliser over damaged projects: real 3MF files
// (OpenSCAD's export, our own writer's for both printers, the slicer-style
// projects of the system template packs, one model file per object) whose
// members are edited, cut and spliced and packed again, or whose package
// bytes are damaged. Whatever comes in, a project is answered as a
// readable package or refused with the page's own Vietnamese sentence,
// never a library's: normalised, joined, and made a printer's project
// (placed on its bed, clear of its excluded area). Only the modules'
// public steps are called.
import { unzipSync, zipSync } from 'fflate';
import fc from 'fast-check';
import { expect, test } from 'vitest';
import { isVietnamese } from '../native/failureText';
import { checkRuns, mutate, regressionFiles, seedFiles } from '../../../geometry/testing/mutations.js';
import { deviceProject, PRINT_PRESETS } from './printDevices';
import { joinModelFiles, normaliseFile, normaliseProject, unpackPackage } from './threeMfProject';

const WORDS = ['<object ', '</object>', '<component objectid="', '<components>', 'p:path="/3D/', '.model"', '<item objectid="', 'transform="',
  '<basematerials', '<base displaycolor="#', '<colorgroup', 'pid="', 'pindex="', '<vertex x="', '<triangle v1="', '<metadata name="Application">BambuStudio-',
  '<config>', '<object id="', '<part id="', '<metadata key="extruder" value="', '<plate>', 'id="1"', 'id="0"', '-1', '1e309', '&amp;', '<!DOCTYPE', ']]>'];
const seeds = seedFiles('three_mf').map((file) => file.bytes);

// A package with one member's bytes edited, or the package's own bytes.
function damaged(seed: Uint8Array, member: number, edits: [number, number, number, number][], whole: boolean): Uint8Array<ArrayBuffer> {
  if (whole) return mutate(seed, edits, WORDS);
  const files = unzipSync(seed);
  const names = Object.keys(files);
  const name = names[member % names.length];
  files[name] = mutate(files[name], edits, WORDS);
  return zipSync(files, { level: 0 });
}

function answeredOrRefused(step: () => Uint8Array): void {
  let out: Uint8Array;
  try {
    out = step();
  } catch (failure) {
    if (!(failure instanceof Error) || !isVietnamese(failure.message)) {
      throw new Error(`not the page's sentence: ${failure instanceof Error ? failure.stack : String(failure)}`);
    }
    return;
  }
  expect(out).toBeInstanceOf(Uint8Array);
  unpackPackage(out, 'unreadable result');
}

// The printers whose beds have an excluded area first, so that the few
// runs of every test run reach the moves around it.
const hasExcludedArea = ({ machine }: (typeof PRINT_PRESETS)[number]) => String(machine.bed_exclude_area ?? '').trim() !== '';
const presets = [...PRINT_PRESETS].sort((a, b) => Number(hasExcludedArea(b)) - Number(hasExcludedArea(a)));

function everyStep(bytes: Uint8Array, printer = 0): void {
  answeredOrRefused(() => normaliseProject(bytes));
  answeredOrRefused(() => joinModelFiles(bytes));
  answeredOrRefused(() => normaliseFile(zipSync({ 'a.3mf': bytes, 'note.txt': new Uint8Array([65]) }), 'parts.zip'));
  answeredOrRefused(() => deviceProject(bytes, presets[printer % presets.length]));
}

test('the inputs that once broke the reader are answered or refused', () => {
  for (const file of regressionFiles('three_mf')) everyStep(file.bytes);
});

test('damaged 3MF projects are answered or refused with the page sentence', async () => {
  const edit = fc.tuple(fc.nat(), fc.nat(), fc.nat(), fc.nat());
  const projects = fc
    .tuple(fc.constantFrom(...seeds), fc.nat(), fc.array(edit, { maxLength: 8 }), fc.boolean())
    .map(([seed, member, edits, whole]) => damaged(seed, member, edits, whole));
  // Each case ends its own task, as each export does in the page: the test
  // DOM's live element lists keep what they found (through weak references)
  // until the running task ends, so thousands of cases in one task would
  // hold every document they parsed.
  const property = fc.asyncProperty(projects, fc.nat(), async (bytes, printer) => {
    everyStep(bytes, printer);
    await new Promise((next) => setImmediate(next));
  });
  await checkRuns(fc, 'three_mf', property, 60);
});
