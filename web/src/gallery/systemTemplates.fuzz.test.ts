// The system template pack reader over damaged packs: real packs of the
// program's template library with bytes edited, cut and spliced, served
// whole (with an index that names their length and digest, so that they
// reach every check). Whatever comes in, the loader gives checked templates
// or refuses with the page's own Vietnamese sentence.
import fc from 'fast-check';
import { expect, test } from 'vitest';
import { isVietnamese } from '../native/failureText';
import { checkRuns, mutate, regressionFiles, seedFiles } from '../../../geometry/testing/mutations.js';
import { sha256Hex } from '../net/checkedDownload';
import { SystemTemplateLoader, type PackStore } from './systemTemplates';

const WORDS = ['"schemaVersion":', '"app":', '"templates":', '"id":', '"name":', '"document":', '"description":', '"category":', '"previewUrl":',
  '"printProfiles":', '"bytes":', 'null', 'true', '[]', '{}', '-1', '1e400', '"\\u0000"', '"\\ud800"', '"data:image/png;base64,'];
const seeds = seedFiles('template_pack').map(({ name, bytes }) => ({ app: name.replace(/\.json$/, ''), bytes }));

const memoryStore = (): PackStore => {
  const packs = new Map<string, unknown>();
  return { read: async (key) => packs.get(key), write: async (key, pack) => void packs.set(key, pack) };
};

// True when the pack loaded.
async function loadedOrRefused(app: string, pack: Uint8Array<ArrayBuffer>): Promise<boolean> {
  const digest = await sha256Hex(pack);
  const index = { schemaVersion: 4, app, bytes: pack.length, file: `${app}-${digest.slice(0, 16)}.json`, sha256: digest };
  const fetcher = (async (url: string) => {
    if (url.endsWith(`/${app}.json`)) return new Response(JSON.stringify(index));
    if (url.endsWith(`/${index.file}`)) return new Response(pack);
    return new Response('', { status: 404 });
  }) as typeof fetch;
  const loader = new SystemTemplateLoader({ fetch: fetcher, store: memoryStore(), serviceBase: 'http://127.0.0.1:4318' });
  let templates;
  try {
    templates = await loader.load(app, true);
  } catch (failure) {
    if (!(failure instanceof Error) || !isVietnamese(failure.message)) {
      throw new Error(`not the page's sentence: ${failure instanceof Error ? failure.stack : String(failure)}`);
    }
    return false;
  }
  expect(templates.length).toBeGreaterThan(0);
  for (const template of templates) expect(template.app).toBe(app);
  return true;
}

test('every seed pack loads', async () => {
  for (const { app, bytes } of seeds) expect(await loadedOrRefused(app, bytes)).toBe(true);
});

test('the inputs that once broke the reader are loaded or refused', async () => {
  for (const { name, bytes } of regressionFiles('template_pack')) await loadedOrRefused(name.split('.')[0], bytes);
});

test('damaged packs are loaded or refused with the page sentence', async () => {
  const edit = fc.tuple(fc.nat(), fc.nat(), fc.nat(), fc.nat());
  const packs = fc
    .tuple(fc.constantFrom(...seeds), fc.array(edit, { maxLength: 8 }))
    .map(([seed, edits]) => ({ app: seed.app, bytes: mutate(seed.bytes, edits, WORDS) }));
  const property = fc.asyncProperty(packs, async ({ app, bytes }) => {
    await loadedOrRefused(app, bytes);
  });
  await checkRuns(fc, 'template_pack', property, 100);
});
