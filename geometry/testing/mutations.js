// Property runs over the readers of outside files: seeds (real files kept
// in tests/fuzz/corpus/<reader>/) damaged by byte edits, the way a fuzzer
// mutates its corpus, for fast-check to drive. Shared by the geometry
// programs' tests and the page's. No dependency: the callers' own
// fast-check builds the edit lists.
//
// BRELVO_FUZZ_SECONDS set (scripts/test.d/fuzz.sh with BRELVO_FUZZ=1)
// turns a property's few runs into as many as fit in that time.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';

// Found from the working folder (a test runner may give this module an
// address that is no file's): the repository's tests/fuzz/corpus.
function corpusFolder() {
  for (let folder = resolve(process.cwd()); ; folder = dirname(folder)) {
    const corpus = join(folder, 'tests', 'fuzz', 'corpus');
    if (existsSync(corpus)) return corpus;
    if (dirname(folder) === folder) throw new Error('tests/fuzz/corpus not found above ' + process.cwd());
  }
}
export const CORPUS_FOLDER = corpusFolder();

function filesIn(folder) {
  if (!existsSync(folder)) return [];
  return readdirSync(folder)
    .sort()
    .map((name) => ({ name, bytes: new Uint8Array(readFileSync(join(folder, name))) }));
}

// The seed files of a reader, by name order.
export function seedFiles(reader) {
  return filesIn(join(CORPUS_FOLDER, reader));
}

// The inputs that once broke a reader (tests/fuzz/regressions/<reader>/).
export function regressionFiles(reader) {
  return filesIn(join(CORPUS_FOLDER, '..', 'regressions', reader));
}

// One edit: [kind, at, value, length]; `at` and `length` are taken modulo
// the current size, so any numbers make a valid edit.
//   0 overwrite a byte, 1 insert a byte, 2 delete a run, 3 copy a run
//   elsewhere, 4 cut the end, 5 insert one of `words`, 6 flip a bit.
export function mutate(seed, edits, words = []) {
  let bytes = seed;
  const joined = (...pieces) => {
    const out = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
    let at = 0;
    for (const piece of pieces) {
      out.set(piece, at);
      at += piece.length;
    }
    return out;
  };
  for (const [kind, atValue, value, lengthValue] of edits) {
    const size = bytes.length;
    const at = size === 0 ? 0 : atValue % size;
    const length = 1 + (lengthValue % 64);
    switch (kind % 7) {
      case 0:
        if (size > 0) {
          bytes = bytes.slice();
          bytes[at] = value & 0xff;
        }
        break;
      case 1:
        bytes = joined(bytes.subarray(0, at), [value & 0xff], bytes.subarray(at));
        break;
      case 2:
        bytes = joined(bytes.subarray(0, at), bytes.subarray(at + length));
        break;
      case 3: {
        const from = size === 0 ? 0 : value % size;
        bytes = joined(bytes.subarray(0, at), bytes.subarray(from, from + length), bytes.subarray(at));
        break;
      }
      case 4:
        bytes = bytes.slice(0, at);
        break;
      case 5:
        if (words.length > 0) {
          bytes = joined(bytes.subarray(0, at), new TextEncoder().encode(words[value % words.length]), bytes.subarray(at));
        }
        break;
      default:
        if (size > 0) {
          bytes = bytes.slice();
          bytes[at] ^= 1 << (value % 8);
        }
        break;
    }
  }
  return bytes === seed ? seed.slice() : bytes;
}

// The run settings of one property: `runs` by default; all that fit in
// BRELVO_FUZZ_SECONDS when it is set.
export function propertyRuns(runs) {
  const seconds = Number(process.env.BRELVO_FUZZ_SECONDS ?? '');
  if (!Number.isFinite(seconds) || seconds <= 0) return { numRuns: runs };
  return { numRuns: Number.MAX_SAFE_INTEGER, interruptAfterTimeLimit: seconds * 1000, markInterruptAsFailure: false };
}


// Runs a property with the caller's fast-check (`fc`): its few runs, or
// while BRELVO_FUZZ_SECONDS lasts, when it says how many it made and
// keeps a failing input in build/fuzz/<name>/ for the reader's
// regressions: the property's first value, bytes or text (or an object
// with them as `bytes`), so that arbitraries should hand over the damaged
// file itself. Throws fast-check's report on a failure.
export async function checkRuns(fc, name, property, runs) {
  const details = await fc.check(property, propertyRuns(runs));
  if (process.env.BRELVO_FUZZ_SECONDS) console.log(`fuzz-js: ${name}: ${details.numRuns} runs${details.failed ? ', FINDING' : ''}`);
  if (!details.failed) return;
  // The input itself, or the bytes of an input that names its file.
  const first = details.counterexample?.[0];
  const input = first?.bytes instanceof Uint8Array ? first.bytes : first;
  if (input instanceof Uint8Array || typeof input === 'string') {
    const folder = join(CORPUS_FOLDER, '..', '..', '..', 'build', 'fuzz', name);
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `finding-${Date.now()}`), input);
  }
  throw new Error(fc.defaultReportMessage(details));
}
