// The system template packs of the template apps as the page loads them
// (scripts/build.d/templates.sh writes them into build/templates): every
// pack passes the page's pack check, and every design the template check
// and the runtime's catalogue (its kind and variant are built by it).
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { SystemTemplateLoader } from '../gallery/systemTemplates';
import { PREVIEW_ONLY } from './adapterCore';
import { checkPlyformTemplate } from './plyformTemplate';
import { fixtureRuntime, folderFiles } from './runtimeFixture.test-util';

const root = fileURLToPath(new URL('../../../build/', import.meta.url));
const packs = `${root}templates/v4/`;
const catalogFile = `${root}template-runtime/plyform/catalog.json`;
const kinds = existsSync(packs) ? readdirSync(packs).flatMap((name) => /^plyform-([a-z]+)\.json$/.exec(name)?.[1] ?? []) : [];

describe.skipIf(kinds.length === 0 || !existsSync(catalogFile))('built template app packs', () => {
  const loader = new SystemTemplateLoader({
    fetch: (async (input: RequestInfo | URL) => {
      const name = String(input).split('/template-libraries/v4/')[1];
      return existsSync(packs + name) ? new Response(readFileSync(packs + name)) : new Response('', { status: 404 });
    }) as typeof fetch,
    store: { read: async () => undefined, write: async () => {} },
    serviceBase: 'http://127.0.0.1:4318',
  });
  const catalog = JSON.parse(readFileSync(catalogFile, 'utf8')).catalog as Record<string, { id: string }[]>;

  test.each(kinds)('the %s pack loads and each design is one the runtime builds', async (kind) => {
    const templates = await loader.load('maker', false, kind);
    expect(templates.length).toBeGreaterThan(0);
    for (const template of templates) {
      const design = checkPlyformTemplate(template.document, 'maker');
      expect(design.parameters.kind).toBe(kind);
      expect(catalog[kind].map((variant) => variant.id)).toContain(design.parameters.variant);
    }
  });
});

// One runtime serves every kind; each kind is a test of its own, so that a
// busy machine spreads the sweep over several deadlines and a failure names
// its kind.
describe.skipIf(kinds.length === 0 || !existsSync(catalogFile))('every system template through the built runtime', () => {
  let built: Awaited<ReturnType<typeof fixtureRuntime>> | undefined;
  beforeAll(async () => {
    const manifest = JSON.parse(readFileSync(`${root}template-runtime/plyform-manifest.json`, 'utf8'));
    built = await fixtureRuntime({ files: folderFiles(`${root}template-runtime/plyform`), manifest });
  });
  afterAll(async () => {
    await built?.stop();
  });

  test.each(kinds)('%s: builds, or asks for the picture it needs', async (kind) => {
    const runtime = built!.runtime;
    const outcomes: string[] = [];
    const pack = JSON.parse(readFileSync(packs + JSON.parse(readFileSync(`${packs}plyform-${kind}.json`, 'utf8')).file, 'utf8'));
    for (const template of pack.templates) {
      const outcome = await runtime.build(template.document).then(
        (result) => (result.printParts.length > 0 && result.bytes.byteLength === 84 + 50 * result.printParts.reduce((n, p) => n + p.triangles.length / 9, 0) ? 'built' : 'empty'),
        (failure: Error) => (failure.message === PREVIEW_ONLY ? 'needs a picture' : failure.message),
      );
      outcomes.push(`${template.name}: ${outcome}`);
    }
    expect(outcomes.filter((line) => !/: (built|needs a picture)$/.test(line))).toEqual([]);
  });
});
