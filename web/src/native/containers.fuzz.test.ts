// The page's readers of the build containers over damaged replies: the
// maker core's real "KVTM" replies (the seeds of the native container
// reader's fuzz program, whose first byte picks that program's road) with
// bytes edited, cut and spliced, read as either container. Whatever comes
// in, the reader gives finite parts or refuses with its own sentence.
import fc from 'fast-check';
import { expect, test } from 'vitest';
import { checkRuns, mutate, regressionFiles, seedFiles } from '../../../geometry/testing/mutations.js';
import { MAKER_PREVIEW_INVALID, readMakerContainer, readTimetableContainer, TIMETABLE_PREVIEW_INVALID } from './containers';

const WORDS = ['KVTM', 'KVTT', '"parts":', '"triangleCounts":', '[9]', '[0]', '[-9]', '"name":', '"color":', '"role":null', '1e309', '\u0000\u0000\u0080\u007f'];
const seeds = seedFiles('preview_container')
  .filter((file) => file.name.endsWith('.kvtm') || file.name.endsWith('.kvtt'))
  .map((file) => file.bytes.slice(1));

function readOrRefused(bytes: Uint8Array<ArrayBuffer>): void {
  for (const [read, sentence] of [
    [readMakerContainer, MAKER_PREVIEW_INVALID],
    [readTimetableContainer, TIMETABLE_PREVIEW_INVALID],
  ] as const) {
    let preview;
    try {
      preview = read(bytes);
    } catch (failure) {
      expect(failure instanceof Error ? failure.message : failure).toBe(sentence);
      continue;
    }
    for (const part of preview.parts) {
      expect(part.triangles.length % 9).toBe(0);
      expect(part.triangles.every(Number.isFinite)).toBe(true);
    }
  }
}

test('every seed reply reads', () => {
  for (const bytes of seeds) {
    const read = bytes[3] === 0x4d ? readMakerContainer : readTimetableContainer;
    expect(read(bytes).parts.length).toBeGreaterThan(0);
  }
});

test('the inputs that once broke the reader are read or refused', () => {
  for (const file of regressionFiles('preview_container_page')) readOrRefused(file.bytes);
});

test('damaged replies are read or refused with the reader sentence', async () => {
  const edit = fc.tuple(fc.nat(), fc.nat(), fc.nat(), fc.nat());
  const replies = fc.tuple(fc.constantFrom(...seeds), fc.array(edit, { maxLength: 8 })).map(([seed, edits]) => mutate(seed, edits, WORDS));
  const property = fc.property(replies, (bytes) => readOrRefused(bytes));
  await checkRuns(fc, 'preview_container_page', property, 150);
});
