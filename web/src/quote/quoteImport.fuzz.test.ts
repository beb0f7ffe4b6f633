// The quote tool's import over damaged files: real quote files (a saved
// quote, a whole export of stock, shop and history, a bare stock list)
// with bytes edited, cut and spliced, and values of any shape. Whatever
// comes in, the import gives what it found or refuses with a Vietnamese
// sentence of the tool's own; the tool's current input is never changed.
import fc from 'fast-check';
import { expect, test } from 'vitest';
import { isVietnamese } from '../native/failureText';
import { checkRuns, mutate, regressionFiles, seedFiles } from '../../../geometry/testing/mutations.js';
import { DEFAULT_LEGACY_INPUT, parseQuoteFile, readQuoteImport } from './quoteLogic';

const WORDS = ['"materials":', '"local_materials":', '"input":', '"settings":', '"history":', '"shop":', '"pricePerKg":', '"colorHex":', '"date":',
  '"machinePowerW":', 'null', 'true', '[]', '{}', '-1', '1e400', 'NaN', '"#zzzzzz"', '"__proto__":', '"constructor":'];
const seeds = seedFiles('quote_import').map((file) => file.bytes);
const decoder = new TextDecoder();

function importedOrRefused(step: () => unknown): void {
  const before = JSON.stringify(DEFAULT_LEGACY_INPUT);
  try {
    step();
  } catch (failure) {
    if (!(failure instanceof Error) || !isVietnamese(failure.message)) {
      throw new Error(`not the tool's sentence: ${failure instanceof Error ? failure.stack : String(failure)}`);
    }
  }
  expect(JSON.stringify(DEFAULT_LEGACY_INPUT)).toBe(before);
}

test('the inputs that once broke the import are read or refused', () => {
  for (const file of regressionFiles('quote_import')) {
    const text = decoder.decode(file.bytes);
    importedOrRefused(() => parseQuoteFile(text, file.bytes.length, DEFAULT_LEGACY_INPUT));
  }
});

test('damaged quote files are read or refused with a sentence of the tool', async () => {
  const edit = fc.tuple(fc.nat(), fc.nat(), fc.nat(), fc.nat());
  const files = fc.tuple(fc.constantFrom(...seeds), fc.array(edit, { maxLength: 10 })).map(([seed, edits]) => mutate(seed, edits, WORDS));
  const property = fc.property(files, (bytes) => {
    importedOrRefused(() => parseQuoteFile(decoder.decode(bytes), bytes.length, DEFAULT_LEGACY_INPUT));
  });
  await checkRuns(fc, 'quote_import', property, 200);
});

test('values of any shape are read or refused with a sentence of the tool', async () => {
  const property = fc.property(fc.jsonValue(), (value) => importedOrRefused(() => readQuoteImport(value, DEFAULT_LEGACY_INPUT)));
  await checkRuns(fc, 'quote_import', property, 200);
});
